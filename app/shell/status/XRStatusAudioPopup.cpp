#include "app/shell/status/XRStatusAudioPopup.h"

#include <QFormLayout>
#include <QLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cmath>

XRStatusAudioPopup::XRStatusAudioPopup(std::function<Levels()> levels, std::function<std::pair<QString, float>()> volume,
                                       std::function<void(float)> setVolume, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      m_levels(std::move(levels)),
      m_volume(std::move(volume)),
      m_setVolume(std::move(setVolume))
{
    setWindowTitle(QStringLiteral("Tessaro Audio Levels"));
    auto* layout = new QFormLayout(this);
    m_volumeTitle = new QLabel(this);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(0, 1000);
    m_slider->setMinimumWidth(180);
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        if (m_setVolume)
            m_setVolume(value / 1000.0f);
    });
    layout->addRow(m_volumeTitle, m_slider);
    auto meter = [this] {
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 1000);
        bar->setTextVisible(false);
        bar->setMaximumHeight(12);
        return bar;
    };
    m_systemTitle = new QLabel(QStringLiteral("System Audio Level"), this);
    m_system = meter();
    layout->addRow(m_systemTitle, m_system);
    m_microphoneTitle = new QLabel(QStringLiteral("Microphone Audio Level"), this);
    m_microphone = meter();
    layout->addRow(m_microphoneTitle, m_microphone);
    m_timer = new QTimer(this);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &XRStatusAudioPopup::refresh);
}

int XRStatusAudioPopup::meterValue(double decibels)
{
    if (!std::isfinite(decibels))
        return 0;
    return static_cast<int>(std::lround((std::clamp(decibels, -30.0, 0.0) + 30.0) / 30.0 * 1000.0));
}

void XRStatusAudioPopup::showEvent(QShowEvent* event)
{
    const auto [name, volume] = m_volume ? m_volume() : std::pair<QString, float>{QString(), -1.0f};
    const bool hasVolume = volume >= 0;
    m_volumeTitle->setText(hasVolume ? QStringLiteral("%1 Volume:").arg(name) : QString());
    m_volumeTitle->setVisible(hasVolume);
    m_slider->setVisible(hasVolume);
    if (hasVolume) {
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(static_cast<int>(std::lround(volume * 1000)));
    }
    refresh();
    // The titles changed after the layout measured them.
    layout()->invalidate();
    adjustSize();
    m_timer->start();
    QWidget::showEvent(event);
}

void XRStatusAudioPopup::hideEvent(QHideEvent* event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

void XRStatusAudioPopup::refresh()
{
    const Levels levels = m_levels ? m_levels() : Levels();
    m_systemTitle->setVisible(levels.systemAudio);
    m_system->setVisible(levels.systemAudio);
    m_microphoneTitle->setVisible(levels.microphone);
    m_microphone->setVisible(levels.microphone);
    m_system->setValue(meterValue(levels.systemAudioDecibels));
    m_microphone->setValue(meterValue(levels.microphoneDecibels));
}
