// Discovery with real daemons: the test re-runs itself through scripts/with-private-avahi, inside namespaces of
// its own with a private bus and avahi-daemon on lo only. A fake phone browses for the service, reads its TXT
// record and connects to the address and port it resolves to.

#include "RemoteTestSupport.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <gtest/gtest.h>

#include <QProcess>

#include <map>
#include <mutex>

using mediatest::spinUntil;

namespace {

// What a phone sees of the network: the services of our type, resolved, as the browser reports them.
class PhoneBrowser
{
public:
    struct Service {
        QString address;
        quint16 port = 0;
        std::map<QString, QString> txt;
    };

    PhoneBrowser()
    {
        m_poll = avahi_threaded_poll_new();
        int error = 0;
        m_client = avahi_client_new(avahi_threaded_poll_get(m_poll), AVAHI_CLIENT_NO_FAIL, nullptr, nullptr, &error);
        if (!m_client)
            return;
        m_browser = avahi_service_browser_new(m_client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, "_mvpl-rmt._tcp", nullptr,
                                              AvahiLookupFlags(0), &PhoneBrowser::browsed, this);
        avahi_threaded_poll_start(m_poll);
    }
    ~PhoneBrowser()
    {
        avahi_threaded_poll_stop(m_poll);
        if (m_client)
            avahi_client_free(m_client);
        avahi_threaded_poll_free(m_poll);
    }

    bool ready() const { return m_browser; }
    std::map<QString, Service> services() const
    {
        std::lock_guard lock(m_mutex);
        return m_services;
    }

private:
    static void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* context)
    {
        auto* self = static_cast<PhoneBrowser*>(context);
        if (event == AVAHI_BROWSER_NEW) {
            avahi_service_resolver_new(self->m_client, interface, protocol, name, type, domain, AVAHI_PROTO_INET,
                                       AvahiLookupFlags(0), &PhoneBrowser::resolved, self);
        } else if (event == AVAHI_BROWSER_REMOVE) {
            std::lock_guard lock(self->m_mutex);
            self->m_services.erase(QString::fromUtf8(name));
        }
    }

    static void resolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                         const char* name, const char*, const char*, const char*, const AvahiAddress* address,
                         uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* context)
    {
        auto* self = static_cast<PhoneBrowser*>(context);
        if (event == AVAHI_RESOLVER_FOUND) {
            Service service;
            char text[AVAHI_ADDRESS_STR_MAX];
            avahi_address_snprint(text, sizeof text, address);
            service.address = QString::fromUtf8(text);
            service.port = port;
            for (AvahiStringList* item = txt; item; item = avahi_string_list_get_next(item)) {
                char* key = nullptr;
                char* value = nullptr;
                if (avahi_string_list_get_pair(item, &key, &value, nullptr) == 0) {
                    service.txt[QString::fromUtf8(key)] = QString::fromUtf8(value ? value : "");
                    avahi_free(key);
                    avahi_free(value);
                }
            }
            std::lock_guard lock(self->m_mutex);
            self->m_services[QString::fromUtf8(name)] = service;
        }
        avahi_service_resolver_free(resolver);
    }

    AvahiThreadedPoll* m_poll = nullptr;
    AvahiClient* m_client = nullptr;
    AvahiServiceBrowser* m_browser = nullptr;
    mutable std::mutex m_mutex;
    std::map<QString, Service> m_services;
};

bool canMakeNamespaces()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("true")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

}  // namespace

TEST(RemoteDiscovery, APhoneFindsTheComputerAndAdvertisingFollowsTheSwitch)
{
    mediatest::application();
    if (qEnvironmentVariable("TESSARO_PRIVATE_AVAHI") != QStringLiteral("1")) {
        // Outside: run this very test again inside the private namespaces.
        if (!canMakeNamespaces())
            GTEST_SKIP() << "no network and mount namespaces can be made here";
        QProcess inner;
        inner.setProcessChannelMode(QProcess::ForwardedChannels);
        inner.start(QStringLiteral(TESSARO_TEST_DATA_DIR "/../../scripts/with-private-avahi"),
                    {QCoreApplication::applicationFilePath(),
                     QStringLiteral("--gtest_filter=RemoteDiscovery.APhoneFindsTheComputerAndAdvertisingFollowsTheSwitch")});
        ASSERT_TRUE(inner.waitForFinished(240'000));
        EXPECT_EQ(inner.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(inner.exitCode(), 0);
        return;
    }

    remotetest::LinkParts parts;
    XRRemoteController::Services services;
    services.clock = parts.clock;
    services.recording = parts.recording;
    services.defaults = parts.defaults.get();
    services.identityKeyPath = parts.folder.filePath(QStringLiteral("identity"));
    services.modelIdentifier = QStringLiteral("TestBoard 1.0");
    services.version = QStringLiteral("4711");
    services.hostName = QStringLiteral("Discovery Test Computer");
    auto link = std::make_unique<XRRemoteController>(services);
    link->setInvitationPrompt(parts.prompt);
    parts.prompt->automaticAnswer = XRRemoteInvitationAnswer::AllowOnce;

    PhoneBrowser browser;
    ASSERT_TRUE(browser.ready());
    const QString name = QStringLiteral("Discovery Test Computer");
    spinUntil([] { return false; }, 300);
    EXPECT_TRUE(browser.services().empty());  // disabled: nothing announced

    link->setEnabled(true);
    ASSERT_TRUE(spinUntil([&] { return browser.services().count(name) == 1; }, 60'000));
    const PhoneBrowser::Service service = browser.services().at(name);
    EXPECT_EQ(service.port, link->listeningPort());
    EXPECT_EQ(service.txt.at(QStringLiteral("tessaroVersion")), QStringLiteral("4711"));
    EXPECT_EQ(service.txt.at(QStringLiteral("modelIdentifier")), QStringLiteral("TestBoard 1.0"));
    EXPECT_TRUE(link->advertising());

    remotetest::FakePhone phone(QStringLiteral("Ada's iPhone"));
    EXPECT_EQ(service.address, QStringLiteral("127.0.0.1"));
    phone.connectTo(service.port, remotetest::FakePhone::modelContext(QStringLiteral("iPhone14,2")),
                    QHostAddress(service.address));
    ASSERT_TRUE(spinUntil([&] { return phone.accepted; }));

    // Off withdraws the service without a restart, and on announces it again.
    link->setEnabled(false);
    ASSERT_TRUE(spinUntil([&] { return browser.services().count(name) == 0; }, 60'000));
    link->setEnabled(true);
    ASSERT_TRUE(spinUntil([&] { return browser.services().count(name) == 1; }, 60'000));
    EXPECT_EQ(browser.services().at(name).port, link->listeningPort());
}
