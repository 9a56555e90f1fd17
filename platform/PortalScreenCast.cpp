#include "platform/PortalScreenCast.h"

#include "platform/Log.h"
#include "platform/PortalRequestWaiter.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenCastInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
// The portal keeps the user's choice until the user revokes it.
constexpr std::uint32_t kPersistUntilRevoked = 2;
// Restore tokens and persistence came with version 4 of the interface.
constexpr std::uint32_t kFirstVersionWithRestore = 4;

Error portalError(qint64 code, const QString& reason, const QString& dbusError = {})
{
    QVariantMap info{{NSLocalizedDescriptionKey, QStringLiteral("The screen-cast portal could not share the screen.")},
                     {NSLocalizedFailureReasonErrorKey, reason}};
    if (!dbusError.isEmpty())
        info.insert(QStringLiteral("DBusError"), dbusError);
    return Error(PortalScreenCastErrorDomain, code, info);
}

Error userCancelledError()
{
    return Error(NSCocoaErrorDomain, kUserCancelledError,
                 {{NSLocalizedDescriptionKey, QStringLiteral("The screen sharing was cancelled.")}});
}

QVariant unwrap(const QVariant& value)
{
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    return value;
}

// Reads an (ii) structure, as the portal sends positions and sizes.
bool readPair(const QVariant& value, int* first, int* second)
{
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return false;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::StructureType)
        return false;
    argument.beginStructure();
    argument >> *first >> *second;
    argument.endStructure();
    return true;
}

std::vector<PortalScreenCastStreamInfo> readStreams(const QVariant& value)
{
    std::vector<PortalScreenCastStreamInfo> streams;
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return streams;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::ArrayType)
        return streams;
    argument.beginArray();
    while (!argument.atEnd()) {
        PortalScreenCastStreamInfo stream;
        QVariantMap properties;
        argument.beginStructure();
        argument >> stream.nodeId >> properties;
        argument.endStructure();
        int a = 0, b = 0;
        if (readPair(properties.value(QStringLiteral("position")), &a, &b))
            stream.position = QPoint(a, b);
        if (readPair(properties.value(QStringLiteral("size")), &a, &b) && a > 0 && b > 0)
            stream.size = QSize(a, b);
        stream.sourceType = properties.value(QStringLiteral("source_type")).toUInt();
        streams.push_back(stream);
    }
    argument.endArray();
    return streams;
}

QString uniqueConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("org.tessaro.PortalScreenCast.%1").arg(++counter);
}

}  // namespace

PortalScreenCast::PortalScreenCast()
    : m_connection(QString()), m_connectionName(uniqueConnectionName())
{
    // A connection of our own: the portal's answers are signals, and a private connection delivers them to
    // this thread's event loop whether or not the application's main loop runs.
    // The address is read here rather than through the bus library, which keeps the first address it saw.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    m_connection = address.isEmpty()
                       ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName)
                       : QDBusConnection::connectToBus(address, m_connectionName);
}

PortalScreenCast::~PortalScreenCast()
{
    close();
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool PortalScreenCast::isWaylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
           || qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

bool PortalScreenCast::isAvailable(int timeoutMs, Error* error)
{
    const QString name = uniqueConnectionName();
    bool available = false;
    {
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        QDBusConnection connection = address.isEmpty()
                                         ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                                         : QDBusConnection::connectToBus(address, name);
        if (!connection.isConnected()) {
            fail(error, portalError(PortalScreenCastErrorNotAvailable,
                                    QStringLiteral("There is no D-Bus session bus: %1")
                                        .arg(connection.lastError().message())));
        } else {
            QDBusMessage get = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                                              QStringLiteral("Get"));
            get << kScreenCastInterface << QStringLiteral("version");
            const QDBusMessage reply = connection.call(get, QDBus::Block, timeoutMs);
            available = reply.type() == QDBusMessage::ReplyMessage;
            if (!available)
                fail(error, portalError(PortalScreenCastErrorNotAvailable,
                                        QStringLiteral("The screen-cast portal is not available: %1")
                                            .arg(reply.errorMessage()),
                                        reply.errorName()));
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return available;
}

QString PortalScreenCast::newToken()
{
    return QStringLiteral("tessaro%1_%2").arg(::getpid()).arg(++m_tokenCounter);
}

bool PortalScreenCast::request(const QString& method, const QList<QVariant>& arguments, QVariantMap options,
                               int timeoutMs, QVariantMap* results, Error* error)
{
    // The portal names the request object after our unique name and the token; subscribe before calling, as
    // the answer may come before the call returns.
    const QString token = newToken();
    QString sender = m_connection.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString expectedPath = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    options.insert(QStringLiteral("handle_token"), token);

    auto waiter = std::make_unique<PortalRequestWaiter>(m_connection, expectedPath);
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return fail(error, userCancelledError());
        m_waiter = waiter.get();
    }
    struct Unregister {
        PortalScreenCast* self;
        ~Unregister()
        {
            std::lock_guard lock(self->m_mutex);
            self->m_waiter = nullptr;
        }
    } unregister{this};

    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kScreenCastInterface, method);
    QList<QVariant> callArguments = arguments;
    callArguments << options;
    call.setArguments(callArguments);
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, m_requestTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        MVLog(1, "PortalScreenCast: %s failed: %s %s", qUtf8Printable(method), qUtf8Printable(reply.errorName()),
              qUtf8Printable(reply.errorMessage()));
        const bool noAnswer = reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")
                              || reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout");
        return fail(error, portalError(noAnswer ? PortalScreenCastErrorTimedOut : PortalScreenCastErrorNotAvailable,
                                       QStringLiteral("%1: %2").arg(method, reply.errorMessage()),
                                       reply.errorName()));
    }
    const QString requestPath = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    if (!requestPath.isEmpty() && requestPath != expectedPath) {
        // Portals before version 0.9 chose their own request path.
        auto other = std::make_unique<PortalRequestWaiter>(m_connection, requestPath);
        std::lock_guard lock(m_mutex);
        m_waiter = other.get();
        waiter = std::move(other);
    }
    switch (waiter->wait(timeoutMs)) {
    case PortalRequestWaiter::Outcome::TimedOut: {
        m_connection.call(QDBusMessage::createMethodCall(kPortalService, requestPath, kRequestInterface,
                                                         QStringLiteral("Close")),
                          QDBus::NoBlock);
        return fail(error, portalError(PortalScreenCastErrorTimedOut,
                                       QStringLiteral("%1: the portal did not answer in time.").arg(method)));
    }
    case PortalRequestWaiter::Outcome::Cancelled:
        return fail(error, userCancelledError());
    case PortalRequestWaiter::Outcome::Answered:
        break;
    }
    switch (waiter->response()) {
    case 0:
        *results = waiter->results();
        return true;
    case 1:
        return fail(error, userCancelledError());
    default:
        return fail(error, portalError(PortalScreenCastErrorRefused,
                                       QStringLiteral("%1: the portal refused the request.").arg(method)));
    }
}

bool PortalScreenCast::start(const PortalScreenCastRequest& request, Error* error)
{
    if (!m_connection.isConnected())
        return fail(error, portalError(PortalScreenCastErrorNotAvailable,
                                       QStringLiteral("There is no D-Bus session bus: %1")
                                           .arg(m_connection.lastError().message())));
    m_requestTimeoutMs = request.responseTimeoutMs > 0 ? request.responseTimeoutMs : -1;

    // What the portal offers; a bus without the portal fails here, at once.
    QDBusMessage get = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("GetAll"));
    get << kScreenCastInterface;
    const QDBusMessage properties = m_connection.call(get, QDBus::Block, m_requestTimeoutMs);
    if (properties.type() != QDBusMessage::ReplyMessage || properties.arguments().isEmpty())
        return fail(error, portalError(PortalScreenCastErrorNotAvailable,
                                       QStringLiteral("The screen-cast portal is not available: %1")
                                           .arg(properties.errorMessage()),
                                       properties.errorName()));
    QVariantMap offered;
    properties.arguments().constFirst().value<QDBusArgument>() >> offered;
    const std::uint32_t version = unwrap(offered.value(QStringLiteral("version"))).toUInt();
    const std::uint32_t cursorModes = unwrap(offered.value(QStringLiteral("AvailableCursorModes"))).toUInt();
    const std::uint32_t sourceTypes = unwrap(offered.value(QStringLiteral("AvailableSourceTypes"))).toUInt();
    m_availableSourceTypes = sourceTypes;

    QVariantMap results;
    if (!this->request(QStringLiteral("CreateSession"), {},
                       {{QStringLiteral("session_handle_token"), newToken()}}, request.responseTimeoutMs, &results,
                       error))
        return false;
    const QString sessionHandle = unwrap(results.value(QStringLiteral("session_handle"))).toString();
    if (sessionHandle.isEmpty())
        return fail(error, portalError(PortalScreenCastErrorRefused,
                                       QStringLiteral("CreateSession: the portal gave no session.")));
    {
        std::lock_guard lock(m_mutex);
        m_sessionHandle = sessionHandle;
    }
    const QVariant session = QVariant::fromValue(QDBusObjectPath(sessionHandle));

    QVariantMap select;
    std::uint32_t types = request.sourceTypes & (sourceTypes ? sourceTypes : PortalSourceMonitor);
    select.insert(QStringLiteral("types"), types ? types : std::uint32_t(PortalSourceMonitor));
    select.insert(QStringLiteral("multiple"), false);
    const auto wanted = std::uint32_t(request.cursorMode);
    if (cursorModes & wanted)
        m_cursorMode = request.cursorMode;
    else if (cursorModes & std::uint32_t(PortalCursorMode::Hidden))
        m_cursorMode = PortalCursorMode::Hidden;
    else
        m_cursorMode = PortalCursorMode::Embedded;
    if (cursorModes)
        select.insert(QStringLiteral("cursor_mode"), std::uint32_t(m_cursorMode));
    if (version >= kFirstVersionWithRestore) {
        if (request.persist)
            select.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
        if (!request.restoreToken.isEmpty())
            select.insert(QStringLiteral("restore_token"), request.restoreToken);
    }
    if (!this->request(QStringLiteral("SelectSources"), {session}, select, request.responseTimeoutMs, &results, error))
        return false;

    if (!this->request(QStringLiteral("Start"), {session, QString()}, {}, request.userChoiceTimeoutMs, &results,
                       error))
        return false;
    m_streams = readStreams(results.value(QStringLiteral("streams")));
    m_restoreToken = unwrap(results.value(QStringLiteral("restore_token"))).toString();
    if (m_streams.empty())
        return fail(error, portalError(PortalScreenCastErrorNoStream,
                                       QStringLiteral("Start: the portal shared no stream.")));

    QDBusMessage open = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kScreenCastInterface,
                                                       QStringLiteral("OpenPipeWireRemote"));
    open << session << QVariantMap();
    const QDBusMessage remote = m_connection.call(open, QDBus::Block, m_requestTimeoutMs);
    if (remote.type() != QDBusMessage::ReplyMessage || remote.arguments().isEmpty())
        return fail(error, portalError(PortalScreenCastErrorNoStream,
                                       QStringLiteral("OpenPipeWireRemote: %1").arg(remote.errorMessage()),
                                       remote.errorName()));
    const QDBusUnixFileDescriptor fd = remote.arguments().constFirst().value<QDBusUnixFileDescriptor>();
    // QDBusUnixFileDescriptor closes its own copy; ours must outlive it.
    const int owned = fd.isValid() ? ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (owned < 0)
        return fail(error, portalError(PortalScreenCastErrorNoStream,
                                       QStringLiteral("OpenPipeWireRemote: the portal gave no PipeWire socket.")));
    m_pipeWireFd = owned;
    return true;
}

void PortalScreenCast::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    if (m_waiter)
        m_waiter->cancel();
}

void PortalScreenCast::close()
{
    cancel();
    QString sessionHandle;
    {
        std::lock_guard lock(m_mutex);
        sessionHandle.swap(m_sessionHandle);
    }
    if (!sessionHandle.isEmpty() && m_connection.isConnected())
        m_connection.call(QDBusMessage::createMethodCall(kPortalService, sessionHandle, kSessionInterface,
                                                         QStringLiteral("Close")),
                          QDBus::NoBlock);
    if (m_pipeWireFd >= 0) {
        ::close(m_pipeWireFd);
        m_pipeWireFd = -1;
    }
}

int PortalScreenCast::takePipeWireFd()
{
    const int fd = m_pipeWireFd;
    m_pipeWireFd = -1;
    return fd;
}

}  // namespace platform
