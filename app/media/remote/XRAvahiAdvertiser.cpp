#include "app/media/remote/XRRemoteAdvertiser.h"

#include "platform/DispatchQueue.h"
#include "platform/Log.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <mutex>

namespace {

// One announcement: the client, its poll thread and the entry group. Avahi calls back on the poll thread, with
// the poll's lock held; the main thread takes that lock before touching the client.
class AvahiAdvertiser final : public XRRemoteAdvertiser
{
public:
    ~AvahiAdvertiser() override { stop(); }

    void start(const QString& name, quint16 port, const TxtRecord& txt, FailureHandler failed) override
    {
        stop();
        m_name = name.toUtf8();
        m_port = port;
        m_failed = std::move(failed);
        m_txt = nullptr;
        for (const auto& [key, value] : txt)
            m_txt = avahi_string_list_add_pair(m_txt, key.toUtf8().constData(), value.toUtf8().constData());
        m_alive = std::make_shared<bool>(true);
        m_poll = avahi_threaded_poll_new();
        if (!m_poll) {
            reportFailure(QStringLiteral("could not make the Avahi poll"));
            return;
        }
        int error = 0;
        m_client = avahi_client_new(avahi_threaded_poll_get(m_poll), AvahiClientFlags(0), &AvahiAdvertiser::clientChanged,
                                    this, &error);
        if (!m_client) {
            reportFailure(QString::fromUtf8(avahi_strerror(error)));
            avahi_threaded_poll_free(m_poll);
            m_poll = nullptr;
            return;
        }
        if (avahi_threaded_poll_start(m_poll) < 0)
            reportFailure(QStringLiteral("could not start the Avahi poll"));
    }

    void stop() override
    {
        if (m_poll) {
            avahi_threaded_poll_stop(m_poll);
            if (m_client)
                avahi_client_free(m_client);  // frees its entry groups, which withdraws the service
            avahi_threaded_poll_free(m_poll);
        }
        m_client = nullptr;
        m_group = nullptr;
        m_poll = nullptr;
        if (m_txt)
            avahi_string_list_free(m_txt);
        m_txt = nullptr;
        m_alive.reset();
    }

private:
    static void clientChanged(AvahiClient* client, AvahiClientState state, void* context)
    {
        auto* self = static_cast<AvahiAdvertiser*>(context);
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            self->publish(client);
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host name is being settled; the service goes out again once the client runs.
            if (self->m_group)
                avahi_entry_group_reset(self->m_group);
            break;
        case AVAHI_CLIENT_FAILURE:
            self->reportFailure(QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
            break;
        case AVAHI_CLIENT_CONNECTING:
            break;
        }
    }

    static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* context)
    {
        auto* self = static_cast<AvahiAdvertiser*>(context);
        if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            self->renameAfterCollision();
            self->publish(avahi_entry_group_get_client(group));
        } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
            self->reportFailure(
                QString::fromUtf8(avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group)))));
        }
    }

    void renameAfterCollision()
    {
        char* alternative = avahi_alternative_service_name(m_name.constData());
        MVLogString(kMVLogLevelInfo, QStringLiteral("Remote-control name %1 is taken; advertising as %2")
                                         .arg(QString::fromUtf8(m_name), QString::fromUtf8(alternative)));
        m_name = alternative;
        avahi_free(alternative);
    }

    // On the poll thread (or in start, before the thread runs).
    void publish(AvahiClient* client)
    {
        if (!m_group) {
            m_group = avahi_entry_group_new(client, &AvahiAdvertiser::groupChanged, this);
            if (!m_group) {
                reportFailure(QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
                return;
            }
        }
        if (!avahi_entry_group_is_empty(m_group))
            return;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const int added = avahi_entry_group_add_service_strlst(
                m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), m_name.constData(),
                kServiceType.toUtf8().constData(), nullptr, nullptr, m_port, m_txt);
            if (added == AVAHI_ERR_COLLISION) {
                renameAfterCollision();
                continue;
            }
            if (added < 0 || avahi_entry_group_commit(m_group) < 0) {
                reportFailure(QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
                return;
            }
            return;
        }
        reportFailure(QStringLiteral("no free service name"));
    }

    // Any thread; the handler runs on the main thread, and only while this announcement is still the one
    // started.
    void reportFailure(const QString& reason)
    {
        std::weak_ptr<bool> alive = m_alive;
        FailureHandler failed = m_failed;
        platform::DispatchQueue::main().async([alive, failed, reason] {
            if (alive.lock() && failed)
                failed(reason);
        });
    }

    QByteArray m_name;
    quint16 m_port = 0;
    AvahiStringList* m_txt = nullptr;
    FailureHandler m_failed;
    AvahiThreadedPoll* m_poll = nullptr;
    AvahiClient* m_client = nullptr;
    AvahiEntryGroup* m_group = nullptr;
    std::shared_ptr<bool> m_alive;
};

}  // namespace

std::unique_ptr<XRRemoteAdvertiser> XRRemoteAdvertiser::avahi()
{
    return std::make_unique<AvahiAdvertiser>();
}
