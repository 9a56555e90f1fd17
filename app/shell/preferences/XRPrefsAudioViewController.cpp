#include "app/shell/preferences/XRPrefsAudioViewController.h"

#include "app/media/loopback/XRSystemAudio.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

XRPrefsAudioViewController::XRPrefsAudioViewController(QWidget* parent) : XRPreferencesModule(parent)
{
    setObjectName(identifier());
}

void XRPrefsAudioViewController::viewDidLoad()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    auto* explanation = new QLabel(tr("Tessaro Loopback lets Tessaro record the sound your computer plays. It is an "
                                      "output device of the sound server, added to your own sound settings."), this);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    layout->addSpacing(8);

    auto* row = new QHBoxLayout;
    auto* name = new QLabel(tr("Tessaro Loopback:"), this);
    m_versionField = new QLabel(this);
    m_versionField->setObjectName(QStringLiteral("versionField"));
    m_installUninstallButton = new QPushButton(this);
    m_installUninstallButton->setObjectName(QStringLiteral("installUninstallButton"));
    m_updateButton = new QPushButton(tr("Update"), this);
    m_updateButton->setObjectName(QStringLiteral("updateButton"));
    row->addWidget(name);
    row->addWidget(m_versionField, 1);
    row->addWidget(m_updateButton);
    row->addWidget(m_installUninstallButton);
    layout->addLayout(row);
    m_restartLabel = new QLabel(tr("The sound server has not loaded Tessaro Loopback yet. It will after you log out "
                                   "and back in, or after installing it again."), this);
    m_restartLabel->setObjectName(QStringLiteral("restartLabel"));
    m_restartLabel->setWordWrap(true);
    layout->addWidget(m_restartLabel);
    m_errorField = new QLabel(this);
    m_errorField->setObjectName(QStringLiteral("errorField"));
    m_errorField->setWordWrap(true);
    m_errorField->hide();
    layout->addWidget(m_errorField);
    layout->addStretch();
    setMinimumWidth(520);
    setMinimumHeight(170);

    connect(m_installUninstallButton, &QPushButton::clicked, this, &XRPrefsAudioViewController::performMainAction);
    connect(m_updateButton, &QPushButton::clicked, this, &XRPrefsAudioViewController::updateAction);
    m_updateButton->hide();
    m_restartLabel->hide();
    // Until the sound server has answered.
    m_versionField->setText(tr("Checking\u2026"));
    m_installUninstallButton->hide();
}

void XRPrefsAudioViewController::willBeDisplayed()
{
    updateInterfaceInBackground();
    setUsingWatchTimer(true);
}

void XRPrefsAudioViewController::willBeHidden()
{
    setUsingWatchTimer(false);
}

void XRPrefsAudioViewController::setUsingWatchTimer(bool using_)
{
    if (using_) {
        if (m_watchTimer)
            return;
        m_watchTimer = new QTimer(this);
        m_watchTimer->setInterval(kWatchIntervalMs);
        connect(m_watchTimer, &QTimer::timeout, this, &XRPrefsAudioViewController::updateInterfaceInBackground);
        m_watchTimer->start();
        return;
    }
    delete m_watchTimer;
    m_watchTimer = nullptr;
}

XRPrefsAudioViewController::LoopbackState XRPrefsAudioViewController::readLoopbackState()
{
    LoopbackState state;
    const QString path = XRSystemAudio::installedLoopbackExtensionPath();
    state.installState = XRSystemAudio::isExtensionInstalled(path);
    state.version = XRSystemAudio::displayVersionOfExtensionAtPath(path);
    if (state.installState == XRSystemAudio::kInstalled) {
        state.needsRestart = XRSystemAudio::loopbackIsInstalledButNeedsRestarting();
        state.needsUpdate = XRSystemAudio::loopbackIsInstalledButNeedsUpdating();
    }
    return state;
}

void XRPrefsAudioViewController::updateInterface()
{
    showState(readLoopbackState());
}

void XRPrefsAudioViewController::updateInterfaceInBackground()
{
    if (m_reading)
        return;
    m_reading = true;
    QPointer<XRPrefsAudioViewController> self(this);
    QThreadPool::globalInstance()->start([self] {
        const LoopbackState state = readLoopbackState();
        QMetaObject::invokeMethod(qApp, [self, state] {
            if (!self)
                return;
            self->m_reading = false;
            self->showState(state);
        }, Qt::QueuedConnection);
    });
}

void XRPrefsAudioViewController::showState(const LoopbackState& loopback)
{
    loadViewIfNeeded();
    const XRSystemAudio::InstallState state = XRSystemAudio::InstallState(loopback.installState);
    const QString version = tr("Version %1 Installed").arg(loopback.version);
    m_installUninstallButton->show();
    switch (state) {
    case XRSystemAudio::kNotInstalled:
        m_installUninstallButton->setText(tr("Install"));
        m_mainAction = MainAction::Install;
        m_versionField->setText(tr("Not Installed"));
        m_updateButton->hide();
        m_restartLabel->hide();
        break;
    case XRSystemAudio::kInstalled:
        m_installUninstallButton->setText(tr("Uninstall"));
        m_mainAction = MainAction::Uninstall;
        m_versionField->setText(version);
        if (loopback.needsRestart) {
            m_updateButton->hide();
            m_restartLabel->show();
        } else {
            m_restartLabel->hide();
            m_updateButton->setVisible(loopback.needsUpdate);
        }
        break;
    default:
        // A damaged block is removed by the uninstaller; a fresh install can follow.
        m_installUninstallButton->setText(tr("Fix Install"));
        m_mainAction = MainAction::Uninstall;
        m_versionField->setText(version);
        m_restartLabel->hide();
        break;
    }
}

void XRPrefsAudioViewController::performMainAction()
{
    platform::Error error;
    const bool ok = m_mainAction == MainAction::Install ? XRSystemAudio::installLoopback(&error)
                                                        : XRSystemAudio::uninstallLoopback(&error);
    m_errorField->setVisible(!ok);
    m_errorField->setText(ok ? QString() : error.localizedDescription());
    updateInterface();
}

void XRPrefsAudioViewController::updateAction()
{
    if (!XRSystemAudio::loopbackIsInstalledButNeedsUpdating())
        return;
    platform::Error error;
    const bool ok = XRSystemAudio::installLoopback(&error);
    m_errorField->setVisible(!ok);
    m_errorField->setText(ok ? QString() : error.localizedDescription());
    updateInterface();
}
