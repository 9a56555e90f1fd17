#pragma once

#include <QWidget>

// Eleven squares lit from -30 dB up in steps of 30/11 dB.
class XRRCAudioMeterView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSquareCount = 11;
    static constexpr double kStepDecibels = 2.727272727272727;

    explicit XRRCAudioMeterView(QWidget* parent = nullptr);

    // How many squares, from the left, `decibels` lights; none for NaN.
    static int litSquareCount(double decibels);

    bool isRecordingAudio() const { return m_isRecordingAudio; }
    void setIsRecordingAudio(bool recording);
    double audioDecibels() const { return m_audioDecibels; }
    void setAudioDecibels(double decibels);
    // Redraws asked for since creation; the throttle of the window relies on values that did not change costing
    // nothing.
    int redrawRequests() const { return m_redrawRequests; }

    QSize sizeHint() const override { return {84, 4}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void requestRedraw();

    bool m_isRecordingAudio = false;
    double m_audioDecibels = 0.0;
    int m_redrawRequests = 0;
};
