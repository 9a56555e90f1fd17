#include "app/shell/errors/XRErrorPresenter.h"

#include "app/shell/defaults/XRConsents.h"
#include "app/shell/errors/XRErrorRules.h"
#include "feedback/MVErrorEmailSupport.h"
#include "feedback/ui/MVErrorEmailSupportRecoveryAttempter.h"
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

std::function<QString(const platform::Error&)>& reportText()
{
    static std::function<QString(const platform::Error&)> hook;
    return hook;
}

}  // namespace

void XRErrorPresenter::setErrorReportText(std::function<QString(const platform::Error&)> text)
{
    reportText() = std::move(text);
}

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
        // The user sees what would leave before answering.
        if (reportText())
            box.setDetailedText(reportText()(error));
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
    if (chosen == 1 && error.userInfo().value(XREmailErrorKey).toBool())
        startSendingErrorByEmail(MVErrorEmailSupport::standardBodyForError(original));
    // Reporting never holds up the alert: the user saw the error first.
    reportIfAllowed(original);
}

void XRErrorPresenter::composeMail(const QString& subject, const QString& body)
{
    MVErrorEmailSupportRecoveryAttempter::composeOrAskHowToSend(subject, body);
}

void XRErrorPresenter::startSendingErrorByEmail(const QString& messageBody)
{
    MVErrorEmailSupportRecoveryAttempter::startSendingErrorByEmail(messageBody);
}
