#pragma once

#include "app/store/model/XRCapturedMovieCrop.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class XRCapturedMovie;
class XRCroppingView;
class XRFrameCompositorOptions;
class XRMoviePreviewControlsViewController;
class XRMoviePreviewTrimmingControlsViewController;
class XRMoviePreviewView;
class XRCropMovementProgressPanel;
class QMenu;

// What the preview area asks of the movies view around it.
class XRMoviePreviewAreaDelegate
{
public:
    virtual ~XRMoviePreviewAreaDelegate() = default;
    // The recording's options changed here (a committed trim, a crop): reload and save them.
    virtual void capturedMovieOptionsDidChange(const std::shared_ptr<XRCapturedMovie>& movie) = 0;
    virtual void switchToCropOptions() = 0;
    virtual void switchToEmblemOptions() = 0;
    // An image file was dropped on the video: it becomes the selected recording's emblem.
    virtual void moviePreviewShouldUseEmblemImage(const QImage& image) = 0;
    // 0 none, 1 queued, 2 running.
    virtual unsigned exportStatusForMovie(const XRCapturedMovie& movie) = 0;
};

// The top of the movies view: the preview of the selected recording with its playback controls, and the
// editing modes that take that space over: trimming (the trimming controls replace the playback bar) and
// cropping (the cropping view lies over the preview). It also moves itself into a full-screen window and back.
class XRMoviePreviewAreaViewController : public QWidget
{
    Q_OBJECT
public:
    enum Mode { Viewing = 0, Trimming = 1, Cropping = 2 };

    explicit XRMoviePreviewAreaViewController(QWidget* parent = nullptr);
    ~XRMoviePreviewAreaViewController() override;

    void setDelegate(XRMoviePreviewAreaDelegate* delegate) { m_delegate = delegate; }

    void setCapturedMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                          const std::shared_ptr<XRFrameCompositorOptions>& options, bool multipleSelection);
    const std::shared_ptr<XRCapturedMovie>& selectedMovie() const { return m_selectedMovie; }
    void setCompositorOptions(const std::shared_ptr<XRFrameCompositorOptions>& options);
    void returnToViewingMode();
    void play();
    void stop();
    int mode() const { return m_mode; }

    void enterTrimmingMode();
    void commitTrimming();
    void cancelTrimming();
    void enterAreaCroppingMode();
    void enterFollowCursorCroppingMode();
    void enterCroppingMode();
    void commitCropping();
    void cancelCropping();
    void directlySetCrop(const std::shared_ptr<XRCapturedMovieCrop>& crop);
    void updateAudioTrackParameters();
    // A frame of a running export; the preview stays as it is.
    void setOverridingImage(const QImage&) {}

    void toggleFullScreen();
    bool isFullScreen() const { return m_fullscreenWindow != nullptr; }

    XRMoviePreviewView* moviePreviewView() const { return m_preview; }
    XRCroppingView* croppingView() const { return m_croppingView; }
    XRMoviePreviewControlsViewController* controls() const { return m_controls; }
    XRMoviePreviewTrimmingControlsViewController* trimmingControls() const { return m_trimming; }
    XRCropMovementProgressPanel* cropMovementPanel() const { return m_movementPanel; }

    // Builds the preview's context menu for the current state (empty while exporting or editing).
    void fillContextMenu(QMenu& menu);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutControls();
    void updatePlayability();
    void calculateMovementForCrop(std::shared_ptr<XRCapturedMovieCrop> crop,
                                  std::function<void(std::shared_ptr<XRCapturedMovieCrop>)> completion);
    void croppingMovieRectChanged();
    void commitPendingEdit();

    XRMoviePreviewAreaDelegate* m_delegate = nullptr;
    XRMoviePreviewView* m_preview;
    QWidget* m_controlsContainer;
    XRMoviePreviewControlsViewController* m_controls;
    XRMoviePreviewTrimmingControlsViewController* m_trimming;
    XRCroppingView* m_croppingView;
    XRCropMovementProgressPanel* m_movementPanel = nullptr;

    std::shared_ptr<XRCapturedMovie> m_selectedMovie;
    std::shared_ptr<XRFrameCompositorOptions> m_compositorOptions;
    bool m_multipleSelection = false;
    int m_mode = Viewing;
    std::shared_ptr<XRCapturedMovieCrop> m_originalMovieCrop;
    double m_originalTrimStartTime = 0;
    double m_originalTrimEndTime = 0;
    double m_originalTimeScalar = 1;
    bool m_wasPlayingWhenScrubbingStarted = false;

    QWidget* m_fullscreenWindow = nullptr;
    QPointer<QWidget> m_preFullscreenParent;
    QWidget* m_exitFullscreenView = nullptr;
};
