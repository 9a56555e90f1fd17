#include "app/shell/permissions/XRInputMonitoringPermissionAlert.h"

#include "app/capture/input/XRInputMonitor.h"
#include "platform/UserDefaultsStore.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {
std::function<bool()> g_trust;
}

void XRInputMonitoringPermissionAlert::setTrustSource(std::function<bool()> source)
{
    g_trust = std::move(source);
}

bool XRInputMonitoringPermissionAlert::isTrusted()
{
    return g_trust ? g_trust() : XRInputMonitor::hasPermissionToMonitorEvents();
}

bool XRInputMonitoringPermissionAlert::shouldDisplayAlert()
{
    if (isTrusted())
        return false;
    return platform::UserDefaultsStore::standard().boolForKey(kWarnKey);
}

std::unique_ptr<XRInputMonitoringPermissionAlert> XRInputMonitoringPermissionAlert::fullAlert()
{
    auto alert = std::make_unique<XRInputMonitoringPermissionAlert>();
    alert->setAllowSuppression(true);
    return alert;
}

std::unique_ptr<XRInputMonitoringPermissionAlert> XRInputMonitoringPermissionAlert::briefAlert()
{
    auto alert = fullAlert();
    alert->m_brief = true;
    return alert;
}

XRInputMonitoringPermissionAlert::XRInputMonitoringPermissionAlert() = default;

XRInputMonitoringPermissionAlert::~XRInputMonitoringPermissionAlert()
{
    delete m_alert;
}

void XRInputMonitoringPermissionAlert::setupPhaseOneAlert()
{
    m_phase = Phase::Question;
    m_alert->setIcon(QMessageBox::Question);
    m_alert->setText(QObject::tr("Do you want Tessaro to be able to display keyboard key presses?"));
    m_alert->setInformativeText(QObject::tr(
        "Key presses can be shown only in an X11 session: this session lets no program watch the keyboard. To "
        "show key presses, log in to an X11 session (often called \u201con Xorg\u201d on the login screen)."));
    m_firstButton->setText(QObject::tr("Skip"));
    m_suppression->setVisible(m_allowSuppression);
}

void XRInputMonitoringPermissionAlert::setupFinishedAlert()
{
    m_phase = Phase::Finished;
    m_alert->setIcon(QMessageBox::Information);
    m_alert->setText(QObject::tr("Tessaro can now record and display keyboard presses."));
    m_alert->setInformativeText(QObject::tr("Key presses will be shown in your recordings."));
    m_firstButton->setText(QObject::tr("Continue"));
    m_suppression->setVisible(false);
}

void XRInputMonitoringPermissionAlert::timerCheckIfStillNeeded()
{
    const bool shouldDisplay = !isTrusted();
    if (shouldDisplay == m_lastShouldDisplay)
        return;
    if (shouldDisplay)
        setupPhaseOneAlert();
    else
        setupFinishedAlert();
    m_lastShouldDisplay = shouldDisplay;
}

bool XRInputMonitoringPermissionAlert::runModal(std::function<void(XRInputMonitoringPermissionAlert&)> whileShown)
{
    m_alert = new QMessageBox;
    m_alert->setWindowTitle(QObject::tr("Tessaro"));
    m_firstButton = m_alert->addButton(QObject::tr("Skip"), QMessageBox::AcceptRole);
    m_suppression = new QCheckBox(QObject::tr("Do not ask again"));
    m_alert->setCheckBox(m_suppression);
    m_lastShouldDisplay = true;
    // A brief alert would start with the instructions, which this desktop has none of: both start alike.
    setupPhaseOneAlert();
    QTimer poll;
    poll.setInterval(kPollIntervalMs);
    QObject::connect(&poll, &QTimer::timeout, [this] { timerCheckIfStillNeeded(); });
    poll.start();
    if (whileShown)
        QTimer::singleShot(0, m_alert, [this, whileShown] { whileShown(*this); });
    m_alert->exec();
    poll.stop();
    // Ticked means "do not warn again".
    if (m_suppression && !m_suppression->isHidden())
        platform::UserDefaultsStore::standard().setValue(kWarnKey, !m_suppression->isChecked());
    delete m_alert;
    return true;
}
