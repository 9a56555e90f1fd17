#pragma once

#include "app/movies-ui/XRMoviePreviewGeometry.h"
#include "app/movies-ui/player/XRCompositedMoviePlayer.h"

#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <memory>

class XRCapturedMovie;
class XRCompositedMovie;
class XRCompositedMovieAudioPreviewAVAE;
class XRFrameCompositorOptions;
class XRPixelBufferView;
class QMimeData;
class QMenu;

// The movie preview of the movies window: the player's picture at the video rectangle over a dark gradient,
// the "Multiple Selection" plate, the playback meter, Space / arrows / Escape, a click on the video to play or
// pause, auto-hiding controls in full screen, and an image file dropped on the video as the emblem. It makes
// the composited movie of the selected recording and its compositor options and remakes it when they change.
//
// GUI thread only.
class XRMoviePreviewView : public QWidget
{
    Q_OBJECT
public:
    explicit XRMoviePreviewView(QWidget* parent = nullptr);
    ~XRMoviePreviewView() override;

    // Recording and options both set or both null; multiple selection only without a recording.
    void setCapturedMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                          const std::shared_ptr<XRFrameCompositorOptions>& options, bool multipleSelection);
    const std::shared_ptr<XRCapturedMovie>& capturedMovie() const { return m_capturedMovie; }
    const std::shared_ptr<XRFrameCompositorOptions>& compositorOptions() const { return m_compositorOptions; }
    void setCompositorOptions(const std::shared_ptr<XRFrameCompositorOptions>& options);
    std::shared_ptr<XRCompositedMovie> compositedMovie() const;

    XRCompositedMoviePlayer& player() { return *m_player; }
    void play();
    void stop();
    void seekToTime(double movieTime);
    // After the composited movie's trim, time scale or options were changed in place: the player takes its new
    // timing and remakes the still.
    void movieTimingDidChange();
    void startPlayingAtMovieTime(double movieTime);
    double currentTime() const { return m_player->currentTime(); }
    bool isPlaying() const { return m_player->isPlaying(); }
    void updateAudioTrackParameters() { m_player->updateAudioTrackParameters(); }

    // Y up, in this view's points.
    QRectF movieRect() const;
    // The same in the widget's own coordinates.
    QRect movieRectInWidget() const;

    bool canPlay() const { return m_canPlay; }
    void setCanPlay(bool canPlay) { m_canPlay = canPlay; }
    void setControlsView(QWidget* controls) { m_controlsView = controls; }
    void setControlsViewShown(bool shown);
    void setIsFullscreen(bool fullscreen);
    bool isFullscreen() const { return m_isFullscreen; }
    void setControlsViewCanOverlapMovieInFullscreen(bool overlap);
    void setControlsViewHidesAutomaticallyInFullscreen(bool hides);
    // Builds the context menu at each opening; none when unset.
    void setMenuProvider(std::function<void(QMenu&)> provider) { m_menuProvider = std::move(provider); }

    XRPixelBufferView* videoView() const { return m_videoView; }
    bool isMeterShown() const { return m_meter.isShown(); }

signals:
    void currentTimeDidAdvance();
    void movieRectDidChange();
    void exitRequested();
    void emblemImageDropped(const QUrl& url);
    void playingChanged(bool playing);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void makeCompositedMovie();
    void setComposited(std::shared_ptr<XRCompositedMovie> movie);
    void updatePlayerLayers();
    void showDueFrame();
    void showControls();
    void hideControls();
    bool dropIsAnImage(const QMimeData* data) const;

    std::shared_ptr<XRFrameDisplaySink> m_sink;
    std::unique_ptr<XRCompositedMoviePlayer> m_player;
    std::shared_ptr<XRCompositedMovieAudioPreviewAVAE> m_audio;
    std::shared_ptr<XRCapturedMovie> m_capturedMovie;
    std::shared_ptr<XRFrameCompositorOptions> m_compositorOptions;
    bool m_multipleSelection = false;
    bool m_canPlay = true;
    QWidget* m_controlsView = nullptr;
    bool m_controlsViewShown = true;
    bool m_isFullscreen = false;
    bool m_controlsCanOverlapInFullscreen = false;
    bool m_controlsHideInFullscreen = false;
    QTimer m_controlsHidingTimer;
    QTimer m_frameTick;  // ~60 Hz while playing: the newest due frame goes to the screen
    XRPixelBufferView* m_videoView = nullptr;
    XRPlaybackMeter m_meter;
    bool m_dragIsAnImage = false;
    bool m_dropHighlight = false;
    std::function<void(QMenu&)> m_menuProvider;
};
