#pragma once

// Web transfers through libcurl for the updater and the feedback reporter: one request and its whole answer, or a
// download streamed into a file.
//
// What goes out is held to one rule: https only, the server's certificate and name verified, redirects followed
// only to https. Plain http is refused (kURLErrorAppTransportSecurityRequiresSecureConnection) unless the process
// called setAllowsPlainHTTPToLoopback(true) and the host is a loopback address (127.0.0.0/8, ::1, "localhost");
// the tests call it to reach a server of their own, nothing else does.
//
// Failures are in NSURLErrorDomain with the platform's codes, so callers and their texts can tell a time-out from
// an untrusted certificate. The failing address travels under NSErrorFailingURLStringKey.
//
// Thread-safe. Every call blocks its caller until the transfer has ended; run them off the main thread.

#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

namespace platform {

inline constexpr qint64 kURLErrorUnknown = -1;
inline constexpr qint64 kURLErrorCancelled = -999;
inline constexpr qint64 kURLErrorTimedOut = -1001;
inline constexpr qint64 kURLErrorUnsupportedURL = -1002;
inline constexpr qint64 kURLErrorCannotFindHost = -1003;
inline constexpr qint64 kURLErrorCannotConnectToHost = -1004;
inline constexpr qint64 kURLErrorNetworkConnectionLost = -1005;
inline constexpr qint64 kURLErrorNotConnectedToInternet = -1009;
inline constexpr qint64 kURLErrorBadServerResponse = -1011;
inline constexpr qint64 kURLErrorAppTransportSecurityRequiresSecureConnection = -1022;
inline constexpr qint64 kURLErrorFileDoesNotExist = -1100;
inline constexpr qint64 kURLErrorDataLengthExceedsMaximum = -1103;
inline constexpr qint64 kURLErrorSecureConnectionFailed = -1200;
inline constexpr qint64 kURLErrorServerCertificateUntrusted = -1202;
inline constexpr qint64 kURLErrorCannotCreateFile = -3000;
inline constexpr qint64 kURLErrorCannotWriteToFile = -3003;

inline const QString kURLErrorFailingURLStringKey = QStringLiteral("NSErrorFailingURLStringKey");

struct URLTransferRequest
{
    QUrl url;
    QByteArray method = "GET";
    QList<std::pair<QByteArray, QByteArray>> headerFields;
    QByteArray body;
    // The whole transfer fails with kURLErrorTimedOut after this long without an answer or with a stalled
    // connection (under 1 byte per second for this long).
    double timeoutSeconds = 30.0;
    // Past this many bytes of body the transfer fails with kURLErrorDataLengthExceedsMaximum.
    std::int64_t maximumBytes = std::int64_t(1) << 40;
    // Asks the server for compressed bodies and decodes them. Downloads of gzip archives turn it off, so the
    // file on disk is the archive the signature covers.
    bool decodeContent = true;
    // With false, a redirect to another scheme, host or port fails with kURLErrorBadServerResponse before
    // anything is sent there: a report posted to us never reaches a server we did not name.
    bool followsRedirectsToOtherHosts = true;
};

struct URLTransferResponse
{
    QUrl url;  // after redirects
    int statusCode = 0;
    QByteArray contentType;             // the header's whole value, parameters included
    std::int64_t expectedLength = -1;   // -1 when the server sent none
    QString suggestedFileName;          // from Content-Disposition, else the last path component of `url`
};

class URLTransfer
{
public:
    // Only tests call this, before their first transfer; see the top of this file.
    static void setAllowsPlainHTTPToLoopback(bool allows);
    static bool allowsPlainHTTPToLoopback();
    // Whether the rule above lets the address be fetched. Fills *error with the reason when not.
    static bool isAllowedURL(const QUrl& url, Error* error = nullptr);

    // One request; any HTTP status is an answer. Answers false with *error when no answer arrived.
    static bool fetch(const URLTransferRequest& request, URLTransferResponse* response, QByteArray* body,
                      Error* error);

    // Called once when the headers of a 200 answer have arrived. Answering false ends the transfer at once as a
    // success without body (the caller already has the file).
    using ResponseHandler = std::function<bool(const URLTransferResponse& response)>;
    // Called with the body's bytes in order, on the calling thread. Answering false fails the transfer with
    // kURLErrorCannotWriteToFile (the handler keeps the write's error for its caller).
    using DataHandler = std::function<bool(const char* data, std::size_t length)>;

    // Streams the body of a 200 answer into `onData`. A status other than 200 fails (404 and 410 with
    // kURLErrorFileDoesNotExist, others with kURLErrorBadServerResponse) and no body reaches `onData`. Setting
    // *cancel ends the transfer with kURLErrorCancelled.
    static bool download(const URLTransferRequest& request, const ResponseHandler& onResponse,
                         const DataHandler& onData, const std::atomic<bool>* cancel, URLTransferResponse* response,
                         Error* error);

    static Error errorWithCode(qint64 code, const QUrl& url, const QString& reason = {});
};

}  // namespace platform
