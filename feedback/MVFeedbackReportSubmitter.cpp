#include "feedback/MVFeedbackReportSubmitter.h"

#include "platform/Bundle.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <QUuid>

namespace {

const QString kFeedbackURLKey = QStringLiteral("MVFeedbackURL");

}  // namespace

QString MVFeedbackReportSubmitter::feedbackURL()
{
    return platform::mainBundleInfoValue(kFeedbackURLKey).toString();
}

QByteArray MVFeedbackReportSubmitter::formData(const Fields& fields, const QByteArray& boundary)
{
    QByteArray body;
    for (const auto& [key, value] : fields) {
        body += "--" + boundary + "\r\n";
        body += "content-disposition: form-data; name=\"" + key.toUtf8() + "\"\r\n\r\n";
        body += value.toUtf8();
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

QByteArray MVFeedbackReportSubmitter::newBoundary()
{
    // A UUID cannot occur by chance in a field; the process's unique string has the same property.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
}

platform::URLTransferRequest MVFeedbackReportSubmitter::urlRequest(const Fields& fields, const QUrl& url)
{
    const QByteArray boundary = newBoundary();
    platform::URLTransferRequest request;
    request.url = url;
    request.method = "POST";
    request.headerFields = {{"Content-Type", "multipart/form-data; boundary=" + boundary}};
    request.body = formData(fields, boundary);
    request.followsRedirectsToOtherHosts = false;
    // The answer is a few "OK" lines; anything longer is not our endpoint.
    request.maximumBytes = 1 << 20;
    return request;
}

bool MVFeedbackReportSubmitter::isAcceptedAnswer(const QByteArray& body)
{
    const QString text = QString::fromUtf8(body);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.isEmpty() && !line.startsWith(QLatin1String("OK ")))
            return false;
    }
    return true;
}

MVFeedbackReportSubmitter::Outcome MVFeedbackReportSubmitter::post(const Fields& fields)
{
    const QString address = feedbackURL();
    if (address.isEmpty()) {
        MVLog(kMVLogLevelInfo, "No feedback address is set: the report is not sent");
        return Outcome::NotSent;
    }
    const QUrl url(address, QUrl::StrictMode);
    platform::Error refusal;
    if (!url.isValid() || !platform::URLTransfer::isAllowedURL(url, &refusal)) {
        MVLog(kMVLogLevelWarning, "The feedback address is not an https address: the report is not sent");
        return Outcome::NotSent;
    }
    platform::URLTransferResponse response;
    QByteArray answer;
    platform::Error error;
    if (!platform::URLTransfer::fetch(urlRequest(fields, url), &response, &answer, &error)) {
        MVLog(kMVLogLevelWarning, "The report could not be sent (%lld)", static_cast<long long>(error.code()));
        return Outcome::Failed;
    }
    if (response.statusCode < 200 || response.statusCode >= 300) {
        MVLog(kMVLogLevelWarning, "The feedback endpoint answered %d", response.statusCode);
        return Outcome::Refused;
    }
    return isAcceptedAnswer(answer) ? Outcome::Accepted : Outcome::Refused;
}

void MVFeedbackReportSubmitter::submitReport(const MVFeedbackReport& report, std::function<void(Outcome)> done)
{
    submitFields(report.dictionary(), std::move(done));
}

void MVFeedbackReportSubmitter::submitFields(const Fields& fields, std::function<void(Outcome)> done)
{
    QThreadPool::globalInstance()->start([fields, done = std::move(done)] {
        const Outcome outcome = post(fields);
        if (!done)
            return;
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, [done, outcome] { done(outcome); }, Qt::QueuedConnection);
    });
}
