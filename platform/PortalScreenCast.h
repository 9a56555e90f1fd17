#pragma once

#include "platform/Error.h"

#include <QDBusConnection>
#include <QPoint>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class PortalRequestWaiter;

// Errors of the ScreenCast portal handshake. A user who cancels the portal's dialog gets the platform's
// user-cancelled error instead (NSCocoaErrorDomain, kUserCancelledError).
inline const QString PortalScreenCastErrorDomain = QStringLiteral("org.tessaro.PortalScreenCast");
enum PortalScreenCastErrorCode : qint64 {
    PortalScreenCastErrorNotAvailable = 1,  // no portal on the session bus, or it refused a call
    PortalScreenCastErrorTimedOut = 2,      // a request got no answer in time
    PortalScreenCastErrorRefused = 3,       // the portal answered with a failure
    PortalScreenCastErrorNoStream = 4,      // started without a stream, or without a PipeWire remote
};
constexpr qint64 kUserCancelledError = 3072;

enum class PortalCursorMode : std::uint32_t { Hidden = 1, Embedded = 2, Metadata = 4 };
enum PortalSourceType : std::uint32_t { PortalSourceMonitor = 1, PortalSourceWindow = 2, PortalSourceVirtual = 4 };

struct PortalScreenCastRequest {
    std::uint32_t sourceTypes = PortalSourceMonitor;
    // Metadata keeps the cursor out of the pixels and sends it beside them. When the portal offers no such mode
    // the cursor is hidden instead: it must never be painted into the recorded pixels.
    PortalCursorMode cursorMode = PortalCursorMode::Metadata;
    // From an earlier start with persistence: the portal then restores the user's choice without asking.
    QString restoreToken;
    bool persist = true;
    // Calls the portal answers by itself; the 7 s match how long we wait for the system elsewhere.
    int responseTimeoutMs = 7000;
    // The Start request waits for the user's choice in the portal's dialog; <= 0 waits until cancel().
    int userChoiceTimeoutMs = 0;
};

struct PortalScreenCastStreamInfo {
    std::uint32_t nodeId = 0;
    QPoint position;  // in the compositor's logical layout, top-left origin, when the portal says
    QSize size;       // logical size, when the portal says
    std::uint32_t sourceType = 0;
};

// One ScreenCast portal session over the D-Bus session bus: CreateSession, SelectSources, Start and
// OpenPipeWireRemote, then the session stays open (and with it the PipeWire streams) until close() or the
// object goes.
//
// start() blocks its thread in a local Qt event loop (a QCoreApplication must exist), so call it from a worker,
// never from the main thread while the user is to answer a dialog. cancel() and close() are thread-safe.
class PortalScreenCast
{
public:
    PortalScreenCast();
    ~PortalScreenCast();
    PortalScreenCast(const PortalScreenCast&) = delete;
    PortalScreenCast& operator=(const PortalScreenCast&) = delete;

    // Whether this login runs a Wayland session: WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland".
    static bool isWaylandSession();
    // Whether the session bus has a ScreenCast portal that answers within `timeoutMs`; *error says why not.
    // A bus without the portal answers at once.
    static bool isAvailable(int timeoutMs, Error* error);

    bool start(const PortalScreenCastRequest& request, Error* error);
    // Ends a start() in progress with the user-cancelled error; a later start() fails at once.
    void cancel();
    // Closes the portal session; the PipeWire streams end. Idempotent.
    void close();

    // After a successful start():
    const std::vector<PortalScreenCastStreamInfo>& streams() const { return m_streams; }
    // The token to pass next time; empty when the portal gave none.
    QString restoreToken() const { return m_restoreToken; }
    PortalCursorMode cursorMode() const { return m_cursorMode; }
    // The source types the portal offers (PortalSourceType bits); known once start() has asked.
    std::uint32_t availableSourceTypes() const { return m_availableSourceTypes; }
    // The PipeWire remote's socket; the caller owns it from now on (-1 when taken already).
    int takePipeWireFd();

private:
    bool request(const QString& method, const QList<QVariant>& arguments, QVariantMap options, int timeoutMs,
                 QVariantMap* results, Error* error);
    QString newToken();

    QDBusConnection m_connection;
    QString m_connectionName;
    QString m_sessionHandle;
    std::vector<PortalScreenCastStreamInfo> m_streams;
    QString m_restoreToken;
    PortalCursorMode m_cursorMode = PortalCursorMode::Hidden;
    std::uint32_t m_availableSourceTypes = 0;
    int m_pipeWireFd = -1;
    int m_tokenCounter = 0;
    int m_requestTimeoutMs = -1;
    // Guarded by m_mutex: the request being waited for, and whether cancel() or close() came.
    std::mutex m_mutex;
    PortalRequestWaiter* m_waiter = nullptr;
    bool m_cancelled = false;
};

}  // namespace platform
