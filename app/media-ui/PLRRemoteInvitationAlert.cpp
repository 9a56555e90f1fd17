#include "app/media-ui/PLRRemoteInvitationAlert.h"

#include "app/media/remote/XRRemoteController.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>

void PLRRemoteInvitationAlert::ask(const XRRemoteInvitationQuestion& question,
                                   std::function<void(XRRemoteInvitationAnswer)> answered)
{
    // One question at a time: a second one while the first is shown would nest a second modal loop.
    if (m_alert) {
        answered(XRRemoteInvitationAnswer::Ignore);
        return;
    }
    QMessageBox alert;
    m_alert = &alert;
    m_closedByLink = false;
    const QIcon icon = QIcon::fromTheme(QStringLiteral("TessaroRemoteIcon"), QIcon::fromTheme(QStringLiteral("phone")));
    if (!icon.isNull())
        alert.setIconPixmap(icon.pixmap(64, 64));
    else
        alert.setIcon(QMessageBox::Question);
    alert.setWindowTitle(QCoreApplication::translate("PLRRemoteInvitationAlert", "Tessaro Remote"));
    // The phone chose its own name: never let it read as markup.
    alert.setTextFormat(Qt::PlainText);
    alert.setText(question.message);
    if (!question.pairingCode.isEmpty()) {
        const QString code = question.pairingCode.left(3) + QLatin1Char(' ') + question.pairingCode.mid(3);
        alert.setInformativeText(QCoreApplication::translate("PLRRemoteInvitationAlert",
                                                             "Allow it only if the phone shows the code %1.")
                                     .arg(code));
    }
    QPushButton* ignore = alert.addButton(QCoreApplication::translate("PLRRemoteInvitationAlert", "Ignore"),
                                          QMessageBox::RejectRole);
    QPushButton* deny = alert.addButton(QCoreApplication::translate("PLRRemoteInvitationAlert", "Deny"),
                                        QMessageBox::DestructiveRole);
    QPushButton* always = alert.addButton(QCoreApplication::translate("PLRRemoteInvitationAlert", "Allow Always"),
                                          QMessageBox::AcceptRole);
    QPushButton* once = alert.addButton(QCoreApplication::translate("PLRRemoteInvitationAlert", "Allow Once"),
                                        QMessageBox::AcceptRole);
    alert.setDefaultButton(ignore);
    alert.setEscapeButton(ignore);
    alert.exec();

    XRRemoteInvitationAnswer answer = XRRemoteInvitationAnswer::Ignore;
    if (!m_closedByLink) {
        if (alert.clickedButton() == deny)
            answer = XRRemoteInvitationAnswer::Deny;
        else if (alert.clickedButton() == always)
            answer = XRRemoteInvitationAnswer::AllowAlways;
        else if (alert.clickedButton() == once)
            answer = XRRemoteInvitationAnswer::AllowOnce;
    }
    m_alert = nullptr;
    answered(answer);
}

void PLRRemoteInvitationAlert::close()
{
    if (!m_alert)
        return;
    m_closedByLink = true;
    m_alert->done(QMessageBox::Cancel);
}

void PLRRemoteInvitationAlert::install(XRRemoteController* link)
{
    if (!link)
        link = XRRemoteController::sharedInstance();
    link->setInvitationPrompt(std::make_shared<PLRRemoteInvitationAlert>());
}
