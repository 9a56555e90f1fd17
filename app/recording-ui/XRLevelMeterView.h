#pragma once

// The microphone options' level meter: a row of 4-point squares, 8 points apart, lit green from the left by the
// level in decibels (the first at -30 dB, the last at -30/n dB), grey otherwise. Main thread only.

#include <QWidget>

class XRAudioMeterView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    double audioDecibels() const { return m_audioDecibels; }
    // Redraws only on a change; a NaN level always counts as one.
    void setAudioDecibels(double decibels);
    bool isRecordingAudio() const { return m_isRecordingAudio; }
    // Does not change the drawing.
    void setIsRecordingAudio(bool recording);

    int numberOfBlocks() const { return numberOfBlocksForWidth(width()); }
    // 10 for no width; else 11, and one more for each whole or partial 8 points beyond 92.
    static int numberOfBlocksForWidth(double width);
    // Whether block `index` of `blocks` is lit at `decibels`.
    static bool isBlockLit(int index, int blocks, double decibels);
    static QRect blockRect(int index) { return QRect(8 * index, 0, 4, 4); }

    QSize sizeHint() const override { return QSize(84, 4); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_audioDecibels = 0.0;
    bool m_isRecordingAudio = false;
};
