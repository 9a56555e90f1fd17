#pragma once

#include "feedback/MVFeedbackReport.h"
#include "platform/URLTransfer.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Posts reports to the feedback endpoint as multipart form data, and the form encoding the error reporter shares.
//
// The endpoint is "MVFeedbackURL" of the main bundle information, a setting of the application. It must be an
// https address (plain http only to a loopback address, and only where the process allowed it for its tests):
// any other address, or none, sends nothing and says so in one log line. A redirect to another host is refused,
// so a report never reaches a server we did not name. The log lines name the outcome, never a field's value.
//
// Nothing is retried and nothing is shown: one attempt per report.
class MVFeedbackReportSubmitter
{
public:
    using Fields = MVFeedbackReport::Fields;

    enum class Outcome {
        Accepted,  // every non-empty line of the answer begins with "OK " (an empty answer too)
        Refused,   // a line of the answer does not, or the answer's status is not 2xx
        Failed,    // no answer: the transfer failed
        NotSent,   // no endpoint, or one the transfer rules do not allow
    };

    // The address text; empty when the setting is missing.
    static QString feedbackURL();

    // For every field "--B\r\n", "content-disposition: form-data; name=\"K\"\r\n\r\n", the value and "\r\n", then
    // "--B--\r\n"; all UTF-8.
    static QByteArray formData(const Fields& fields, const QByteArray& boundary);
    // A new boundary, different for every request.
    static QByteArray newBoundary();
    // POST to `url` with "Content-Type: multipart/form-data; boundary=B" and the form data as its body.
    static platform::URLTransferRequest urlRequest(const Fields& fields, const QUrl& url);

    // Whether an answer's body accepts the report.
    static bool isAcceptedAnswer(const QByteArray& body);

    // Posts the fields to feedbackURL() and waits for the answer: run it off the main thread.
    static Outcome post(const Fields& fields);

    // Posts the report's fields on the global thread pool and returns at once; `done`, when given, runs on the
    // main thread with the outcome.
    static void submitReport(const MVFeedbackReport& report, std::function<void(Outcome)> done = {});
    static void submitFields(const Fields& fields, std::function<void(Outcome)> done = {});
};
