#pragma once

#include "platform/Error.h"

#include <QString>
#include <QStringList>

class QWidget;

// The support e-mail's choice and actions: "How should the email be sent?" with "Use Mail App" (xdg-email with
// one mailto: address, started with an argument list and never through a shell), "Copy to Clipboard" and
// "Cancel". A mail program that fails (it cannot be started or exits with a failure) brings the choice back, so
// the clipboard stays a way out. The support address is "MVSupportEmailAddress" of the main bundle information.
//
// Main thread only; the alert is modal.
class MVErrorEmailSupportRecoveryAttempter
{
public:
    static QString supportAddress();

    // The modal form: option 1 ("Email Support") of an error whose user info has "email" starts the support
    // e-mail with the standard body. Always false: the error is not recovered.
    static bool attemptRecoveryFromError(const platform::Error& error, int optionIndex);

    // The error with "email" = yes, this attempter, and the options "OK" and "Email Support", every other
    // user-info entry kept.
    static platform::Error errorWithEmailSupportRecoveryAttempter(const platform::Error& error);

    // Asks how to send `body` and does it.
    static void startSendingErrorByEmail(const QString& body, QWidget* parent = nullptr);
    // Opens the mail program at once; where there is none or it fails, asks how to send, so that the user
    // always learns the address.
    static void composeOrAskHowToSend(const QString& subject, const QString& body, QWidget* parent = nullptr);

    // Runs the composer with the mailto: address and waits a moment for its verdict; false when it could not be
    // started or failed. One still running after that has started the mail program and is left to run.
    static bool composeWithMailApp(const QString& subject, const QString& body);
    // The program composeWithMailApp() runs with the address as its one argument ("xdg-email").
    static void setMailProgram(const QString& program);

private:
    static void askHowToSend(const QString& subject, const QString& body, QWidget* parent);
};
