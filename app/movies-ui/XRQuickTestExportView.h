#pragma once

#include "app/movies-ui/player/XRCompositedMoviePlayer.h"
#include "app/movies-ui/player/XRFrameDisplaySink.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class XRControlButton;
class XRMoviePreviewScrubberView;
class XRPixelBufferView;
class XRQuickTestViewController;

// The quick test page's widgets: the export's progress and status while it runs, then the result playing in
// the movies window's own frame surface on the host clock, with a play button, a scrubber and the page's Back
// and Next buttons.
//
// GUI thread only.
class XRQuickTestExportView : public QWidget
{
    Q_OBJECT
public:
    explicit XRQuickTestExportView(XRQuickTestViewController* page, QWidget* parent = nullptr);
    ~XRQuickTestExportView() override;

    // Where the page's own buttons send their actions.
    void setBackAction(std::function<void()> action) { m_backAction = std::move(action); }
    void setNextAction(std::function<void()> action) { m_nextAction = std::move(action); }

    XRQuickTestViewController* page() const { return m_page; }
    QProgressBar* progressIndicator() const { return m_progress; }
    QLabel* statusTextField() const { return m_status; }
    XRPixelBufferView* movieView() const { return m_movieView; }
    XRControlButton* playButton() const { return m_playButton; }
    XRMoviePreviewScrubberView* scrubber() const { return m_scrubber; }
    QPushButton* backButton() const { return m_backButton; }
    QPushButton* nextButton() const { return m_nextButton; }
    XRCompositedMoviePlayer* player() const { return m_player.get(); }

    void play();
    void pause();

private:
    void showFile(const QUrl& url);
    void updateProgress();
    void showDueFrame();
    void updatePlayButton();

    XRQuickTestViewController* m_page;
    QProgressBar* m_progress;
    QLabel* m_status;
    XRPixelBufferView* m_movieView;
    XRControlButton* m_playButton;
    XRMoviePreviewScrubberView* m_scrubber;
    QPushButton* m_backButton;
    QPushButton* m_nextButton;
    QWidget* m_controls;
    QWidget* m_videoArea = nullptr;
    std::shared_ptr<XRFrameDisplaySink> m_sink;
    std::unique_ptr<XRCompositedMoviePlayer> m_player;
    QTimer m_frameTick;
    std::function<void()> m_backAction;
    std::function<void()> m_nextAction;
};
