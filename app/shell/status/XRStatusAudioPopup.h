#pragma once

// What the status menu cannot hold on this desktop (its items carry no widgets): the monitor output's volume
// slider and the live levels of the recorded sound (−30 to 0 dB, refreshed every 0.1 s while shown), in a
// small window of ours that the menu's "Audio Levels…" opens.
//
// Main thread only.

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QSlider;
class QTimer;

class XRStatusAudioPopup : public QWidget
{
    Q_OBJECT
public:
    struct Levels
    {
        bool systemAudio = false;
        bool microphone = false;
        double systemAudioDecibels = -30;
        double microphoneDecibels = -30;
    };
    // `levels` answers the recorded sound's levels now; `volume` the monitor device's name and volume (0 to 1,
    // negative when there is none); `setVolume` changes it.
    XRStatusAudioPopup(std::function<Levels()> levels, std::function<std::pair<QString, float>()> volume,
                       std::function<void(float)> setVolume, QWidget* parent = nullptr);

    // The meter's fill, 0 to 1000, for a level in decibels.
    static int meterValue(double decibels);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    std::function<Levels()> m_levels;
    std::function<std::pair<QString, float>()> m_volume;
    std::function<void(float)> m_setVolume;
    QLabel* m_volumeTitle = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_systemTitle = nullptr;
    QProgressBar* m_system = nullptr;
    QLabel* m_microphoneTitle = nullptr;
    QProgressBar* m_microphone = nullptr;
    QTimer* m_timer = nullptr;
};
