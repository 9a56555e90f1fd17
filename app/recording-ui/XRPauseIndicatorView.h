#pragma once

#include <QWidget>

// The bezel's picture: a dark rounded square with the pause bars, or with the play triangle once resumed.
// Main thread only.
class XRPauseIndicatorView : public QWidget
{
    Q_OBJECT
public:
    explicit XRPauseIndicatorView(QWidget* parent = nullptr);

    bool isPaused() const { return m_isPaused; }
    void setIsPaused(bool paused);

    // The picture at a size, as the view draws it ("recording_paused_bezel" / "recording_unpaused_bezel").
    static QImage bezelImage(bool paused, QSize size, double devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_isPaused = false;
};
