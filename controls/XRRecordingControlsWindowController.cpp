#include "controls/XRRecordingControlsWindowController.h"

#include "app/media/devices/AudioSystem.h"
#include "appkit/MainApplicationWatch.h"
#include "controls/ControlsMenuModel.h"
#include "controls/XRRCAudioMeterView.h"
#include "controls/XRRCBackgroundView.h"
#include "controls/XRRCButtons.h"
#include "controls/XRRCTimerView.h"
#include "controls/XRRecordingControlsWindow.h"
#include "platform/DistributedNotificationCenter.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

constexpr double kReferenceDateSecondsSinceEpoch = 978307200.0;

double secondsSinceReferenceDate()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceDateSecondsSinceEpoch;
}

QIcon actionMenuIcon()
{
    QPixmap pixmap(QSize(40, 40));
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 200));
    for (int i = 0; i < 3; ++i)
        painter.drawEllipse(QRectF(3.5 + 5 * i, 8.5, 3, 3));
    return QIcon(pixmap);
}

}  // namespace

XRRecordingControlsWindowController::XRRecordingControlsWindowController(QObject* parent)
    : QObject(parent), m_clock(secondsSinceReferenceDate)
{
    m_poster = [](const QString& suffix, const QVariantMap& userInfo) {
        platform::DistributedNotificationCenter::defaultCenter().post(appkit::MainApplicationWatch::kBusName + suffix,
                                                                      userInfo);
    };
}

XRRecordingControlsWindowController::~XRRecordingControlsWindowController() = default;

XRRecordingControlsWindowController& XRRecordingControlsWindowController::sharedInstance()
{
    static auto* shared = new XRRecordingControlsWindowController;
    return *shared;
}

XRRecordingControlsWindow* XRRecordingControlsWindowController::window()
{
    if (!m_window)
        windowDidLoad();
    return m_window.get();
}

void XRRecordingControlsWindowController::windowDidLoad()
{
    m_window = std::make_unique<XRRecordingControlsWindow>();
    m_closeButton = new XRRCCloseButton;
    auto* content = new XRRecordingControlsWindowContentView(m_closeButton, m_window.get());
    auto* effect = new XRRCEffectView;
    auto* background = new XRRCBackgroundView;
    auto* windowLayout = new QHBoxLayout(m_window.get());
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->addWidget(content);
    auto* contentLayout = new QHBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(effect);
    auto* effectLayout = new QHBoxLayout(effect);
    effectLayout->setContentsMargins(0, 0, 0, 0);
    effectLayout->addWidget(background);

    m_startStopButton = new XRRCRecordButton;
    m_pauseResumeButton = new XRRCPauseResumeButton;
    m_timerView = new XRRCTimerView;
    m_systemAudioMeter = new XRRCAudioMeterView;
    m_microphoneAudioMeter = new XRRCAudioMeterView;
    m_actionMenu = new QToolButton;
    m_actionMenu->setFocusPolicy(Qt::NoFocus);
    m_actionMenu->setAutoRaise(true);
    m_actionMenu->setIcon(actionMenuIcon());
    m_actionMenu->setIconSize(QSize(20, 20));
    m_actionMenu->setPopupMode(QToolButton::InstantPopup);
    m_actionMenu->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"
                                               "QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(m_actionMenu);
    // A menu is a window of its own and does not take its parent's palette.
    menu->setPalette(darkPalette());
    m_actionMenu->setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
    for (XRRCAudioMeterView* meter : {m_systemAudioMeter, m_microphoneAudioMeter}) {
        QSizePolicy policy = meter->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        meter->setSizePolicy(policy);
    }

    auto* meters = new QVBoxLayout;
    meters->setSpacing(4);
    meters->addStretch();
    meters->addWidget(m_systemAudioMeter);
    meters->addWidget(m_microphoneAudioMeter);
    meters->addStretch();
    auto* row = new QHBoxLayout(background);
    row->setContentsMargins(10, 6, 6, 6);
    row->setSpacing(6);
    row->addWidget(m_startStopButton);
    row->addWidget(m_pauseResumeButton);
    row->addWidget(m_timerView);
    row->addSpacing(4);
    row->addLayout(meters);
    row->addWidget(m_actionMenu);

    m_closeButton->setParent(content);
    m_closeButton->move(2, 2);
    m_closeButton->raise();
    m_closeButton->setAlpha(0.0);

    connect(m_startStopButton, &QAbstractButton::clicked, this, &XRRecordingControlsWindowController::startStop);
    connect(m_pauseResumeButton, &QAbstractButton::clicked, this, &XRRecordingControlsWindowController::pauseResume);
    connect(m_closeButton, &QAbstractButton::clicked, this, &XRRecordingControlsWindowController::hideControls);

    m_window->adjustSize();
    m_window->setFixedSize(m_window->sizeHint());

    setRecordingStatus(XRRecordingStatus::idle());
}

void XRRecordingControlsWindowController::showWindow()
{
    window()->showFloating();
}

void XRRecordingControlsWindowController::setRecordingStatus(const XRRecordingStatus& status)
{
    window();
    const std::int64_t previousState = m_hasStatus ? m_recordingStatus.recordingState() : 0;
    m_recordingStatus = status;
    m_hasStatus = true;
    const double now = m_clock();
    bool refresh = false;
    if (now - m_timeOfLastUpdate > 1.0) {
        m_timeOfLastUpdate = now;
        refresh = true;
    } else {
        refresh = status.recordingState() != previousState;
    }
    if (refresh) {
        m_startStopButton->setRecordingState(status.recordingState());
        m_pauseResumeButton->setRecordingState(status.recordingState());
    }
    m_timerView->setRecordingTime(status.recordingTime());
    m_systemAudioMeter->setIsRecordingAudio(status.isRecordingSystemAudio());
    m_systemAudioMeter->setAudioDecibels(status.systemAudioDecibels());
    m_microphoneAudioMeter->setIsRecordingAudio(status.isRecordingMicrophoneAudio());
    m_microphoneAudioMeter->setAudioDecibels(status.microphoneAudioDecibels());
    m_systemAudioMeter->setVisible(status.isRecordingSystemAudio());
    m_microphoneAudioMeter->setVisible(status.isRecordingMicrophoneAudio());
}

void XRRecordingControlsWindowController::post(const QString& suffix, const QVariantMap& userInfo)
{
    if (m_poster)
        m_poster(suffix, userInfo);
}

void XRRecordingControlsWindowController::startStop()
{
    const std::int64_t state = m_recordingStatus.recordingState();
    if (state == 0)
        post(QStringLiteral(".controls.start"));
    else if (state >= 1 && state <= 4)
        post(QStringLiteral(".controls.stop"));
}

void XRRecordingControlsWindowController::pauseResume()
{
    const std::int64_t state = m_recordingStatus.recordingState();
    if (state == 2 || state == 3)
        post(QStringLiteral(".controls.pause"));
    else if (state == 4)
        post(QStringLiteral(".controls.resume"));
}

void XRRecordingControlsWindowController::hideControls()
{
    if (m_window)
        m_window->hide();
}

void XRRecordingControlsWindowController::volumeSlider(float volume)
{
    post(QStringLiteral(".changeSystemAudioMonitorVolume"), {{QStringLiteral("volume"), QVariant::fromValue(volume)}});
}

void XRRecordingControlsWindowController::changeMonitorOutputDevice(const QString& deviceUID)
{
    post(QStringLiteral(".changeSystemAudioMonitorDevice"), {{QStringLiteral("deviceUID"), deviceUID}});
}

void XRRecordingControlsWindowController::showScreenMarkup()
{
    post(QStringLiteral(".showScreenMarkup"));
}

void XRRecordingControlsWindowController::showCameraPreview()
{
    post(QStringLiteral(".showCameraPreview"));
}

void XRRecordingControlsWindowController::menuNeedsUpdate(QMenu* menu)
{
    using Kind = controls::ControlsMenuEntry::Kind;
    const std::int64_t state = m_recordingStatus.recordingState();
    const QString monitoredUID = m_recordingStatus.systemAudioMonitorDeviceUID();
    std::optional<controls::MonitorDeviceInfo> monitored;
    std::vector<controls::OutputDeviceInfo> outputs;
    if (state == 3 && !monitoredUID.isEmpty()) {
        if (const auto device = AudioSystem::system().audioDeviceWithUID(monitoredUID)) {
            monitored = controls::MonitorDeviceInfo{device->name(), device->virtualMasterVolume(false)};
            if (const auto devices = AudioSystem::system().outputDevices())
                for (const auto& output : *devices)
                    if (output && output->canBeDefaultOutput())
                        outputs.push_back({output->UID(), output->name()});
        }
    }
    menu->clear();
    for (const controls::ControlsMenuEntry& entry :
         controls::controlsMenuEntries(state, m_recordingStatus.isRecordingCamera(), monitoredUID, monitored, outputs)) {
        switch (entry.kind) {
        case Kind::Separator:
            // QMenu folds runs of separators by default; the two in a row after the camera item are wanted.
            menu->setSeparatorsCollapsible(false);
            menu->addSeparator();
            break;
        case Kind::ShowScreenMarkup:
            menu->addAction(entry.title, this, &XRRecordingControlsWindowController::showScreenMarkup);
            break;
        case Kind::ShowCameraPreview:
            menu->addAction(entry.title, this, &XRRecordingControlsWindowController::showCameraPreview)
                ->setEnabled(entry.enabled);
            break;
        case Kind::VolumeTitle:
        case Kind::OutputTitle:
            menu->addAction(entry.title)->setEnabled(false);
            break;
        case Kind::VolumeSlider: {
            auto* action = new QWidgetAction(menu);
            action->setText(entry.title);
            auto* holder = new QWidget;
            holder->setFixedSize(200, 28);
            auto* slider = new QSlider(Qt::Horizontal, holder);
            slider->setObjectName(QStringLiteral("volumeSlider"));
            slider->setGeometry(20, 4, 180, 20);
            slider->setRange(0, 1000);
            slider->setValue(int(std::lround(std::clamp(entry.volume, 0.0f, 1.0f) * 1000)));
            slider->setTracking(true);
            // Reached by the menu's arrow keys too: the menu focuses the action's widget, which hands it on.
            slider->setFocusPolicy(Qt::StrongFocus);
            holder->setFocusProxy(slider);
            connect(slider, &QSlider::valueChanged, this, [this](int value) { volumeSlider(float(value) / 1000.0f); });
            action->setDefaultWidget(holder);
            menu->addAction(action);
            break;
        }
        case Kind::Device: {
            QAction* action = menu->addAction(entry.title);
            action->setCheckable(true);
            action->setChecked(entry.checked);
            action->setData(entry.deviceUID);
            connect(action, &QAction::triggered, this, [this, uid = entry.deviceUID] { changeMonitorOutputDevice(uid); });
            break;
        }
        }
    }
}
