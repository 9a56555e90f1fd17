#include "platform/PowerAssertions.h"

#include "platform/Log.h"
#include "platform/SleepNoticeReceiver.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <unistd.h>

namespace platform {

namespace {

const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kWho = QStringLiteral("Tessaro");
// A missing service answers at once; a hung one must not freeze the start of a recording.
constexpr int kCallTimeoutMs = 2000;

QDBusMessage callWithTimeout(QDBusConnection& bus, const QDBusMessage& message)
{
    return bus.call(message, QDBus::Block, kCallTimeoutMs);
}

}  // namespace

struct PowerAssertions::Assertion {
    std::vector<int> lockDescriptors;
    std::uint32_t screenSaverCookie = 0;
    bool hasScreenSaverCookie = false;
};

PowerAssertions& PowerAssertions::shared()
{
    static PowerAssertions assertions;
    return assertions;
}

PowerAssertions::PowerAssertions() : PowerAssertions(Endpoints()) {}

PowerAssertions::PowerAssertions(Endpoints endpoints) : m_endpoints(std::move(endpoints)) {}

PowerAssertions::~PowerAssertions()
{
    while (!m_assertions.empty())
        release(m_assertions.begin()->first);
}

int PowerAssertions::takeLoginLock(const QString& what, const QString& reason)
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_endpoints.loginService, kLoginPath, kLoginManager,
                                                       QStringLiteral("Inhibit"));
    call << what << kWho << reason << QStringLiteral("block");
    const QDBusMessage reply = callWithTimeout(m_endpoints.loginBus, call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        MVLog(kMVLogLevelWarning, "PowerAssertions: no logind \"%s\" lock: %s", qUtf8Printable(what),
              qUtf8Printable(reply.errorMessage()));
        return -1;
    }
    const auto descriptor = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
    if (!descriptor.isValid()) {
        MVLog(kMVLogLevelWarning, "PowerAssertions: logind answered \"%s\" without a lock", qUtf8Printable(what));
        return -1;
    }
    // The message's descriptor closes with the message; the lock must outlive it.
    return ::dup(descriptor.fileDescriptor());
}

std::uint32_t PowerAssertions::take(const QString& type, const QString& reason)
{
    auto assertion = std::make_unique<Assertion>();
    if (type == kPreventSystemSleep) {
        if (const int fd = takeLoginLock(QStringLiteral("sleep"), reason); fd >= 0)
            assertion->lockDescriptors.push_back(fd);
    } else if (type == kPreventUserIdleDisplaySleep) {
        if (const int fd = takeLoginLock(QStringLiteral("idle"), reason); fd >= 0)
            assertion->lockDescriptors.push_back(fd);
        QDBusMessage call = QDBusMessage::createMethodCall(m_endpoints.screenSaverService, kScreenSaverPath,
                                                           kScreenSaverInterface, QStringLiteral("Inhibit"));
        call << kWho << reason;
        const QDBusMessage reply = callWithTimeout(m_endpoints.screenSaverBus, call);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            assertion->screenSaverCookie = reply.arguments().constFirst().toUInt();
            assertion->hasScreenSaverCookie = true;
        } else {
            MVLog(kMVLogLevelWarning, "PowerAssertions: the screen saver could not be inhibited: %s",
                  qUtf8Printable(reply.errorMessage()));
        }
    } else {
        MVLog(kMVLogLevelError, "PowerAssertions: unknown assertion type %s", qUtf8Printable(type));
    }
    if (assertion->lockDescriptors.empty() && !assertion->hasScreenSaverCookie)
        return 0;
    const std::uint32_t id = m_nextID++;
    m_assertions.emplace(id, std::move(assertion));
    return id;
}

void PowerAssertions::release(std::uint32_t id)
{
    const auto it = m_assertions.find(id);
    if (it == m_assertions.end())
        return;
    const std::unique_ptr<Assertion> assertion = std::move(it->second);
    m_assertions.erase(it);
    for (const int fd : assertion->lockDescriptors)
        ::close(fd);
    if (assertion->hasScreenSaverCookie) {
        QDBusMessage call = QDBusMessage::createMethodCall(m_endpoints.screenSaverService, kScreenSaverPath,
                                                           kScreenSaverInterface, QStringLiteral("UnInhibit"));
        call << assertion->screenSaverCookie;
        const QDBusMessage reply = callWithTimeout(m_endpoints.screenSaverBus, call);
        if (reply.type() != QDBusMessage::ReplyMessage)
            MVLog(kMVLogLevelWarning, "PowerAssertions: the screen saver inhibit was not lifted: %s",
                  qUtf8Printable(reply.errorMessage()));
    }
}

int PowerAssertions::declareUserActivity()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(m_endpoints.screenSaverService, kScreenSaverPath,
                                                             kScreenSaverInterface,
                                                             QStringLiteral("SimulateUserActivity"));
    const QDBusMessage reply = callWithTimeout(m_endpoints.screenSaverBus, call);
    return reply.type() == QDBusMessage::ReplyMessage ? 0 : -1;
}

std::function<void()> PowerAssertions::observeWillSleep(std::function<void()> willSleep)
{
    auto watch = std::make_shared<SleepNoticeReceiver>(std::move(willSleep));
    QDBusConnection bus = m_endpoints.loginBus;
    const QString service = m_endpoints.loginService;
    if (!bus.isConnected()
        || !bus.connect(service, kLoginPath, kLoginManager, QStringLiteral("PrepareForSleep"), watch.get(),
                        SLOT(prepareForSleep(bool)))) {
        MVLog(kMVLogLevelWarning, "PowerAssertions: the system's sleep cannot be watched (no logind)");
        return nullptr;
    }
    return [bus, service, watch]() mutable {
        bus.disconnect(service, kLoginPath, kLoginManager, QStringLiteral("PrepareForSleep"), watch.get(),
                       SLOT(prepareForSleep(bool)));
    };
}

}  // namespace platform
