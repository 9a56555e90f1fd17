#pragma once

// How the application shows an error: reshaped by errorForPresentation, in a message box (window-modal on a
// window for a sheet, application-modal without one), with "Email Support" composing the support e-mail.
// Errors we may be told of go to the error reporter, which the feedback framework installs; the user is asked
// once, at the first such error, and nothing is sent without a yes.
//
// Main thread only.

#include "platform/Error.h"

#include <QString>

#include <functional>

class QWidget;

class XRErrorPresenter
{
public:
    // Sends one error report in the background. Empty until the feedback framework is built: nothing is sent
    // and nobody is asked.
    static void setErrorReporter(std::function<void(const platform::Error&)> reporter);
    // The full text of the report an error would send, shown in the consent question.
    static void setErrorReportText(std::function<QString(const platform::Error&)> text);

    // Shows the error and returns when the user answered. `window` null: application-modal.
    static void presentError(const platform::Error& error, QWidget* window = nullptr);
    // Reports without showing, by the same rules.
    static void reportErrorWithoutPresentation(const platform::Error& error);

    // Asks how to send the support e-mail: the mail program (xdg-email), the clipboard, or not at all.
    static void startSendingErrorByEmail(const QString& messageBody);
    // Opens a new e-mail to the support with the subject; where no mail program takes it, asks how to send.
    static void composeMail(const QString& subject, const QString& body);

private:
    static void reportIfAllowed(const platform::Error& error);
};
