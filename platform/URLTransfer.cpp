#include "platform/URLTransfer.h"

#include <QHostAddress>

#include <curl/curl.h>

#include <cerrno>
#include <memory>
#include <mutex>

namespace platform {

namespace {

std::atomic<bool> g_allowsPlainHTTPToLoopback{false};

// Each redirect is checked against the same rule as the first address, so a redirect cannot lead to plain http.
constexpr int kMaximumRedirects = 8;

struct CurlFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// One attempt's state, shared with libcurl's callbacks.
struct Attempt {
    const URLTransfer::ResponseHandler* onResponse = nullptr;
    const URLTransfer::DataHandler* onData = nullptr;
    QByteArray* body = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    CURL* handle = nullptr;
    std::int64_t maximumBytes = 0;
    std::int64_t receivedBytes = 0;
    URLTransferResponse response;
    QUrl url;  // of the current hop
    bool headersDone = false;
    bool deliverBody = false;   // a 200 answer whose body goes to the caller
    bool stopAsSuccess = false; // the response handler needs no body
    bool tooLarge = false;
    bool handlerRefused = false;
    bool streaming = false;     // download(): non-200 answers carry no body to the caller
};

QString fileNameFromDisposition(const QByteArray& value)
{
    const int at = value.indexOf("filename=");
    if (at < 0)
        return {};
    QByteArray name = value.mid(at + 9).trimmed();
    if (const int semicolon = name.indexOf(';'); semicolon >= 0)
        name = name.left(semicolon).trimmed();
    if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
        name = name.mid(1, name.size() - 2);
    // Only a plain name: the caller joins it to a folder of its own.
    const QString text = QString::fromUtf8(name);
    return text.section(QLatin1Char('/'), -1);
}

size_t headerCallback(char* data, size_t size, size_t count, void* context)
{
    auto* attempt = static_cast<Attempt*>(context);
    const size_t length = size * count;
    const QByteArray line = QByteArray(data, qsizetype(length)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new answer (after 100 Continue or a redirect) starts over.
        attempt->response.contentType.clear();
        attempt->response.suggestedFileName.clear();
        attempt->headersDone = false;
        return length;
    }
    if (!line.isEmpty()) {
        const int colon = line.indexOf(':');
        if (colon > 0) {
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-type")
                attempt->response.contentType = value;
            else if (name == "content-disposition")
                attempt->response.suggestedFileName = fileNameFromDisposition(value);
        }
        return length;
    }
    long status = 0;
    curl_easy_getinfo(attempt->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status == 100)
        return length;
    attempt->headersDone = true;
    attempt->response.statusCode = int(status);
    curl_off_t expected = -1;
    curl_easy_getinfo(attempt->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    attempt->response.expectedLength = expected;
    attempt->response.url = attempt->url;
    if (attempt->response.suggestedFileName.isEmpty())
        attempt->response.suggestedFileName = attempt->url.path().section(QLatin1Char('/'), -1);
    const bool redirect = status >= 300 && status < 400;
    attempt->deliverBody = !redirect && (!attempt->streaming || status == 200);
    if (attempt->deliverBody && attempt->maximumBytes > 0 && expected > attempt->maximumBytes) {
        attempt->tooLarge = true;
        return 0;
    }
    if (attempt->deliverBody && attempt->onResponse && *attempt->onResponse && !(*attempt->onResponse)(attempt->response)) {
        attempt->stopAsSuccess = true;
        return 0;
    }
    return length;
}

size_t writeCallback(char* data, size_t size, size_t count, void* context)
{
    auto* attempt = static_cast<Attempt*>(context);
    const size_t length = size * count;
    if (!attempt->deliverBody)
        return length;
    attempt->receivedBytes += std::int64_t(length);
    if (attempt->receivedBytes > attempt->maximumBytes) {
        attempt->tooLarge = true;
        return 0;
    }
    if (attempt->body)
        attempt->body->append(data, qsizetype(length));
    if (attempt->onData && *attempt->onData && !(*attempt->onData)(data, length)) {
        attempt->handlerRefused = true;
        return 0;
    }
    return length;
}

int progressCallback(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* attempt = static_cast<Attempt*>(context);
    return attempt->cancel && attempt->cancel->load() ? 1 : 0;
}

qint64 codeForCurlResult(CURLcode result, const Attempt& attempt, long osErrno)
{
    if (attempt.tooLarge)
        return kURLErrorDataLengthExceedsMaximum;
    if (attempt.handlerRefused)
        return kURLErrorCannotWriteToFile;
    switch (result) {
    case CURLE_ABORTED_BY_CALLBACK:
        return kURLErrorCancelled;
    case CURLE_OPERATION_TIMEDOUT:
        return kURLErrorTimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return kURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return osErrno == ENETUNREACH || osErrno == ENETDOWN ? kURLErrorNotConnectedToInternet
                                                             : kURLErrorCannotConnectToHost;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return kURLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
        return kURLErrorSecureConnectionFailed;
    case CURLE_FILESIZE_EXCEEDED:
        return kURLErrorDataLengthExceedsMaximum;
    case CURLE_WRITE_ERROR:
        return kURLErrorCannotWriteToFile;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return kURLErrorNetworkConnectionLost;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return kURLErrorUnsupportedURL;
    default:
        return kURLErrorUnknown;
    }
}

QString textForCode(qint64 code)
{
    switch (code) {
    case kURLErrorCancelled: return QStringLiteral("cancelled");
    case kURLErrorTimedOut: return QStringLiteral("The request timed out.");
    case kURLErrorUnsupportedURL: return QStringLiteral("unsupported URL");
    case kURLErrorCannotFindHost: return QStringLiteral("A server with the specified hostname could not be found.");
    case kURLErrorCannotConnectToHost: return QStringLiteral("Could not connect to the server.");
    case kURLErrorNetworkConnectionLost: return QStringLiteral("The network connection was lost.");
    case kURLErrorNotConnectedToInternet: return QStringLiteral("The Internet connection appears to be offline.");
    case kURLErrorBadServerResponse: return QStringLiteral("The server returned an unexpected response.");
    case kURLErrorAppTransportSecurityRequiresSecureConnection:
        return QStringLiteral("The resource could not be loaded because a secure connection is required.");
    case kURLErrorFileDoesNotExist: return QStringLiteral("The requested URL was not found on this server.");
    case kURLErrorDataLengthExceedsMaximum: return QStringLiteral("The resource exceeds the maximum size.");
    case kURLErrorSecureConnectionFailed:
        return QStringLiteral("An SSL error has occurred and a secure connection to the server cannot be made.");
    case kURLErrorServerCertificateUntrusted:
        return QStringLiteral("The certificate for this server is invalid.");
    case kURLErrorCannotWriteToFile: return QStringLiteral("The downloaded data could not be written to the file.");
    default: return QStringLiteral("An unknown error occurred.");
    }
}

// Runs the request, following redirects by hand so that each hop passes isAllowedURL.
bool perform(const URLTransferRequest& request, Attempt& attempt, Error* error)
{
    initialiseCurlOnce();
    QUrl url = request.url;
    for (int hop = 0; hop <= kMaximumRedirects; ++hop) {
        if (!URLTransfer::isAllowedURL(url, error))
            return false;
        std::unique_ptr<CURL, CurlFree> handle(curl_easy_init());
        if (!handle)
            return fail(error, URLTransfer::errorWithCode(kURLErrorUnknown, url));
        CURL* curl = handle.get();
        attempt.handle = curl;
        attempt.url = url;
        attempt.headersDone = false;
        attempt.deliverBody = false;
        attempt.receivedBytes = 0;
        if (attempt.body)
            attempt.body->clear();
        const QByteArray urlBytes = url.toEncoded();
        curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
        const long timeoutMs = long(request.timeoutSeconds * 1000.0);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, timeoutMs / 1000));
        if (!attempt.streaming)
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maximumBytes));
        if (request.decodeContent)
            curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
        std::unique_ptr<curl_slist, SlistFree> headers;
        for (const auto& [name, value] : request.headerFields) {
            const QByteArray line = name + ": " + value;
            headers.reset(curl_slist_append(headers.release(), line.constData()));
        }
        // Without this, libcurl sends "Expect: 100-continue" for larger bodies and waits for the server.
        headers.reset(curl_slist_append(headers.release(), "Expect:"));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
        if (request.method == "POST") {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        } else if (request.method != "GET") {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
        }
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, headerCallback);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &attempt);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &attempt);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progressCallback);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &attempt);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

        const CURLcode result = curl_easy_perform(curl);
        attempt.response.url = url;
        if (attempt.response.suggestedFileName.isEmpty())
            attempt.response.suggestedFileName = url.path().section(QLatin1Char('/'), -1);
        if (attempt.stopAsSuccess)
            return true;
        if (result != CURLE_OK) {
            long osErrno = 0;
            curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
            const qint64 code = codeForCurlResult(result, attempt, osErrno);
            return fail(error, URLTransfer::errorWithCode(code, url, QString::fromUtf8(curl_easy_strerror(result))));
        }
        const int status = attempt.response.statusCode;
        if (status >= 300 && status < 400) {
            char* location = nullptr;
            curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
            if (!location)
                return fail(error, URLTransfer::errorWithCode(kURLErrorBadServerResponse, url));
            const QUrl next(QString::fromUtf8(location));
            if (!request.followsRedirectsToOtherHosts
                && (next.scheme() != request.url.scheme() || next.host() != request.url.host()
                    || next.port(-1) != request.url.port(-1)))
                return fail(error, URLTransfer::errorWithCode(kURLErrorBadServerResponse, next,
                                                              QStringLiteral("redirect to another host refused")));
            url = next;
            continue;
        }
        return true;
    }
    return fail(error, URLTransfer::errorWithCode(kURLErrorBadServerResponse, url, QStringLiteral("too many redirects")));
}

}  // namespace

void URLTransfer::setAllowsPlainHTTPToLoopback(bool allows)
{
    g_allowsPlainHTTPToLoopback.store(allows);
}

bool URLTransfer::allowsPlainHTTPToLoopback()
{
    return g_allowsPlainHTTPToLoopback.load();
}

bool URLTransfer::isAllowedURL(const QUrl& url, Error* error)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty())
        return fail(error, errorWithCode(kURLErrorUnsupportedURL, url));
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme == QLatin1String("http") && allowsPlainHTTPToLoopback() && isLoopbackHost(url.host()))
        return true;
    if (scheme == QLatin1String("http"))
        return fail(error, errorWithCode(kURLErrorAppTransportSecurityRequiresSecureConnection, url));
    return fail(error, errorWithCode(kURLErrorUnsupportedURL, url));
}

Error URLTransfer::errorWithCode(qint64 code, const QUrl& url, const QString& reason)
{
    QVariantMap info{{NSLocalizedDescriptionKey, textForCode(code)},
                     {kURLErrorFailingURLStringKey, url.toString()}};
    if (!reason.isEmpty())
        info.insert(NSLocalizedFailureReasonErrorKey, reason);
    return Error(NSURLErrorDomain, code, info);
}

bool URLTransfer::fetch(const URLTransferRequest& request, URLTransferResponse* response, QByteArray* body,
                        Error* error)
{
    QByteArray data;
    Attempt attempt;
    attempt.body = &data;
    attempt.maximumBytes = request.maximumBytes;
    const bool ok = perform(request, attempt, error);
    if (response)
        *response = attempt.response;
    if (body)
        *body = ok ? data : QByteArray();
    return ok;
}

bool URLTransfer::download(const URLTransferRequest& request, const ResponseHandler& onResponse,
                           const DataHandler& onData, const std::atomic<bool>* cancel,
                           URLTransferResponse* response, Error* error)
{
    Attempt attempt;
    attempt.onResponse = &onResponse;
    attempt.onData = &onData;
    attempt.cancel = cancel;
    attempt.streaming = true;
    attempt.maximumBytes = request.maximumBytes;
    bool ok = perform(request, attempt, error);
    if (response)
        *response = attempt.response;
    if (!ok || attempt.stopAsSuccess)
        return ok;
    const int status = attempt.response.statusCode;
    if (status == 404 || status == 410)
        return fail(error, errorWithCode(kURLErrorFileDoesNotExist, attempt.response.url,
                                         QStringLiteral("HTTP status %1").arg(status)));
    if (status != 200)
        return fail(error, errorWithCode(kURLErrorBadServerResponse, attempt.response.url,
                                         QStringLiteral("HTTP status %1").arg(status)));
    // A connection cut before the announced length ends in libcurl's partial-file error above.
    return true;
}

}  // namespace platform
