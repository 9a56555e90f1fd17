#include "app/movies-ui/XRQuickTestExportView.h"

#include "app/movies-ui/XRControlButton.h"
#include "app/movies-ui/XRMoviePreviewScrubberView.h"
#include "app/movies-ui/XRMoviesUISupport.h"
#include "app/movies-ui/XRPixelBufferView.h"
#include "app/movies-ui/quicktest/XRQuickTestMovieSource.h"
#include "app/movies-ui/quicktest/XRQuickTestViewController.h"
#include "app/store/library/XRCapturedMovie.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kFrameTickMs = 16;
constexpr int kProgressRange = 1000;

// Holds the picture at the movie's proportions, centred on black.
class XRQuickTestVideoArea : public QWidget
{
public:
    XRQuickTestVideoArea(XRPixelBufferView* video, QWidget* parent) : QWidget(parent), m_video(video)
    {
        video->setParent(this);
        setAutoFillBackground(true);
        QPalette black = palette();
        black.setColor(QPalette::Window, Qt::black);
        setPalette(black);
        setMinimumSize(320, 180);
    }
    void setMovieSize(QSize size)
    {
        m_movieSize = size;
        fit();
    }

protected:
    void resizeEvent(QResizeEvent*) override { fit(); }

private:
    void fit()
    {
        if (m_movieSize.isEmpty()) {
            m_video->setGeometry(rect());
            return;
        }
        const QSize fitted = m_movieSize.scaled(size(), Qt::KeepAspectRatio);
        m_video->setGeometry(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted));
    }
    XRPixelBufferView* m_video;
    QSize m_movieSize;
};

}  // namespace

XRQuickTestExportView::XRQuickTestExportView(XRQuickTestViewController* page, QWidget* parent)
    : QWidget(parent),
      m_page(page),
      m_progress(new QProgressBar(this)),
      m_status(new QLabel(this)),
      m_movieView(new XRPixelBufferView(this)),
      m_playButton(new XRControlButton(XRControlButton::Glyph::Play, this)),
      m_scrubber(new XRMoviePreviewScrubberView(this)),
      m_backButton(new QPushButton(QStringLiteral("Back"), this)),
      m_nextButton(new QPushButton(QStringLiteral("Next…"), this)),
      m_controls(new QWidget(this)),
      m_sink(std::make_shared<XRFrameDisplaySink>()),
      m_player(std::make_unique<XRCompositedMoviePlayer>(m_sink))
{
    setObjectName(QStringLiteral("quickTestExportView"));
    m_movieView->setObjectName(QStringLiteral("movieView"));
    m_progress->setTextVisible(false);
    m_status->setAlignment(Qt::AlignCenter);
    m_backButton->setObjectName(QStringLiteral("quickTestBackButton"));
    m_nextButton->setObjectName(QStringLiteral("quickTestNextButton"));
    m_nextButton->setDefault(true);
    m_playButton->setObjectName(QStringLiteral("quickTestPlayButton"));

    auto* controls = new QHBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->addWidget(m_playButton);
    controls->addWidget(m_scrubber, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_backButton);
    buttons->addWidget(m_nextButton);

    m_videoArea = new XRQuickTestVideoArea(m_movieView, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addWidget(m_videoArea, 1);
    layout->addWidget(m_controls);
    layout->addWidget(m_progress);
    layout->addWidget(m_status);
    layout->addLayout(buttons);
    m_videoArea->hide();
    m_controls->hide();

    m_frameTick.setInterval(kFrameTickMs);
    connect(&m_frameTick, &QTimer::timeout, this, &XRQuickTestExportView::showDueFrame);
    m_sink->setPictureAvailableCallback([this] {
        QMetaObject::invokeMethod(this, [this] { if (!m_player->isPlaying()) showDueFrame(); }, Qt::QueuedConnection);
    });
    connect(m_player.get(), &XRCompositedMoviePlayer::stillFrameShown, this, &XRQuickTestExportView::showDueFrame);
    connect(m_player.get(), &XRCompositedMoviePlayer::playingChanged, this, [this](bool playing) {
        if (playing)
            m_frameTick.start();
        else
            m_frameTick.stop();
        updatePlayButton();
    });
    connect(m_player.get(), &XRCompositedMoviePlayer::currentTimeDidChange, this, [this] {
        if (!m_scrubber->isDragging())
            m_scrubber->setCurrentTime(m_player->currentTime());
    });
    connect(m_player.get(), &XRCompositedMoviePlayer::playbackFailed, this,
            [this](const platform::Error& error, bool) { xrmovies::presentError(window(), error); });
    connect(m_player.get(), &XRCompositedMoviePlayer::beep, this, [] { xrmovies::beep(); });

    connect(m_playButton, &QAbstractButton::clicked, this, [this] {
        if (m_player->isPlaying())
            pause();
        else
            play();
    });
    connect(m_scrubber, &XRMoviePreviewScrubberView::didStartDragging, this, [this] { m_player->stop(); });
    connect(m_scrubber, &XRMoviePreviewScrubberView::didSetCurrentTime, this, [this](double seconds) {
        m_player->seekToTime(seconds);
    });
    connect(m_backButton, &QPushButton::clicked, this, [this] {
        if (m_backAction)
            m_backAction();
    });
    connect(m_nextButton, &QPushButton::clicked, this, [this] {
        if (m_nextAction)
            m_nextAction();
    });

    connect(page, &XRQuickTestViewController::progressChanged, this, &XRQuickTestExportView::updateProgress);
    connect(page, &XRQuickTestViewController::isLoadingMovieChanged, this, &XRQuickTestExportView::updateProgress);
    connect(page, &XRQuickTestViewController::fileURLChanged, this, &XRQuickTestExportView::showFile);
    updateProgress();
}

XRQuickTestExportView::~XRQuickTestExportView()
{
    m_sink->setPictureAvailableCallback({});
    m_player->stop();
}

void XRQuickTestExportView::play()
{
    if (m_player->source())
        m_player->play();
}

void XRQuickTestExportView::pause()
{
    m_player->stop();
}

void XRQuickTestExportView::showFile(const QUrl& url)
{
    // The player lets go of the file before the page deletes it.
    m_player->stop();
    m_player->setSource(nullptr);
    m_player->setAudio(nullptr);
    m_sink->flushAndRemoveImage();
    m_movieView->setPixelBuffer(nullptr);
    if (url.isEmpty()) {
        m_videoArea->hide();
        m_controls->hide();
        updateProgress();
        return;
    }
    platform::Error error;
    auto source = XRQuickTestMovieSource::create(url.toLocalFile(), &error);
    if (!source) {
        xrmovies::presentError(window(), error);
        return;
    }
    m_scrubber->setDuration(source->duration());
    m_scrubber->setCurrentTime(0);
    m_player->setSource(source);
    const auto movie = m_page->capturedMovie();
    if (movie && movie->hasAudio())
        m_player->setAudio(std::make_shared<XRQuickTestMovieAudio>(url.toLocalFile()));
    if (const auto first = source->frameAtTime(0); first && first->pixelBuffer())
        static_cast<XRQuickTestVideoArea*>(m_videoArea)->setMovieSize(
            QSize(first->pixelBuffer()->width(), first->pixelBuffer()->height()));
    m_videoArea->show();
    m_controls->show();
    updateProgress();
    m_player->play();
}

void XRQuickTestExportView::updateProgress()
{
    const bool loading = m_page->isLoadingMovie();
    m_progress->setVisible(loading);
    m_status->setVisible(loading || !m_page->hasLoadedMovie());
    const double p = m_page->progress();
    if (p < 0) {
        m_progress->setRange(0, 0);
    } else {
        m_progress->setRange(0, kProgressRange);
        m_progress->setValue(int(std::clamp(p, 0.0, 1.0) * kProgressRange));
    }
    m_status->setText(m_page->statusText());
}

void XRQuickTestExportView::showDueFrame()
{
    bool changed = false;
    const platform::PixelBufferRef picture = m_sink->pictureToShow(&changed);
    if (changed)
        m_movieView->setPixelBuffer(picture);
}

void XRQuickTestExportView::updatePlayButton()
{
    m_playButton->setGlyph(m_player->isPlaying() ? XRControlButton::Glyph::Pause : XRControlButton::Glyph::Play);
}
