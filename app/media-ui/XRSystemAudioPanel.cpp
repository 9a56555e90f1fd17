#include "app/media-ui/XRSystemAudioPanel.h"

#include "app/media/loopback/XRSystemAudio.h"
#include "appkit/MVSimpleColoredView.h"
#include "foundation/AppearanceAdditions.h"
#include "platform/Log.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

XRSystemAudioPanel* XRSystemAudioPanel::systemAudioPanel(QWidget* parent)
{
    return new XRSystemAudioPanel(parent);
}

XRSystemAudioPanel::XRSystemAudioPanel(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("System Audio"));
    auto* layout = new QVBoxLayout(this);
    m_boxView = new appkit::MVSimpleColoredView(this);
    m_boxView->setDrawsBackground(true);
    m_boxView->setDrawsBorder(true);
    m_boxView->setBorderSides(15);
    if (appkit::mv_isDark(palette())) {
        m_boxView->setBackgroundColor(QColor::fromRgbF(1, 1, 1, 0.1f));
        m_boxView->setBorderColor(Qt::black);
    } else {
        m_boxView->setBackgroundColor(Qt::white);
        m_boxView->setBorderColor(Qt::lightGray);
    }
    auto* form = new QFormLayout(m_boxView);
    m_extensionInstalledField = new QLabel(m_boxView);
    m_extensionVersionField = new QLabel(m_boxView);
    form->addRow(tr("Installed:"), m_extensionInstalledField);
    form->addRow(tr("Version:"), m_extensionVersionField);
    m_extensionButton = new QPushButton(m_boxView);
    form->addRow(QString(), m_extensionButton);
    layout->addWidget(m_boxView);
    auto* buttons = new QHBoxLayout();
    m_restartButton = new QPushButton(tr("Restart"), this);
    m_okButton = new QPushButton(tr("OK"), this);
    m_okButton->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(m_restartButton);
    buttons->addWidget(m_okButton);
    layout->addLayout(buttons);
    // Room for the longest state ("Log Out and Back In to Finish Installing") and the title.
    setMinimumWidth(fontMetrics().horizontalAdvance(tr("Log Out and Back In to Finish Installing")) + 160);
    connect(m_okButton, &QPushButton::clicked, this, [this] { ok(); });
    connect(m_restartButton, &QPushButton::clicked, this, [this] { restart(); });
    connect(m_extensionButton, &QPushButton::clicked, this, [this] { extensionAction(); });
    m_watchTimer = new QTimer(this);
    m_watchTimer->setInterval(1000);
    connect(m_watchTimer, &QTimer::timeout, this, [this] { updateInterface(); });
}

void XRSystemAudioPanel::updateInterface()
{
    const QString path = XRSystemAudio::installedLoopbackExtensionPath();
    const XRSystemAudio::InstallState state = XRSystemAudio::isExtensionInstalled(path);
    const QString display = XRSystemAudio::displayVersionOfExtensionAtPath(path);
    switch (state) {
    case XRSystemAudio::kNotInstalled:
        m_extensionInstalledField->setText(tr("No"));
        m_extensionVersionField->setText(XRSystemAudio::includedLoopbackVersion());
        m_extensionButton->setText(tr("Install"));
        m_extensionAction = kInstall;
        break;
    case XRSystemAudio::kInstalled: {
        // The configuration is read at login: load the sink now rather than ask for a new session.
        bool present = XRSystemAudio::hasAnExtensionAvailable();
        if (!present) {
            platform::Error error;
            present = XRSystemAudio::loadLoopbackSink(&error);
        }
        m_extensionVersionField->setText(display);
        if (!present) {
            m_extensionInstalledField->setText(tr("Log Out and Back In to Finish Installing"));
            m_extensionButton->setText(tr("Uninstall"));
            m_extensionAction = kUninstall;
        } else if (XRSystemAudio::loopbackIsInstalledButNeedsUpdating()) {
            m_extensionInstalledField->setText(tr("Yes"));
            m_extensionButton->setText(tr("Update"));
            m_extensionAction = kUpdate;
        } else {
            m_extensionInstalledField->setText(tr("Yes"));
            m_extensionButton->setText(tr("Uninstall"));
            m_extensionAction = kUninstall;
        }
        break;
    }
    case XRSystemAudio::kDamaged:
        m_extensionInstalledField->setText(tr("No"));
        m_extensionVersionField->setText(display);
        m_extensionButton->setText(tr("Fix Install"));
        m_extensionAction = kFix;
        break;
    }
    m_boxView->update();
}

void XRSystemAudioPanel::setUsingWatchTimer(bool on)
{
    if (on)
        m_watchTimer->start();
    else
        m_watchTimer->stop();
}

int XRSystemAudioPanel::runModal()
{
    updateInterface();
    setUsingWatchTimer(true);
    return exec();
}

void XRSystemAudioPanel::beginSheetModalForWindow(std::function<void(int code)> handler)
{
    setAttribute(Qt::WA_DeleteOnClose);
    connect(this, &QDialog::finished, this, [handler = std::move(handler)](int code) {
        if (handler)
            handler(code);
    });
    updateInterface();
    setUsingWatchTimer(true);
    open();
}

void XRSystemAudioPanel::extensionAction()
{
    platform::Error error;
    switch (m_extensionAction) {
    case kInstall:
    case kUpdate:
        finish(kOK);
        if (!XRSystemAudio::installLoopback(&error)) {
            QApplication::beep();
            MVLog(kMVLogLevelError, "-[XRSystemAudio launchLoopbackInstaller] could not open file. %s",
                  qPrintable(error.description()));
        }
        break;
    case kUninstall:
    case kFix:
        finish(kOK);
        if (!XRSystemAudio::uninstallLoopback(&error)) {
            QApplication::beep();
            MVLog(kMVLogLevelError, "-[XRSystemAudio launchLoopbackUninstaller] could not open file. %s",
                  qPrintable(error.description()));
        }
        break;
    default:
        updateInterface();
        raise();
        activateWindow();
        break;
    }
}

void XRSystemAudioPanel::finish(int code)
{
    setUsingWatchTimer(false);
    done(code);
    hide();
}

void XRSystemAudioPanel::ok()
{
    finish(kOK);
}

void XRSystemAudioPanel::restart()
{
    finish(kRestart);
}
