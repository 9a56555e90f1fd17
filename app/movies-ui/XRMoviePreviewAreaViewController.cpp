#include "app/movies-ui/XRMoviePreviewAreaViewController.h"

#include "app/compositing/producer/XRCompositedMovie.h"
#include "app/compositing/compositor/XRFrameCompositorOptions.h"
#include "app/movies-ui/XRCropMovementProgressPanel.h"
#include "app/movies-ui/XRCroppingGeometry.h"
#include "app/movies-ui/XRCroppingView.h"
#include "app/movies-ui/XRMoviePreviewControlsViewController.h"
#include "app/movies-ui/XRMoviePreviewTrimmingControlsViewController.h"
#include "app/movies-ui/XRMoviePreviewView.h"
#include "app/movies-ui/XRMoviesUISupport.h"
#include "app/store/library/XRCapturedMovie.h"
#include "appkit/WindowAdditions.h"
#include "platform/Log.h"

#include <QApplication>
#include <QScreen>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr int kControlsInset = 40;
constexpr int kControlsBottom = 8;

// The window that lends the preview area the whole screen: no title bar, black, still able to become key.
class XRMoviePreviewFullscreenWindow : public QWidget
{
public:
    XRMoviePreviewFullscreenWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    {
        setObjectName(QStringLiteral("XRMoviePreviewFullscreenWindow"));
        setWindowTitle(QStringLiteral("Tessaro"));
        setAttribute(Qt::WA_DeleteOnClose, false);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::black);
        setPalette(p);
        setAutoFillBackground(true);
        setLayout(new QVBoxLayout);
        layout()->setContentsMargins(0, 0, 0, 0);
    }
};

}  // namespace

XRMoviePreviewAreaViewController::XRMoviePreviewAreaViewController(QWidget* parent)
    : QWidget(parent)
    , m_preview(new XRMoviePreviewView(this))
    , m_controlsContainer(new QWidget(this))
    , m_controls(new XRMoviePreviewControlsViewController(m_controlsContainer))
    , m_trimming(new XRMoviePreviewTrimmingControlsViewController(m_controlsContainer))
    , m_croppingView(new XRCroppingView(m_preview))
{
    setObjectName(QStringLiteral("XRMoviePreviewAreaViewController"));
    m_controlsContainer->setObjectName(QStringLiteral("controlsContainer"));
    auto* containerLayout = new QVBoxLayout(m_controlsContainer);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->addWidget(m_controls);
    containerLayout->addWidget(m_trimming);
    m_trimming->hide();
    m_croppingView->hide();
    m_preview->setControlsView(m_controlsContainer);
    m_preview->setMenuProvider([this](QMenu& menu) { fillContextMenu(menu); });

    connect(m_preview, &XRMoviePreviewView::playingChanged, m_controls, &XRMoviePreviewControlsViewController::setIsPlaying);
    connect(m_preview, &XRMoviePreviewView::currentTimeDidAdvance, this,
            [this] { m_controls->setCurrentTime(m_preview->currentTime()); });
    connect(m_preview, &XRMoviePreviewView::movieRectDidChange, this, &XRMoviePreviewAreaViewController::croppingMovieRectChanged);
    connect(m_preview, &XRMoviePreviewView::exitRequested, this, [this] {
        if (isFullScreen())
            toggleFullScreen();
    });
    connect(m_preview, &XRMoviePreviewView::emblemImageDropped, this, [this](const QUrl& url) {
        const QImage image(url.toLocalFile());
        if (image.isNull() || !m_selectedMovie || !m_delegate)
            return;
        m_delegate->moviePreviewShouldUseEmblemImage(image);
    });

    connect(m_controls, &XRMoviePreviewControlsViewController::controlsDidClickPlay, this, &XRMoviePreviewAreaViewController::play);
    connect(m_controls, &XRMoviePreviewControlsViewController::controlsDidClickPause, this, &XRMoviePreviewAreaViewController::stop);
    connect(m_controls, &XRMoviePreviewControlsViewController::controlsDidClickEnterFullScreen, this,
            &XRMoviePreviewAreaViewController::toggleFullScreen);
    connect(m_controls, &XRMoviePreviewControlsViewController::controlsDidStartScrubbing, this, [this] {
        m_wasPlayingWhenScrubbingStarted = m_preview->isPlaying();
        if (m_wasPlayingWhenScrubbingStarted)
            m_preview->stop();
    });
    connect(m_controls, &XRMoviePreviewControlsViewController::controlsDidScrubToTime, this,
            [this](double t) { m_preview->seekToTime(t); });
    connect(m_controls, &XRMoviePreviewControlsViewController::controlsDidStopScrubbing, this, [this] {
        if (m_wasPlayingWhenScrubbingStarted)
            m_preview->play();
        m_wasPlayingWhenScrubbingStarted = false;
    });
    connect(m_trimming, &XRMoviePreviewTrimmingControlsViewController::trimmingControlsDidScrubToTime, this,
            [this](double t) { m_preview->seekToTime(t); });
    connect(m_trimming, &XRMoviePreviewTrimmingControlsViewController::commitTrimming, this,
            &XRMoviePreviewAreaViewController::commitTrimming);
    connect(m_trimming, &XRMoviePreviewTrimmingControlsViewController::cancelTrimming, this,
            &XRMoviePreviewAreaViewController::cancelTrimming);
    updatePlayability();
}

XRMoviePreviewAreaViewController::~XRMoviePreviewAreaViewController()
{
    if (m_fullscreenWindow) {
        setParent(nullptr);
        delete m_fullscreenWindow;
    }
}

void XRMoviePreviewAreaViewController::resizeEvent(QResizeEvent*)
{
    layoutControls();
}

void XRMoviePreviewAreaViewController::layoutControls()
{
    m_preview->setGeometry(rect());
    const int h = 38;
    m_controlsContainer->setGeometry(kControlsInset, height() - kControlsBottom - h, width() - 2 * kControlsInset, h);
    m_controlsContainer->raise();
    m_croppingView->setGeometry(m_preview->rect());
    croppingMovieRectChanged();
}

void XRMoviePreviewAreaViewController::croppingMovieRectChanged()
{
    m_croppingView->setMovieRect(m_preview->movieRect());
}

void XRMoviePreviewAreaViewController::setCapturedMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                                                        const std::shared_ptr<XRFrameCompositorOptions>& options,
                                                        bool multipleSelection)
{
    if (movie != m_selectedMovie)
        returnToViewingMode();
    const bool same = movie && movie == m_selectedMovie;
    m_multipleSelection = multipleSelection;
    m_selectedMovie = movie;
    m_compositorOptions = options ? options->copy() : nullptr;
    if (movie)
        m_preview->setCapturedMovie(movie, m_compositorOptions, false);
    else
        m_preview->setCapturedMovie(nullptr, nullptr, multipleSelection);
    updatePlayability();
    if (same && m_controls->duration() == movie->trimmedAndScaledDuration())
        return;
    m_controls->setDuration(movie ? movie->trimmedAndScaledDuration() : 0);
    m_controls->setCurrentTime(0);
    m_preview->seekToTime(0);
}

void XRMoviePreviewAreaViewController::setCompositorOptions(const std::shared_ptr<XRFrameCompositorOptions>& options)
{
    m_compositorOptions = options ? options->copy() : nullptr;
    if (m_preview->isPlaying()) {
        const double t = m_preview->currentTime();
        m_preview->stop();
        m_preview->setCompositorOptions(m_compositorOptions);
        m_preview->startPlayingAtMovieTime(t);
        return;
    }
    m_preview->setCompositorOptions(m_compositorOptions);
}

void XRMoviePreviewAreaViewController::updatePlayability()
{
    const bool viewing = m_mode == Viewing;
    if (m_selectedMovie) {
        m_preview->setCanPlay(viewing);
        m_preview->setControlsViewShown(m_mode != Cropping);
        m_preview->setControlsViewCanOverlapMovieInFullscreen(viewing);
        m_preview->setControlsViewHidesAutomaticallyInFullscreen(viewing);
    } else {
        m_preview->setCanPlay(false);
        m_preview->setControlsViewShown(false);
    }
}

void XRMoviePreviewAreaViewController::returnToViewingMode()
{
    if (m_mode == Trimming)
        cancelTrimming();
    else if (m_mode == Cropping)
        cancelCropping();
}

void XRMoviePreviewAreaViewController::play()
{
    if (m_selectedMovie && m_mode == Viewing)
        m_preview->play();
}

void XRMoviePreviewAreaViewController::stop()
{
    if (m_selectedMovie && m_mode == Viewing)
        m_preview->stop();
}

void XRMoviePreviewAreaViewController::updateAudioTrackParameters()
{
    m_preview->updateAudioTrackParameters();
}

void XRMoviePreviewAreaViewController::fillContextMenu(QMenu& menu)
{
    if (!m_selectedMovie || m_mode != Viewing || (m_delegate && m_delegate->exportStatusForMovie(*m_selectedMovie) != 0))
        return;
    menu.addAction(QStringLiteral("Change Trimming…"), this, &XRMoviePreviewAreaViewController::enterTrimmingMode);
    menu.addAction(QStringLiteral("Crop to Area…"), this, &XRMoviePreviewAreaViewController::enterAreaCroppingMode);
    menu.addAction(QStringLiteral("Crop to Follow Cursor…"), this,
                   &XRMoviePreviewAreaViewController::enterFollowCursorCroppingMode);
}

void XRMoviePreviewAreaViewController::enterTrimmingMode()
{
    if (m_mode != Viewing || !m_selectedMovie)
        return;
    m_preview->stop();
    m_mode = Trimming;
    m_controls->hide();
    m_trimming->show();
    const auto options = m_selectedMovie->options();
    m_originalTrimStartTime = options->trimStartTime();
    m_originalTrimEndTime = options->trimEndTime();
    m_originalTimeScalar = options->timeOptions() ? options->timeOptions()->timeScalar() : 1.0;
    const double full = m_selectedMovie->duration();
    if (const auto composited = m_preview->compositedMovie()) {
        composited->setTrimStartTime(0, full);
        composited->setTimeScale(1);
        m_preview->movieTimingDidChange();
    }
    m_preview->seekToTime(m_originalTrimStartTime);
    const bool untrimmed = m_originalTrimStartTime == 0 && m_originalTrimEndTime == 0;
    m_trimming->setDuration(full);
    m_trimming->setTrimStartTime(untrimmed ? 0 : m_originalTrimStartTime);
    m_trimming->setTrimEndTime(untrimmed ? full : m_originalTrimEndTime);
    m_trimming->setCurrentMovieTime(m_preview->currentTime());
    updatePlayability();
}

void XRMoviePreviewAreaViewController::commitTrimming()
{
    if (m_mode != Trimming)
        return;
    m_mode = Viewing;
    const double full = m_selectedMovie->duration();
    double start = m_trimming->trimStartTime();
    double end = m_trimming->trimEndTime();
    if (start == 0 && end == full)
        start = end = 0;
    const auto options = m_selectedMovie->options();
    options->setTrimStartTime(start);
    options->setTrimEndTime(end);
    const auto movie = m_selectedMovie;
    if (const auto composited = m_preview->compositedMovie()) {
        composited->setTrimStartTime(start, end);
        composited->setTimeScale(m_originalTimeScalar);
        m_preview->movieTimingDidChange();
    }
    m_trimming->hide();
    m_controls->show();
    updatePlayability();
    if (m_delegate)
        m_delegate->capturedMovieOptionsDidChange(movie);
    m_preview->seekToTime(0);
    m_controls->setDuration(movie->trimmedAndScaledDuration());
    m_controls->setCurrentTime(0);
}

void XRMoviePreviewAreaViewController::cancelTrimming()
{
    if (m_mode != Trimming)
        return;
    m_mode = Viewing;
    if (const auto composited = m_preview->compositedMovie()) {
        composited->setTrimStartTime(m_originalTrimStartTime, m_originalTrimEndTime);
        composited->setTimeScale(m_originalTimeScalar);
        m_preview->movieTimingDidChange();
    }
    m_preview->seekToTime(0);
    m_trimming->hide();
    m_controls->show();
    m_controls->setCurrentTime(0);
    updatePlayability();
}

void XRMoviePreviewAreaViewController::commitPendingEdit()
{
    if (m_mode != Viewing)
        commitCropping();
    if (m_mode == Trimming)
        commitTrimming();
}

void XRMoviePreviewAreaViewController::enterAreaCroppingMode()
{
    if (!m_selectedMovie)
        return;
    commitPendingEdit();
    const auto crop = m_selectedMovie->options()->crop();
    const XRCapturedMovieInfo::Size size = m_selectedMovie->originalSize();
    if (!crop || crop->followCursorMode() != 0 || crop->mode() == XRMovieCropModeNone ||
        crop->cropRect().width == 0 || crop->cropRect().height == 0)
        directlySetCrop(XRCapturedMovieCrop::cropToRect(xrcropping::areaCropProposal(QSize(size.width, size.height))));
    enterCroppingMode();
}

void XRMoviePreviewAreaViewController::enterFollowCursorCroppingMode()
{
    if (!m_selectedMovie)
        return;
    commitPendingEdit();
    const auto crop = m_selectedMovie->options()->crop();
    if (crop && crop->mode() == XRMovieCropModeFollowCursor && crop->cropRect().width > 0 && crop->cropRect().height > 0) {
        enterCroppingMode();
        return;
    }
    const XRCapturedMovieInfo::Size size = m_selectedMovie->originalSize();
    const QSize proposal = xrcropping::followCursorCropProposal(QSize(size.width, size.height));
    auto follow = XRCapturedMovieCrop::cropToFollowCursor(XRCameraModeSmoothFollowCursor, proposal.width(), proposal.height());
    const auto movie = m_selectedMovie;
    calculateMovementForCrop(follow, [this, movie](std::shared_ptr<XRCapturedMovieCrop> result) {
        if (movie != m_selectedMovie)
            return;
        // A failed or cancelled calculation keeps the crop the recording had.
        if (result)
            directlySetCrop(result);
        enterCroppingMode();
    });
}

void XRMoviePreviewAreaViewController::calculateMovementForCrop(
    std::shared_ptr<XRCapturedMovieCrop> crop, std::function<void(std::shared_ptr<XRCapturedMovieCrop>)> completion)
{
    const auto movie = m_selectedMovie;
    if (!movie->cropRequiresMovement(*crop) || movie->movementForCrop(*crop)) {
        completion(crop);
        return;
    }
    auto progress = std::make_shared<XRCropMovementProgress>();
    if (!m_movementPanel)
        m_movementPanel = new XRCropMovementProgressPanel(window());
    m_movementPanel->setProgress(progress);
    auto outcome = std::make_shared<platform::Error>();
    QPointer<XRMoviePreviewAreaViewController> self(this);
    m_movementPanel->beginSheetModalForWindow(window(), [self, crop, completion, outcome, progress](int code) {
        if (!self)
            return;
        if (code == 1) {
            completion(crop);
            return;
        }
        if (!outcome->isNull())
            xrmovies::presentError(self->window(), *outcome);
        completion(nullptr);
    });
    QPointer<XRCropMovementProgressPanel> panel(m_movementPanel);
    (void)QtConcurrent::run([movie, crop, progress, outcome, panel] {
        platform::Error error;
        const auto movement = movie->calculateMovementForCrop(
            *crop, &error, [progress](std::uint64_t done, std::uint64_t total) {
                progress->setFractionCompleted(total > 0 ? double(done) / double(total) : 0.0);
                return !progress->isCancelled();
            });
        QMetaObject::invokeMethod(
            qApp,
            [movement, error, outcome, panel, progress] {
                if (!panel || !panel->isVisible())
                    return;  // the user cancelled; the sheet has ended already
                *outcome = error;
                panel->endSheet(movement && !progress->isCancelled() ? 1 : 0);
            },
            Qt::QueuedConnection);
    });
}

void XRMoviePreviewAreaViewController::enterCroppingMode()
{
    if (m_mode != Viewing || !m_selectedMovie)
        return;
    m_preview->stop();
    m_mode = Cropping;
    if (m_delegate)
        m_delegate->switchToCropOptions();
    updatePlayability();
    const auto crop = m_selectedMovie->options()->crop();
    const XRCapturedMovieInfo::Size size = m_selectedMovie->originalSize();
    m_croppingView->setFullSize(QSize(size.width, size.height));
    if (crop && crop->mode() == XRMovieCropModeFixed) {
        m_originalMovieCrop = crop->copy();
        m_croppingView->setCrop(crop);
        m_croppingView->setGeometry(m_preview->rect());
        m_croppingView->show();
        m_croppingView->raise();
        directlySetCrop(XRCapturedMovieCrop::noCrop());
    } else if (crop && crop->mode() == XRMovieCropModeFollowCursor) {
        m_originalMovieCrop = crop->copy();
        m_croppingView->setCrop(crop);
        m_croppingView->hide();
    }
    croppingMovieRectChanged();
    if (m_croppingView->delegate())
        m_croppingView->delegate()->croppingViewDidChangeCrop();
}

void XRMoviePreviewAreaViewController::commitCropping()
{
    appkit::mv_endTextEditing(window());
    if (m_mode != Cropping)
        return;
    m_mode = Viewing;
    const auto crop = m_croppingView->crop();
    m_originalMovieCrop.reset();
    m_croppingView->hide();
    directlySetCrop(crop);
}

void XRMoviePreviewAreaViewController::cancelCropping()
{
    appkit::mv_endTextEditing(window());
    if (m_mode != Cropping)
        return;
    m_mode = Viewing;
    const auto original = std::exchange(m_originalMovieCrop, nullptr);
    m_croppingView->hide();
    if (original)
        directlySetCrop(original);
    else
        updatePlayability();
}

void XRMoviePreviewAreaViewController::directlySetCrop(const std::shared_ptr<XRCapturedMovieCrop>& crop)
{
    if (!m_selectedMovie)
        return;
    m_selectedMovie->options()->setCrop(crop ? crop : XRCapturedMovieCrop::noCrop());
    if (m_croppingView->delegate())
        m_croppingView->delegate()->croppingViewDidChangeCrop();
    if (m_delegate)
        m_delegate->capturedMovieOptionsDidChange(m_selectedMovie);
    updatePlayability();
}

void XRMoviePreviewAreaViewController::toggleFullScreen()
{
    if (m_fullscreenWindow) {
        m_fullscreenWindow->layout()->removeWidget(this);
        if (m_preFullscreenParent) {
            setParent(m_preFullscreenParent);
            if (m_preFullscreenParent->layout()) {
                m_preFullscreenParent->layout()->removeWidget(m_exitFullscreenView);
                m_preFullscreenParent->layout()->addWidget(this);
            } else {
                setGeometry(m_preFullscreenParent->rect());
            }
        }
        delete m_exitFullscreenView;
        m_exitFullscreenView = nullptr;
        show();
        m_preview->setIsFullscreen(false);
        m_controls->setIsFullscreen(false);
        m_controls->setShowsBackground(false);
        m_fullscreenWindow->close();
        m_fullscreenWindow->deleteLater();
        m_fullscreenWindow = nullptr;
        m_preFullscreenParent = nullptr;
        layoutControls();
        return;
    }
    m_preFullscreenParent = parentWidget();
    m_exitFullscreenView = new QWidget;
    m_exitFullscreenView->setObjectName(QStringLiteral("exitFullscreenView"));
    auto* exitLayout = new QVBoxLayout(m_exitFullscreenView);
    auto* exitButton = new QPushButton(QStringLiteral("Exit Full Screen"), m_exitFullscreenView);
    exitLayout->addWidget(exitButton, 0, Qt::AlignCenter);
    connect(exitButton, &QPushButton::clicked, this, &XRMoviePreviewAreaViewController::toggleFullScreen);
    if (m_preFullscreenParent && m_preFullscreenParent->layout()) {
        m_preFullscreenParent->layout()->removeWidget(this);
        m_preFullscreenParent->layout()->addWidget(m_exitFullscreenView);
    } else if (m_preFullscreenParent) {
        m_exitFullscreenView->setParent(m_preFullscreenParent);
        m_exitFullscreenView->setGeometry(m_preFullscreenParent->rect());
        m_exitFullscreenView->show();
    }
    QScreen* screen = window() ? window()->screen() : QGuiApplication::primaryScreen();
    m_fullscreenWindow = new XRMoviePreviewFullscreenWindow;
    m_fullscreenWindow->layout()->addWidget(this);
    // Without a window manager nobody grows a full-screen window: it takes its screen's size itself.
    if (screen)
        m_fullscreenWindow->setGeometry(screen->geometry());
    show();
    m_preview->setIsFullscreen(true);
    m_controls->setIsFullscreen(true);
    m_controls->setShowsBackground(true);
    m_fullscreenWindow->showFullScreen();
    m_fullscreenWindow->activateWindow();
    m_preview->setFocus();
}
