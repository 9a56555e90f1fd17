#pragma once

// Sending a web request and getting its body, response and error in one call, blocking or not.
//
// Each request runs in a session of its own: a thread named "MVURLSession" with its own event loop, which ends
// once the request has finished and its handler has returned. Redirects are followed. An HTTP status of any value
// is a response, not an error (a 404 comes back with its body); errors are failures to get a response, in
// NSURLErrorDomain with the platform's codes (kURLError... below). A QCoreApplication must exist.
//
// Thread-safe. The blocking forms may be called on any thread, the main thread included: the session never
// needs the caller's thread to finish.

#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

namespace foundation {

inline constexpr qint64 kURLErrorUnknown = -1;
inline constexpr qint64 kURLErrorCancelled = -999;
inline constexpr qint64 kURLErrorUnsupportedURL = -1002;
inline constexpr qint64 kURLErrorTimedOut = -1001;
inline constexpr qint64 kURLErrorCannotFindHost = -1003;
inline constexpr qint64 kURLErrorCannotConnectToHost = -1004;
inline constexpr qint64 kURLErrorNetworkConnectionLost = -1005;
inline constexpr qint64 kURLErrorBadServerResponse = -1011;
inline constexpr qint64 kURLErrorSecureConnectionFailed = -1200;

inline const QString NSErrorFailingURLStringKey = QStringLiteral("NSErrorFailingURLStringKey");

struct URLRequest
{
    QUrl url;
    QByteArray httpMethod = "GET";
    QList<std::pair<QByteArray, QByteArray>> headerFields;
    QByteArray httpBody;
    // The request fails with kURLErrorTimedOut when no data moves for this long.
    double timeoutIntervalSeconds = 60.0;
};

struct URLResponse
{
    QUrl url;            // after redirects
    int statusCode = 0;  // the HTTP status; 0 for other schemes
    QList<std::pair<QByteArray, QByteArray>> headerFields;
    QString mimeType;                  // from Content-Type, without parameters
    qint64 expectedContentLength = -1;  // -1 when unknown
};

// `response` is empty when no response arrived; `error` is null on success.
using URLCompletionHandler = std::function<void(const QByteArray& data, const std::optional<URLResponse>& response,
                                                const platform::Error& error)>;

// Blocks until the request has finished; answers the body (empty on failure). *response and *error (optional)
// receive the response (a default URLResponse when none arrived) and the error (null on success).
QByteArray mv_sendSynchronousRequest(const URLRequest& request, URLResponse* response, platform::Error* error);

// Blocks the same way, then calls `handler` on the calling thread.
void sendSynchronousRequest(const URLRequest& request, const URLCompletionHandler& handler);

// Returns at once; the request is started from the default global queue and `handler` runs on the session's
// thread when it finishes, so interface work must hop to the main queue from there.
void sendAsynchronousRequest(const URLRequest& request, URLCompletionHandler handler);

}  // namespace foundation
