#include "foundation/URLConnectionAdditions.h"

#include "platform/DispatchQueue.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

#include <atomic>
#include <cmath>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace foundation {

namespace {

bool isHttpStatusError(QNetworkReply::NetworkError code)
{
    // Qt turns 4xx and 5xx statuses into errors; for us they are responses.
    return (code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownContentError
            && code != QNetworkReply::ContentReSendError)
           || (code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError)
           || code == QNetworkReply::ProtocolInvalidOperationError
           || code == QNetworkReply::ProxyAuthenticationRequiredError;
}

qint64 urlErrorCode(QNetworkReply::NetworkError code, bool cancelled)
{
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
        return kURLErrorCannotConnectToHost;
    case QNetworkReply::HostNotFoundError:
        return kURLErrorCannotFindHost;
    case QNetworkReply::RemoteHostClosedError:
        return kURLErrorNetworkConnectionLost;
    case QNetworkReply::TimeoutError:
        return kURLErrorTimedOut;
    case QNetworkReply::OperationCanceledError:
        // Nobody but the transfer timeout aborts a reply unless the session was stopped.
        return cancelled ? kURLErrorCancelled : kURLErrorTimedOut;
    case QNetworkReply::ProtocolUnknownError:
        return kURLErrorUnsupportedURL;
    case QNetworkReply::SslHandshakeFailedError:
        return kURLErrorSecureConnectionFailed;
    case QNetworkReply::ProtocolFailure:
        return kURLErrorBadServerResponse;
    default:
        return kURLErrorUnknown;
    }
}

struct Outcome
{
    QByteArray data;
    std::optional<URLResponse> response;
    platform::Error error;
};

// One request in its own thread and event loop; ends when the request has finished and the handler returned.
class URLSessionThread : public QThread
{
public:
    URLSessionThread(URLRequest request, std::function<void(Outcome)> handler)
        : m_request(std::move(request)), m_handler(std::move(handler))
    {
        setObjectName(QStringLiteral("MVURLSession"));
    }

    // Thread-safe. Ends the request with kURLErrorCancelled unless it has finished already.
    void stop()
    {
        m_stopped = true;
        quit();
    }

protected:
    void run() override
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(m_request.url);
        for (const auto& [name, value] : m_request.headerFields)
            request.setRawHeader(name, value);
        if (m_request.timeoutIntervalSeconds > 0)
            request.setTransferTimeout(static_cast<int>(std::ceil(m_request.timeoutIntervalSeconds * 1000)));
        std::unique_ptr<QNetworkReply> reply(
            manager.sendCustomRequest(request, m_request.httpMethod, m_request.httpBody));
        bool finished = false;
        QObject::connect(reply.get(), &QNetworkReply::finished, reply.get(), [&] {
            finished = true;
            quit();
        });
        // A stop that came before the loop started must not be lost.
        if (!m_stopped && !reply->isFinished())
            exec();
        if (!reply->isFinished())
            reply->abort();
        m_handler(outcome(*reply));
    }

private:
    Outcome outcome(QNetworkReply& reply) const
    {
        Outcome outcome;
        const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() || reply.error() == QNetworkReply::NoError) {
            URLResponse response;
            response.url = reply.url();
            response.statusCode = status.toInt();
            for (const auto& pair : reply.rawHeaderPairs())
                response.headerFields.append({pair.first, pair.second});
            response.mimeType =
                reply.header(QNetworkRequest::ContentTypeHeader).toString().section(u';', 0, 0).trimmed();
            const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
            response.expectedContentLength = length.isValid() ? length.toLongLong() : -1;
            outcome.response = std::move(response);
        }
        if (reply.error() == QNetworkReply::NoError || (status.isValid() && isHttpStatusError(reply.error()))) {
            outcome.data = reply.readAll();
            return outcome;
        }
        outcome.error = platform::Error(platform::NSURLErrorDomain, urlErrorCode(reply.error(), m_stopped),
                                        {{platform::NSLocalizedDescriptionKey, reply.errorString()},
                                         {NSErrorFailingURLStringKey, m_request.url.toString()}});
        return outcome;
    }

    const URLRequest m_request;
    const std::function<void(Outcome)> m_handler;
    std::atomic<bool> m_stopped{false};
};

// Every session thread of the process. Finished threads are joined when the next session starts; at exit the
// running ones are stopped and joined, so no request outlives the libraries it runs on.
class URLSessions
{
public:
    static URLSessions& shared()
    {
        static URLSessions sessions;
        return sessions;
    }

    ~URLSessions()
    {
        std::lock_guard lock(m_mutex);
        for (const auto& thread : m_threads)
            thread->stop();
        for (const auto& thread : m_threads)
            thread->wait();
    }

    void start(URLRequest request, std::function<void(Outcome)> handler)
    {
        auto thread = std::make_unique<URLSessionThread>(std::move(request), std::move(handler));
        std::lock_guard lock(m_mutex);
        std::erase_if(m_threads, [](const std::unique_ptr<URLSessionThread>& t) {
            if (!t->isFinished())
                return false;
            t->wait();
            return true;
        });
        thread->start();
        m_threads.push_back(std::move(thread));
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<URLSessionThread>> m_threads;  // guarded by m_mutex
};

Outcome sendAndWait(const URLRequest& request)
{
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> future = promise->get_future();
    URLSessions::shared().start(request, [promise](Outcome outcome) { promise->set_value(std::move(outcome)); });
    return future.get();
}

}  // namespace

QByteArray mv_sendSynchronousRequest(const URLRequest& request, URLResponse* response, platform::Error* error)
{
    Outcome outcome = sendAndWait(request);
    if (response)
        *response = outcome.response.value_or(URLResponse());
    if (error)
        *error = outcome.error;
    return outcome.data;
}

void sendSynchronousRequest(const URLRequest& request, const URLCompletionHandler& handler)
{
    const Outcome outcome = sendAndWait(request);
    if (handler)
        handler(outcome.data, outcome.response, outcome.error);
}

void sendAsynchronousRequest(const URLRequest& request, URLCompletionHandler handler)
{
    platform::DispatchQueue::global().async([request, handler = std::move(handler)] {
        URLSessions::shared().start(request, [handler](Outcome outcome) {
            if (handler)
                handler(outcome.data, outcome.response, outcome.error);
        });
    });
}

}  // namespace foundation
