#include "feedback/ui/MVErrorEmailSupportRecoveryAttempter.h"

#include "feedback/MVErrorEmailSupport.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <mutex>

namespace {

const QString kEmailKey = QStringLiteral("email");
// What the recovery-attempter entry holds: the attempter is this class, named so that errors can carry it.
const QString kAttempterName = QStringLiteral("MVErrorEmailSupportRecoveryAttempter");

std::mutex g_programMutex;
QString g_mailProgram = QStringLiteral("xdg-email");

QString mailProgram()
{
    std::lock_guard lock(g_programMutex);
    return g_mailProgram;
}

}  // namespace

QString MVErrorEmailSupportRecoveryAttempter::supportAddress()
{
    return platform::mainBundleInfoValue(QStringLiteral("MVSupportEmailAddress")).toString();
}

void MVErrorEmailSupportRecoveryAttempter::setMailProgram(const QString& program)
{
    std::lock_guard lock(g_programMutex);
    g_mailProgram = program;
}

platform::Error MVErrorEmailSupportRecoveryAttempter::errorWithEmailSupportRecoveryAttempter(const platform::Error& error)
{
    QVariantMap info = error.userInfo();
    info.insert(kEmailKey, true);
    info.insert(platform::NSRecoveryAttempterErrorKey, kAttempterName);
    info.insert(platform::NSLocalizedRecoveryOptionsErrorKey,
                QStringList{QStringLiteral("OK"), QStringLiteral("Email Support")});
    return platform::Error(error.domain(), error.code(), info);
}

bool MVErrorEmailSupportRecoveryAttempter::attemptRecoveryFromError(const platform::Error& error, int optionIndex)
{
    if (optionIndex == 1 && error.userInfo().value(kEmailKey).toBool())
        startSendingErrorByEmail(MVErrorEmailSupport::standardBodyForError(error));
    return false;
}

bool MVErrorEmailSupportRecoveryAttempter::composeWithMailApp(const QString& subject, const QString& body)
{
    const QString url = MVErrorEmailSupport::mailtoURL(supportAddress(), subject, body);
    auto* process = new QProcess;
    process->setProgram(mailProgram());
    process->setArguments({url});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    QObject::connect(process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    process->start();
    // Where the desktop hands the address on, the composer returns at once with its verdict; where it runs the
    // mail program itself, it lasts as long as that program does. A composer still running after a moment has
    // started the mail program: it is left to run, and the e-mail counts as on its way.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    if (process->state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (process->state() != QProcess::NotRunning) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return true;
    }
    const bool composed = process->error() != QProcess::FailedToStart && process->exitStatus() == QProcess::NormalExit
                          && process->exitCode() == 0;
    if (!composed)
        MVLog(kMVLogLevelError, "The mail program failed (%d)", process->exitCode());
    process->deleteLater();
    return composed;
}

void MVErrorEmailSupportRecoveryAttempter::startSendingErrorByEmail(const QString& body, QWidget* parent)
{
    askHowToSend(MVErrorEmailSupport::subject(), body, parent);
}

void MVErrorEmailSupportRecoveryAttempter::composeOrAskHowToSend(const QString& subject, const QString& body, QWidget* parent)
{
    if (!composeWithMailApp(subject, body))
        askHowToSend(subject, body, parent);
}

void MVErrorEmailSupportRecoveryAttempter::askHowToSend(const QString& subject, const QString& body, QWidget* parent)
{
    for (;;) {
        QMessageBox box(QMessageBox::Question, MVErrorEmailSupport::applicationName(),
                        QStringLiteral("How should the email be sent?"), QMessageBox::NoButton, parent);
        box.setObjectName(QStringLiteral("MVErrorEmailSupportAlert"));
        box.setInformativeText(
            QStringLiteral("If you use web-based email, copy the email to the clipboard so you can send it manually."));
        QPushButton* mail = box.addButton(QStringLiteral("Use Mail App"), QMessageBox::AcceptRole);
        QPushButton* copy = box.addButton(QStringLiteral("Copy to Clipboard"), QMessageBox::ActionRole);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(mail);
        box.exec();
        if (box.clickedButton() == copy) {
            QApplication::clipboard()->setText(MVErrorEmailSupport::clipboardText(supportAddress(), body));
            return;
        }
        if (box.clickedButton() != mail)
            return;
        if (composeWithMailApp(subject, body))
            return;
    }
}
