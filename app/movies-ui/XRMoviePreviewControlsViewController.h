#pragma once

#include "app/movies-ui/XRTimecodeFormatter.h"

#include <QWidget>

class QLabel;
class XRControlButton;
class XRMoviePreviewScrubberView;

// The bar under the movie preview: play/pause, the scrubber, "current / duration" and the full-screen button.
// It plays nothing itself: it shows the time and playing state the preview area gives it and reports clicks
// and scrubbing back.
class XRMoviePreviewControlsViewController : public QWidget
{
    Q_OBJECT
public:
    explicit XRMoviePreviewControlsViewController(QWidget* parent = nullptr);

    void setDuration(double seconds);
    double duration() const;
    void setCurrentTime(double seconds);
    double currentTime() const;
    void setIsPlaying(bool playing);
    bool isPlaying() const { return m_isPlaying; }
    void setIsFullscreen(bool fullscreen);
    void setShowsBackground(bool shows);

    XRMoviePreviewScrubberView* scrubberView() const { return m_scrubber; }
    QLabel* timecodeField() const { return m_timecode; }
    XRControlButton* playPauseButton() const { return m_playPause; }
    XRControlButton* fullscreenButton() const { return m_fullscreen; }

signals:
    void controlsDidClickPlay();
    void controlsDidClickPause();
    void controlsDidClickEnterFullScreen();
    void controlsDidStartScrubbing();
    void controlsDidScrubToTime(double seconds);
    void controlsDidStopScrubbing();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateTimecode();

    XRControlButton* m_playPause;
    XRMoviePreviewScrubberView* m_scrubber;
    QLabel* m_timecode;
    XRControlButton* m_fullscreen;
    XRTimecodeFormatter m_formatter{0};
    bool m_isPlaying = false;
    bool m_showsBackground = false;
};
