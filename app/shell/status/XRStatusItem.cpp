#include "app/shell/status/XRStatusItem.h"

#include "app/capture/session/XRRecordingController.h"
#include "app/media/devices/AudioSystem.h"
#include "app/media/devices/AudioSystemDevice.h"
#include "app/capture/session/XRRecordingSession.h"
#include "app/shell/XRController.h"
#include "app/shell/status/XRAuxiliaryApplications.h"
#include "app/shell/status/XRStatusAudioPopup.h"
#include "app/shell/support/XRShellStrings.h"
#include "app/store/options/MVShortcut.h"
#include "platform/Bundle.h"
#include "platform/KeyedArchiver.h"
#include "platform/Log.h"

#include <QApplication>
#include <QDateTime>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

namespace {

QString channelName(const char* suffix)
{
    return platform::kApplicationBundleIdentifier + QLatin1String(suffix);
}

QString shortcutText(const QString& key)
{
    const auto shortcut = MVShortcut::shortcutFromDictionary(platform::UserDefaultsStore::standard().valueForKey(key).toMap());
    return shortcut ? shortcut->desktopDisplayString() : QString();
}

XRStatusItem* gShared = nullptr;

}  // namespace

XRStatusItem::Services::Services()
    : isRecording([] { return XRRecordingController::sharedInstance().isRecording(); }),
      isPaused([] { return XRRecordingController::sharedInstance().isPaused(); }),
      isAwaitingDelayedStart([] { return XRRecordingController::sharedInstance().isAwaitingDelayedRecordingStart(); }),
      isPreparingToRecord([] { return XRRecordingController::sharedInstance().isPreparingToRecord(); }),
      isCameraRecording([] { return false; }),
      stopRecording([] { XRRecordingController::sharedInstance().stopRecording(); }),
      pauseRecording([] { XRRecordingController::sharedInstance().pauseRecording(); }),
      resumeRecording([] { XRRecordingController::sharedInstance().resumeRecording(); }),
      showPreferences([] { if (XRController* controller = XRController::sharedInstance()) controller->showPreferences(); }),
      showAbout([] { if (XRController* controller = XRController::sharedInstance()) controller->showAbout(); }),
      nowSeconds([] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }),
      changeMonitorDevice([](const QString& uid) {
          const auto session = XRRecordingController::sharedInstance().currentSession();
          if (session && session->audioRecorder())
              session->audioRecorder()->changeSystemAudioMonitorDeviceUID(uid);
      }),
      recordedScreenAndArea([] {
          const auto session = XRRecordingController::sharedInstance().currentSession();
          const std::shared_ptr<XRSessionOptions> options = session ? session->screenOptions() : nullptr;
          return options ? std::pair(options->screenFrame(), options->globalCaptureRect()) : std::pair(QRectF(), QRectF());
      })
{
}

XRStatusItem& XRStatusItem::sharedStatusItem()
{
    if (!gShared)
        gShared = new XRStatusItem(Services());
    return *gShared;
}

XRStatusItem::XRStatusItem(Services services, bool launchAuxiliaries) : m_services(std::move(services))
{
    if (!gShared)
        gShared = this;
    m_showToken = platform::UserDefaultsStore::standard().addObserverForKey(
        QStringLiteral("showStatusItem"), [this](const QString&, const QVariant& value) {
            const bool show = platform::UserDefaultsStore::boolValue(value);
            QMetaObject::invokeMethod(this, [this, show] { show ? showStatusItem() : hideStatusItem(); }, Qt::QueuedConnection);
        });
    m_status = XRRecordingStatus::idle();
    observeChannel();
    if (platform::UserDefaultsStore::standard().boolForKey(QStringLiteral("showStatusItem")))
        showStatusItem();
    if (launchAuxiliaries) {
        XRAuxiliaryApplications::shared().launchRecordingControls();
        QString error;
        if (!XRAuxiliaryApplications::shared().launchScreenMarkup(&error))
            MVLog(kMVLogLevelError, "Failed to launch screen markup: %s", qUtf8Printable(error));
    }
}

XRStatusItem::~XRStatusItem()
{
    platform::UserDefaultsStore::standard().removeObserver(m_showToken);
    for (const auto& token : m_tokens)
        platform::DistributedNotificationCenter::defaultCenter().removeObserver(token);
    hideStatusItem();
    delete m_menu;
    delete m_audioPopup;
    if (gShared == this)
        gShared = nullptr;
}

bool XRStatusItem::isSystemTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void XRStatusItem::observeChannel()
{
    platform::DistributedNotificationCenter& center = platform::DistributedNotificationCenter::defaultCenter();
    auto trusted = [](const platform::DistributedNotification& n) {
        if (XRAuxiliaryApplications::shared().isTrustedSender(n.senderPid))
            return true;
        MVLog(kMVLogLevelWarning, "Ignored %s from process %lld, which Tessaro did not start", qUtf8Printable(n.name),
              static_cast<long long>(n.senderPid));
        return false;
    };
    auto on = [&](const char* suffix, std::function<void(const platform::DistributedNotification&)> act) {
        m_tokens.push_back(center.addObserver(channelName(suffix), QString(), [trusted, act](const platform::DistributedNotification& n) {
            if (trusted(n))
                act(n);
        }));
    };
    on(".changeSystemAudioMonitorVolume", [this](const auto& n) {
        // A message without a volume reads as 0, as the controls have always sent it.
        changeMonitorOutputVolume(n.userInfo.value(QStringLiteral("volume")).toFloat());
    });
    on(".changeSystemAudioMonitorDevice",
       [this](const auto& n) { changeMonitorOutputDevice(n.userInfo.value(QStringLiteral("deviceUID")).toString()); });
    on(".showCameraPreview", [this](const auto&) { showCameraPreview(); });
    on(".showScreenMarkup", [this](const auto&) { showScreenMarkupAndEnter(false); });
    on(".enterScreenMarkup", [this](const auto&) { showScreenMarkupAndEnter(true); });
    on(".exitScreenMarkup", [](const auto&) {});
}

QIcon XRStatusItem::statusImage(statustexts::Icon icon)
{
    QIcon result;
    for (const int side : {22, 44}) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(side / 22.0, side / 22.0);
        const QColor ink = icon == statustexts::Icon::Recording ? QColor(0xe0, 0x2b, 0x2b)
                           : icon == statustexts::Icon::Delayed ? QColor(0xe8, 0x9a, 0x1c)
                                                                : QColor(0x9a, 0x9a, 0x9e);
        // A lens ring, filled while recording, with a clock hand while waiting.
        painter.setPen(QPen(ink, 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(3, 3, 16, 16));
        if (icon == statustexts::Icon::Recording) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ink);
            painter.drawEllipse(QRectF(7, 7, 8, 8));
        } else if (icon == statustexts::Icon::Delayed) {
            painter.drawLine(QPointF(11, 11), QPointF(11, 6.5));
            painter.drawLine(QPointF(11, 11), QPointF(14.5, 11));
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ink);
            painter.drawEllipse(QRectF(8.5, 8.5, 5, 5));
        }
        painter.end();
        result.addPixmap(QPixmap::fromImage(image));
    }
    return result;
}

void XRStatusItem::showStatusItem()
{
    if (m_tray)
        return;
    if (!QSystemTrayIcon::isSystemTrayAvailable() && !m_saidNoTray) {
        // The window, the hot keys and the links still stop a recording.
        m_saidNoTray = true;
        MVLog(kMVLogLevelWarning, "This desktop shows no status items; the window, the hot keys and tessaro: links "
                                  "still start and stop recordings");
    }
    m_tray = new QSystemTrayIcon(this);
    m_tray->setIcon(statusImage(statustexts::Icon::Normal));
    m_shownIcon = statustexts::Icon::Normal;
    rebuildMenu();
    m_tray->setContextMenu(m_menu);
    m_tray->setToolTip(toolTip());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            activateTessaro();
    });
    m_tray->show();
}

void XRStatusItem::hideStatusItem()
{
    if (!m_tray)
        return;
    m_tray->hide();
    delete m_tray;
    m_tray = nullptr;
}

QString XRStatusItem::toolTip() const
{
    return m_title.isEmpty() ? QStringLiteral("Tessaro") : QStringLiteral("Tessaro \u2014 %1").arg(m_title);
}

void XRStatusItem::setRecordingStatus(const XRRecordingStatus& status)
{
    const std::int64_t previous = m_status.recordingState();
    m_status = status;
    if (!m_throttle.shouldRefresh(previous, status.recordingState(), m_services.nowSeconds()))
        return;
    refreshIconAndTitle();
    if (previous != status.recordingState())
        rebuildMenu();
}

void XRStatusItem::refreshIconAndTitle()
{
    const statustexts::Icon icon = statustexts::iconForState(m_status.recordingState());
    if (icon == statustexts::Icon::Unchanged)
        return;
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard();
    m_shownIcon = icon;
    m_title = statustexts::statusTitle(m_status.recordingState(), m_status.recordingTime(), m_status.recordingFileSize(),
                                       defaults.boolForKey(QStringLiteral("showRecordingDurationInMenubar")),
                                       defaults.boolForKey(QStringLiteral("showRecordingSizeInMenubar")));
    if (m_tray) {
        m_tray->setIcon(statusImage(icon));
        m_tray->setToolTip(toolTip());
    }
}

QMenu* XRStatusItem::menu()
{
    rebuildMenu();
    return m_menu;
}

void XRStatusItem::rebuildMenu()
{
    if (!m_menu) {
        m_menu = new QMenu;
        m_menu->setTitle(QStringLiteral("Tessaro Global Menu"));
        connect(m_menu, &QMenu::aboutToShow, this, [this] { rebuildMenu(); });
    }
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard();
    statustexts::MenuState state;
    state.recording = m_services.isRecording();
    state.paused = m_services.isPaused();
    state.awaitingDelayedStart = m_services.isAwaitingDelayedStart();
    state.recordingTime = m_status.recordingTime();
    state.fileSize = m_status.recordingFileSize();
    state.showDurationInMenuBar = defaults.boolForKey(QStringLiteral("showRecordingDurationInMenubar"));
    state.showSizeInMenuBar = defaults.boolForKey(QStringLiteral("showRecordingSizeInMenubar"));
    state.showInDock = defaults.boolForKey(QStringLiteral("showInDock"));
    state.cameraRecording = m_services.isCameraRecording();
    state.activationShortcut = shortcutText(QStringLiteral("activationShortcut"));
    state.pauseShortcut = shortcutText(QStringLiteral("pauseResumeShortcut"));

    m_menu->clear();
    std::function<void(QMenu*, const QList<statustexts::MenuEntry>&)> fill = [&](QMenu* menu, const QList<statustexts::MenuEntry>& entries) {
        for (const statustexts::MenuEntry& entry : entries) {
            if (entry.kind == statustexts::MenuEntry::Kind::Separator) {
                menu->addSeparator();
            } else if (entry.kind == statustexts::MenuEntry::Kind::Submenu) {
                fill(menu->addMenu(entry.title), entry.children);
            } else {
                QString title = entry.title;
                if (!entry.shortcut.isEmpty())
                    title += QLatin1Char('\t') + entry.shortcut;
                QAction* action = menu->addAction(QString(entry.indent * 4, QLatin1Char(' ')) + title);
                action->setEnabled(!entry.action.isEmpty());
                action->setCheckable(entry.checkable);
                action->setChecked(entry.checked);
                action->setData(entry.action);
                const QByteArray name = entry.action;
                connect(action, &QAction::triggered, this, [this, name] { performAction(name); });
            }
        }
    };
    fill(m_menu, statustexts::menuEntries(state));
}

void XRStatusItem::performAction(const QByteArray& action)
{
    // Queued: a menu's action runs after the menu has closed, so a modal window it opens gets the keyboard.
    QMetaObject::invokeMethod(this, [this, action] {
        if (action == "activateTessaro") activateTessaro();
        else if (action == "stopRecording") stopRecording();
        else if (action == "pauseResumeRecording") pauseResumeRecording();
        else if (action == "showRecordingControls") showRecordingControls();
        else if (action == "showScreenMarkup") showScreenMarkup();
        else if (action == "showCameraPreview") showCameraPreview();
        else if (action == "showAudioPopup") showAudioPopup();
        else if (action == "toggleShowDuration") toggleShowDuration();
        else if (action == "toggleShowFileSize") toggleShowFileSize();
        else if (action == "displayPreferences") displayPreferences();
        else if (action == "showAbout" && m_services.showAbout) m_services.showAbout();
        else if (action == "terminate" && m_services.quit) m_services.quit();
    }, Qt::QueuedConnection);
}

void XRStatusItem::activateTessaro()
{
    if (m_services.isRecording()) {
        m_services.stopRecording();
        return;
    }
    if (m_services.showMainWindow)
        m_services.showMainWindow();
}

void XRStatusItem::stopRecording()
{
    m_services.stopRecording();
}

void XRStatusItem::pauseResumeRecording()
{
    if (m_services.isPaused())
        m_services.resumeRecording();
    else
        m_services.pauseRecording();
}

void XRStatusItem::displayPreferences()
{
    if (m_services.showMainWindow)
        m_services.showMainWindow();
    if (m_services.showPreferences)
        m_services.showPreferences();
}

void XRStatusItem::toggleShowDuration()
{
    auto& defaults = platform::UserDefaultsStore::standard();
    defaults.setValue(QStringLiteral("showRecordingDurationInMenubar"), !defaults.boolForKey(QStringLiteral("showRecordingDurationInMenubar")));
}

void XRStatusItem::toggleShowFileSize()
{
    auto& defaults = platform::UserDefaultsStore::standard();
    defaults.setValue(QStringLiteral("showRecordingSizeInMenubar"), !defaults.boolForKey(QStringLiteral("showRecordingSizeInMenubar")));
}

void XRStatusItem::showScreenMarkup()
{
    showScreenMarkupAndEnter(false);
}

void XRStatusItem::showCameraPreview()
{
    if (m_services.showCameraPreview)
        m_services.showCameraPreview();
}

void XRStatusItem::showAudioPopup()
{
    if (!m_audioPopup) {
        m_audioPopup = new XRStatusAudioPopup(
            [] {
                XRStatusAudioPopup::Levels levels;
                XRRecordingController& controller = XRRecordingController::sharedInstance();
                const auto session = controller.isRecording() ? controller.currentSession() : nullptr;
                if (XRSessionAudioRecorder* recorder = session ? session->audioRecorder() : nullptr) {
                    levels.systemAudio = recorder->isRecordingSystemAudio();
                    levels.microphone = recorder->isRecordingMicrophoneAudio();
                    levels.systemAudioDecibels = recorder->systemAudioAverageDecibelsAcrossChannels();
                    levels.microphoneDecibels = recorder->microphoneAverageDecibelsAcrossChannels();
                }
                return levels;
            },
            [this]() -> std::pair<QString, float> {
                const auto device = m_monitorDevice.isEmpty() ? nullptr : AudioSystem::system().audioDeviceWithUID(m_monitorDevice);
                return device ? std::pair<QString, float>{device->name(), device->virtualMasterVolume(false)}
                              : std::pair<QString, float>{QString(), -1.0f};
            },
            [this](float volume) { changeMonitorOutputVolume(volume); });
    }
    m_audioPopup->adjustSize();
    m_audioPopup->show();
    m_audioPopup->raise();
}

void XRStatusItem::showRecordingControls()
{
    XRAuxiliaryApplications::shared().launchRecordingControls();
    QVariantMap info;
    if (m_services.isPreparingToRecord()) {
        const auto [screen, area] = m_services.recordedScreenAndArea ? m_services.recordedScreenAndArea()
                                                                     : std::pair(QRectF(), QRectF());
        info.insert(QStringLiteral("screenFrame"), platform::KeyedArchiver::stringFromRect(screen));
        info.insert(QStringLiteral("globalCaptureRect"), platform::KeyedArchiver::stringFromRect(area));
        info.insert(QStringLiteral("recordingStatus"), m_status.dictionary());
    }
    platform::DistributedNotificationCenter::defaultCenter().post(channelName(".controls.show"), info);
}

void XRStatusItem::hideRecordingControls()
{
    platform::DistributedNotificationCenter::defaultCenter().post(channelName(".controls.hide"));
}

void XRStatusItem::showScreenMarkupAndEnter(bool enter)
{
    QVariantMap info{{QStringLiteral("screenPoint"), platform::KeyedArchiver::stringFromPoint(QPointF())}};
    if (enter)
        info.insert(QStringLiteral("enterMode"), QStringLiteral("YES"));
    platform::DistributedNotificationCenter::defaultCenter().post(channelName(".awakeScreenMarkup"), info);
}

void XRStatusItem::changeMonitorOutputVolume(float volume)
{
    if (m_monitorDevice.isEmpty())
        return;
    if (const auto device = AudioSystem::system().audioDeviceWithUID(m_monitorDevice))
        device->setVirtualMasterVolume(volume, false);
}

void XRStatusItem::changeMonitorOutputDevice(const QString& uid)
{
    // Only a monitored recording has an output to move, and only to a device that exists.
    if (m_monitorDevice.isEmpty() || uid.isEmpty() || uid == m_monitorDevice || !m_services.changeMonitorDevice)
        return;
    // The audio recorder moves the monitoring; the next status post reports the new device back.
    m_services.changeMonitorDevice(uid);
}
