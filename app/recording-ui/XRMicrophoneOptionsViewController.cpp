#include "app/recording-ui/XRMicrophoneOptionsViewController.h"

#include "app/media/devices/AudioSystem.h"
#include "app/recording-ui/XRLevelMeterView.h"
#include "platform/Assert.h"
#include "platform/UserDefaultsStore.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

platform::UserDefaultsStore& defaults() { return platform::UserDefaultsStore::standard(); }

// The stored map as two channel numbers, when it holds two numbers from 1 up.
bool storedMap(const QString& uid, int* left, int* right)
{
    const QVariantList map = XRGetChannelMapForAudioDevice(uid);
    if (map.size() != 2)
        return false;
    *left = int(platform::UserDefaultsStore::integerValue(map.at(0)));
    *right = int(platform::UserDefaultsStore::integerValue(map.at(1)));
    return *left >= 1 && *right >= 1;
}

}  // namespace

XRMicrophoneOptionsViewController& XRMicrophoneOptionsViewController::shared()
{
    static XRMicrophoneOptionsViewController* controller = new XRMicrophoneOptionsViewController;
    return *controller;
}

XRMicrophoneOptionsViewController::~XRMicrophoneOptionsViewController() = default;

QWidget* XRMicrophoneOptionsViewController::view()
{
    if (!m_view)
        loadView();
    return m_view;
}

void XRMicrophoneOptionsViewController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("microphoneOptions"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("Input Channels"), view);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* form = new QFormLayout;
    m_left = new QComboBox(view);
    m_left->setObjectName(QStringLiteral("channelMapLeftPopup"));
    m_right = new QComboBox(view);
    m_right->setObjectName(QStringLiteral("channelMapRightPopup"));
    form->addRow(QStringLiteral("Left:"), m_left);
    form->addRow(QStringLiteral("Right:"), m_right);
    layout->addLayout(form);
    auto* levelRow = new QHBoxLayout;
    levelRow->addWidget(new QLabel(QStringLiteral("Level:"), view));
    m_meter = new XRAudioMeterView(view);
    m_meter->setObjectName(QStringLiteral("audio_microphoneLevelIndicator"));
    m_meter->setFixedSize(m_meter->sizeHint());
    levelRow->addWidget(m_meter, 0, Qt::AlignVCenter);
    levelRow->addStretch();
    layout->addLayout(levelRow);
    connect(m_left, &QComboBox::activated, this, &XRMicrophoneOptionsViewController::channelMapChanged);
    connect(m_right, &QComboBox::activated, this, &XRMicrophoneOptionsViewController::channelMapChanged);
    m_view = view;

    m_monitor = std::make_unique<XRAudioLevelMonitor>();
    m_monitor->setDelegate(this);
    m_meter->setAudioDecibels(0.0);
}

void XRMicrophoneOptionsViewController::setupForDevice(const QString& deviceUID, const XRMicrophoneDeviceRecord* deviceInfo)
{
    MV_ASSERT(!deviceUID.isNull());
    MV_ASSERT(deviceInfo);
    view();
    m_deviceUID = deviceUID;
    m_deviceInfo = *deviceInfo;
    const int channels = m_deviceInfo.numChannels;
    int left = 1;
    int right = channels < 2 ? 1 : 2;
    storedMap(deviceUID, &left, &right);

    const QSignalBlocker blockLeft(m_left);
    const QSignalBlocker blockRight(m_right);
    m_left->clear();
    m_right->clear();
    for (int channel = 1; channel <= channels; ++channel) {
        m_left->addItem(QString::asprintf("%d", channel));
        m_right->addItem(QString::asprintf("%d", channel));
    }
    // A stored channel the device no longer has selects nothing.
    m_left->setCurrentIndex(left <= channels ? left - 1 : -1);
    m_right->setCurrentIndex(right <= channels ? right - 1 : -1);
    setupMicrophoneLevelMonitor();
}

void XRMicrophoneOptionsViewController::channelMapChanged()
{
    XRSetChannelMapForAudioDevice(m_deviceUID, {m_left->currentIndex() + 1, m_right->currentIndex() + 1});
    setupMicrophoneLevelMonitor();
}

void XRMicrophoneOptionsViewController::setupMicrophoneLevelMonitor()
{
    view();
    m_monitor->stopRunning();
    m_meter->setAudioDecibels(0.0);
    const QString chosen = defaults().stringForKey(QStringLiteral("chosenMicrophoneDevice"));
    if (!defaults().boolForKey(QStringLiteral("recordMicrophoneInput")) || chosen.isEmpty())
        return;
    std::set<std::uint32_t> channels;
    int left = 0;
    int right = 0;
    if (storedMap(chosen, &left, &right))
        channels = {std::uint32_t(left), std::uint32_t(right)};
    m_monitor->startRunning(chosen, channels);
}

void XRMicrophoneOptionsViewController::viewDidDisappear()
{
    if (!m_monitor)
        return;
    m_monitor->stopRunning();
    m_meter->setAudioDecibels(0.0);
}

void XRMicrophoneOptionsViewController::audioLevelMonitorDidUpdate(XRAudioLevelMonitor* monitor)
{
    m_meter->setAudioDecibels(monitor->averageDecibelsAcrossChannels());
}
