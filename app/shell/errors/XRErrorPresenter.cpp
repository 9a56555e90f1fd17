#include "app/shell/errors/XRErrorPresenter.h"

#include "app/shell/defaults/XRConsents.h"
#include "app/shell/errors/XRErrorRules.h"
#include "platform/Log.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

namespace {

std::function<void(const platform::Error&)>& reporter()
{
    static std::function<void(const platform::Error&)> hook;
    return hook;
}

}  // namespace

void XRErrorPresenter::setErrorReporter(std::function<void(const platform::Error&)> hook)
{
    reporter() = std::move(hook);
}

void XRErrorPresenter::reportIfAllowed(const platform::Error& error)
{
    if (!reporter() || !shouldReportError(error))
        return;
    XRErrorReportConsent consent = consents::errorReportConsent();
    if (consent == XRErrorReportConsent::NotAsked) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Tessaro"),
                        QStringLiteral("Send error reports to help improve Tessaro?"), QMessageBox::NoButton);
        box.setInformativeText(QStringLiteral("When an error occurs, Tessaro can send its description and a "
                                              "description of this computer. You can change this in the preferences."));
        QPushButton* send = box.addButton(QStringLiteral("Send Reports"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Don\u2019t Send"), QMessageBox::RejectRole);
        box.exec();
        consent = box.clickedButton() == send ? XRErrorReportConsent::Allowed : XRErrorReportConsent::Declined;
        consents::setErrorReportConsent(consent);
    }
    if (consent == XRErrorReportConsent::Allowed)
        reporter()(error);
}

void XRErrorPresenter::reportErrorWithoutPresentation(const platform::Error& error)
{
    reportIfAllowed(error);
}

void XRErrorPresenter::presentError(const platform::Error& original, QWidget* window)
{
    const platform::Error error = errorForPresentation(original);
    QMessageBox box(window);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Tessaro"));
    box.setText(error.localizedDescription());
    box.setInformativeText(error.localizedRecoverySuggestion());
    if (window)
        box.setWindowModality(Qt::WindowModal);
    const QStringList options = error.userInfo().value(platform::NSLocalizedRecoveryOptionsErrorKey).toStringList();
    QList<QAbstractButton*> buttons;
    for (const QString& option : options)
        buttons += box.addButton(option, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::ActionRole);
    if (buttons.isEmpty())
        buttons += box.addButton(QMessageBox::Ok);
    box.exec();
    const int chosen = buttons.indexOf(box.clickedButton());
    if (chosen == 1 && error.userInfo().value(XREmailErrorKey).toBool()) {
        startSendingErrorByEmail(QStringLiteral("%1\n\n%2\n\n(%3 %4)")
                                     .arg(error.localizedDescription(), error.localizedRecoverySuggestion(),
                                          error.domain(), QString::number(error.code())));
    }
    // Reporting never holds up the alert: the user saw the error first.
    reportIfAllowed(original);
}

bool XRErrorPresenter::composeMail(const QString& subject, const QString& body)
{
    const QString url = supportMailURL(subject, body).toString(QUrl::FullyEncoded);
    if (QProcess::startDetached(QStringLiteral("xdg-email"), {url}))
        return true;
    MVLog(kMVLogLevelError, "Could not start xdg-email");
    return false;
}

void XRErrorPresenter::startSendingErrorByEmail(const QString& messageBody)
{
    for (;;) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Tessaro"), QStringLiteral("How should the email be sent?"),
                        QMessageBox::NoButton);
        box.setInformativeText(
            QStringLiteral("If you use web-based email, copy the email to the clipboard so you can send it manually."));
        QPushButton* mail = box.addButton(QStringLiteral("Use Mail App"), QMessageBox::AcceptRole);
        QPushButton* copy = box.addButton(QStringLiteral("Copy to Clipboard"), QMessageBox::ActionRole);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box.exec();
        if (box.clickedButton() == copy) {
            QApplication::clipboard()->setText(supportMailClipboardText(messageBody));
            return;
        }
        if (box.clickedButton() != mail)
            return;
        // A mail program that cannot be started gets the question again, so the clipboard stays a way out.
        if (composeMail(QStringLiteral("Tessaro Support"), messageBody))
            return;
    }
}
