#include "app/movies-ui/XRMoviePreviewView.h"

#include "app/compositing/producer/XRCompositedMovie.h"
#include "app/compositing/producer/XRCompositedMovieOptions.h"
#include "app/media/preview/XRCompositedMovieAudioPreviewAVAE.h"
#include "app/movies-ui/XRMoviesUISupport.h"
#include "app/movies-ui/XRPixelBufferView.h"
#include "app/movies-ui/player/XRCompositedMovieSource.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "foundation/MVErrorAdditions.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

#include <limits>

namespace {

constexpr int kFrameTickMs = 16;
constexpr int kControlsHideMs = 2000;

}  // namespace

XRMoviePreviewView::XRMoviePreviewView(QWidget* parent)
    : QWidget(parent)
    , m_sink(std::make_shared<XRFrameDisplaySink>())
    , m_player(std::make_unique<XRCompositedMoviePlayer>(m_sink))
    , m_audio(XRCompositedMovieAudioPreviewAVAE::create())
    , m_meter([] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; })
{
    setObjectName(QStringLiteral("XRMoviePreviewView"));
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Movie preview"));
    m_videoView = new XRPixelBufferView(this);
    m_videoView->setObjectName(QStringLiteral("XRMoviePreviewVideo"));
    m_videoView->setOverlayPainter([this](QPainter& painter, const QRect& rect) {
        if (m_dropHighlight) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(rect).adjusted(1.25, 1.25, -1.25, -1.25));
        }
        if (!m_meter.isShown())
            return;
        const double p = m_player->playbackPerformance();
        const QRectF plate(rect.right() + 1 - 10 - 72, rect.top() + 10, 72, 28);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 204));
        painter.drawRoundedRect(plate, 3, 3);
        QFont font = painter.font();
        font.setPixelSize(10);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(plate.x(), plate.y(), 72, 14), Qt::AlignCenter, QStringLiteral("Playback FPS"));
        painter.setPen(Qt::NoPen);
        const QRectF track(plate.x() + 12, plate.bottom() - 5 - 6, 50, 6);
        painter.setBrush(QColor::fromRgbF(0.443, 0.443, 0.443));
        painter.drawRoundedRect(track, 2.5, 2.5);
        painter.setBrush(XRPlaybackMeter::barColor(p));
        painter.drawRoundedRect(QRectF(track.x(), track.y(), XRPlaybackMeter::barWidth(p), 6), 2.5, 2.5);
    });
    m_frameTick.setInterval(kFrameTickMs);
    connect(&m_frameTick, &QTimer::timeout, this, &XRMoviePreviewView::showDueFrame);
    m_controlsHidingTimer.setSingleShot(true);
    m_controlsHidingTimer.setInterval(kControlsHideMs);
    connect(&m_controlsHidingTimer, &QTimer::timeout, this, &XRMoviePreviewView::hideControls);
    m_sink->setPictureAvailableCallback([this] {
        QMetaObject::invokeMethod(this, [this] { if (!m_player->isPlaying()) showDueFrame(); }, Qt::QueuedConnection);
    });
    connect(m_player.get(), &XRCompositedMoviePlayer::currentTimeDidChange, this, [this] {
        updatePlayerLayers();
        emit currentTimeDidAdvance();
    });
    connect(m_player.get(), &XRCompositedMoviePlayer::playingChanged, this, [this](bool playing) {
        if (playing)
            m_frameTick.start();
        else
            m_frameTick.stop();
        updatePlayerLayers();
        emit playingChanged(playing);
    });
    connect(m_player.get(), &XRCompositedMoviePlayer::beep, this, [] { xrmovies::beep(); });
    connect(m_player.get(), &XRCompositedMoviePlayer::playbackFailed, this,
            [this](const platform::Error& error, bool reload) {
                xrmovies::presentError(window(), error);
                if (reload)
                    XRCapturedMovieManager::sharedInstance().reloadCapturedMovies();
            });
    connect(m_player.get(), &XRCompositedMoviePlayer::stillFrameShown, this, &XRMoviePreviewView::showDueFrame);
    updatePlayerLayers();
}

XRMoviePreviewView::~XRMoviePreviewView()
{
    m_sink->setPictureAvailableCallback({});
    m_player->stop();
}

std::shared_ptr<XRCompositedMovie> XRMoviePreviewView::compositedMovie() const
{
    auto source = std::dynamic_pointer_cast<XRCompositedMovieSource>(m_player->source());
    return source ? source->compositedMovie() : nullptr;
}

void XRMoviePreviewView::setCapturedMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                                          const std::shared_ptr<XRFrameCompositorOptions>& options,
                                          bool multipleSelection)
{
    MV_ASSERT(bool(movie) == bool(options));
    MV_ASSERT(!multipleSelection || !movie);
    const bool wasPlaying = isPlaying();
    const auto previous = m_capturedMovie;
    const double t = currentTime();
    m_multipleSelection = multipleSelection;
    m_capturedMovie = movie;
    m_compositorOptions = options;
    if (isPlaying())
        stop();
    makeCompositedMovie();
    if (!movie)
        return;
    if (movie == previous) {
        seekToTime(t);
        if (wasPlaying)
            play();
    }
}

void XRMoviePreviewView::setCompositorOptions(const std::shared_ptr<XRFrameCompositorOptions>& options)
{
    m_compositorOptions = options;
    makeCompositedMovie();
}

void XRMoviePreviewView::makeCompositedMovie()
{
    if (!m_capturedMovie || !m_compositorOptions) {
        setComposited(nullptr);
        return;
    }
    const double t = currentTime();
    auto options = std::make_shared<XRCompositedMovieOptions>();
    options->setCompositorOptions(m_compositorOptions);
    const std::shared_ptr<XRCompositedMovie> present = compositedMovie();
    platform::Error error;
    std::shared_ptr<XRCompositedMovie> made;
    if (present && present->capturedMovie() == m_capturedMovie) {
        if (present->changeOptions(options, &error)) {
            MVLog(kMVLogLevelDetail, "XRMoviePreviewView updated XRCompositedMovie %s",
                  qPrintable(m_capturedMovie->name()));
            made = present;
            // The same time shows other pixels now (and a crop changes the size).
            movieTimingDidChange();
        } else {
            MVLog(kMVLogLevelDetail, "XRMoviePreviewView could not update XRCompositedMovie, so remaking. %s",
                  qPrintable(error.description()));
        }
    }
    if (!made) {
        MVLog(kMVLogLevelDetail, "XRMoviePreviewView making XRCompositedMovie %s", qPrintable(m_capturedMovie->name()));
        made = XRCompositedMovie::compositedMovieWithCaptured(m_capturedMovie, options, 0, &error);
    }
    if (made != present)
        setComposited(made);
    if (!made) {
        const platform::Error shown = foundation::errorByAppendingUserInfo(error, {{QStringLiteral("email"), true}});
        MVLog(kMVLogLevelError, "XRMoviePreviewView couldn't create a composited movie. %s",
              qPrintable(shown.description()));
        xrmovies::presentError(window(), shown);
        if (error.domain() == platform::kApplicationErrorDomain && error.code() == -204)
            XRCapturedMovieManager::sharedInstance().reloadCapturedMovies();
        return;
    }
    seekToTime(t);
}

void XRMoviePreviewView::setComposited(std::shared_ptr<XRCompositedMovie> movie)
{
    if (movie) {
        m_player->setSource(std::make_shared<XRCompositedMovieSource>(movie));
        m_player->setAudio(std::make_shared<XRCompositedMovieAudio>(m_audio, movie->capturedMovie()));
    } else {
        m_player->setSource(nullptr);
        m_player->setAudio(nullptr);
    }
    m_player->displayStaticCurrentFrame();
    updatePlayerLayers();
}

void XRMoviePreviewView::movieTimingDidChange()
{
    if (auto source = std::dynamic_pointer_cast<XRCompositedMovieSource>(m_player->source()))
        source->refreshTiming();
    m_player->displayStaticCurrentFrame();
    updatePlayerLayers();
}

void XRMoviePreviewView::play()
{
    m_player->play();
}

void XRMoviePreviewView::stop()
{
    m_player->stop();
}

void XRMoviePreviewView::seekToTime(double movieTime)
{
    m_player->seekToTime(movieTime);
    updatePlayerLayers();
}

void XRMoviePreviewView::startPlayingAtMovieTime(double movieTime)
{
    if (m_player->source())
        m_player->startPlayingAtMovieTime(movieTime);
}

QRectF XRMoviePreviewView::movieRect() const
{
    // The source's copy of the size: the movie itself may be busy making a still.
    const auto source = std::dynamic_pointer_cast<XRCompositedMovieSource>(m_player->source());
    QSizeF size = xrpreview::kPlaceholderSize;
    if (source) {
        const XRVideoDimensions d = source->dimensions();
        size = QSizeF(d.width, d.height);
    }
    const double controlsHeight = m_controlsView ? m_controlsView->height() : 0;
    const QRectF bounds(0, 0, width(), height());
    return xrpreview::frameForImageSize(
        size, xrpreview::frameContainingMovie(bounds, m_isFullscreen, m_controlsCanOverlapInFullscreen, controlsHeight),
        m_isFullscreen);
}

QRect XRMoviePreviewView::movieRectInWidget() const
{
    return xrpreview::flipped(movieRect(), height()).toRect();
}

void XRMoviePreviewView::setControlsViewShown(bool shown)
{
    m_controlsViewShown = shown;
    if (m_controlsView)
        m_controlsView->setVisible(shown);
    updatePlayerLayers();
}

void XRMoviePreviewView::setIsFullscreen(bool fullscreen)
{
    m_isFullscreen = fullscreen;
    if (!fullscreen) {
        m_controlsHidingTimer.stop();
        showControls();
    }
    updatePlayerLayers();
}

void XRMoviePreviewView::setControlsViewCanOverlapMovieInFullscreen(bool overlap)
{
    m_controlsCanOverlapInFullscreen = overlap;
    updatePlayerLayers();
}

void XRMoviePreviewView::setControlsViewHidesAutomaticallyInFullscreen(bool hides)
{
    m_controlsHideInFullscreen = hides;
    if (!hides)
        showControls();
}

void XRMoviePreviewView::updatePlayerLayers()
{
    const QRect video = movieRectInWidget();
    if (m_videoView->geometry() != video) {
        m_videoView->setGeometry(video);
        emit movieRectDidChange();
    }
    m_videoView->setVisible(!m_multipleSelection);
    const bool wasShown = m_meter.isShown();
    m_meter.update(isPlaying(), m_player->playbackPerformance());
    if (wasShown != m_meter.isShown() || m_meter.isShown())
        m_videoView->update();
    update();
}

void XRMoviePreviewView::showDueFrame()
{
    bool changed = false;
    const platform::PixelBufferRef picture = m_sink->pictureToShow(&changed);
    if (changed)
        m_videoView->setPixelBuffer(picture);
}

void XRMoviePreviewView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(30, 30, 30));
    QLinearGradient gradient(0, height(), 0, 0);
    gradient.setColorAt(0, QColor::fromRgbF(0.15, 0.15, 0.15, 0.35));
    gradient.setColorAt(0.4, QColor::fromRgbF(0, 0, 0, 0.35));
    painter.fillRect(rect(), gradient);
    const QRect video = movieRectInWidget();
    if (m_multipleSelection) {
        painter.fillRect(video, QColor(0, 0, 0, 128));
        painter.setPen(QColor(255, 255, 255, 128));
        painter.drawText(video, Qt::AlignCenter, QStringLiteral("Multiple Selection"));
        return;
    }
    // The video's shadow.
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 8; i > 0; i -= 2) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 16));
        painter.drawRoundedRect(QRectF(video).adjusted(-i, -i, i, i), i, i);
    }
}

void XRMoviePreviewView::resizeEvent(QResizeEvent*)
{
    updatePlayerLayers();
}

void XRMoviePreviewView::keyPressEvent(QKeyEvent* event)
{
    const bool option = event->modifiers() & Qt::AltModifier;
    switch (xrmovies::platformKeyCode(event->key())) {
    case xrmovies::kKeyCodeSpace:
        if (isPlaying())
            stop();
        else
            play();
        return;
    case xrmovies::kKeyCodeLeftArrow:
        if (!isPlaying())
            seekToTime(option ? 0.0 : currentTime() - 1.0);
        return;
    case xrmovies::kKeyCodeRightArrow:
        if (!isPlaying())
            seekToTime(option ? std::numeric_limits<double>::max() : currentTime() + 1.0);
        return;
    case xrmovies::kKeyCodeEscape:
        emit exitRequested();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void XRMoviePreviewView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void XRMoviePreviewView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_canPlay || !movieRectInWidget().contains(event->position().toPoint()))
        return;
    if (isPlaying())
        stop();
    else
        play();
}

void XRMoviePreviewView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_isFullscreen || !m_controlsHideInFullscreen)
        return;
    showControls();
    if (!m_controlsView || !m_controlsView->geometry().contains(m_controlsView->parentWidget()->mapFrom(this, event->position().toPoint())))
        m_controlsHidingTimer.start();
}

void XRMoviePreviewView::showControls()
{
    m_controlsHidingTimer.stop();
    if (m_controlsView && m_controlsViewShown)
        m_controlsView->setVisible(true);
    unsetCursor();
}

void XRMoviePreviewView::hideControls()
{
    if (m_controlsView)
        m_controlsView->setVisible(false);
    setCursor(Qt::BlankCursor);
}

void XRMoviePreviewView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_menuProvider)
        return;
    QMenu menu(this);
    menu.setPalette(palette());  // a menu is a window: it takes no palette from the view
    m_menuProvider(menu);
    if (!menu.isEmpty())
        menu.exec(event->globalPos());
}

bool XRMoviePreviewView::dropIsAnImage(const QMimeData* data) const
{
    if (!data->hasUrls() || data->urls().size() != 1 || !data->urls().first().isLocalFile())
        return false;
    QImageReader reader(data->urls().first().toLocalFile());
    return reader.canRead();
}

void XRMoviePreviewView::dragEnterEvent(QDragEnterEvent* event)
{
    m_dragIsAnImage = dropIsAnImage(event->mimeData());
    if (!m_dragIsAnImage) {
        m_dropHighlight = false;
        m_videoView->update();
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void XRMoviePreviewView::dragMoveEvent(QDragMoveEvent* event)
{
    const bool over = m_dragIsAnImage && movieRectInWidget().contains(event->position().toPoint());
    if (over != m_dropHighlight) {
        m_dropHighlight = over;
        m_videoView->update();
    }
    if (over)
        event->acceptProposedAction();
    else
        event->ignore();
}

void XRMoviePreviewView::dragLeaveEvent(QDragLeaveEvent*)
{
    m_dropHighlight = false;
    m_videoView->update();
}

void XRMoviePreviewView::dropEvent(QDropEvent* event)
{
    m_dropHighlight = false;
    m_videoView->update();
    if (!m_dragIsAnImage || !movieRectInWidget().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit emblemImageDropped(event->mimeData()->urls().first());
}

void XRMoviePreviewView::hideEvent(QHideEvent*)
{
    // Leaving the window ends a playback, as the view leaving its superview does.
    if (!window()->isVisible())
        stop();
}
