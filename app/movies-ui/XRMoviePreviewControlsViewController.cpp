#include "app/movies-ui/XRMoviePreviewControlsViewController.h"

#include "app/movies-ui/XRControlButton.h"
#include "app/movies-ui/XRMoviePreviewScrubberView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

XRMoviePreviewControlsViewController::XRMoviePreviewControlsViewController(QWidget* parent)
    : QWidget(parent)
    , m_playPause(new XRControlButton(XRControlButton::Glyph::Play, this))
    , m_scrubber(new XRMoviePreviewScrubberView(this))
    , m_timecode(new QLabel(this))
    , m_fullscreen(new XRControlButton(XRControlButton::Glyph::EnterFullScreen, this))
{
    setObjectName(QStringLiteral("XRMoviePreviewControlsViewController"));
    m_playPause->setObjectName(QStringLiteral("playPauseButton"));
    m_fullscreen->setObjectName(QStringLiteral("fullscreenButton"));
    m_timecode->setObjectName(QStringLiteral("timecodeField"));
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(9);
    m_timecode->setFont(font);
    m_timecode->setStyleSheet(QStringLiteral("color: white;"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(6);
    layout->addWidget(m_playPause);
    layout->addWidget(m_scrubber, 1);
    layout->addWidget(m_timecode);
    layout->addWidget(m_fullscreen);
    setFixedHeight(38);

    connect(m_playPause, &QAbstractButton::clicked, this, [this] {
        if (m_isPlaying)
            emit controlsDidClickPause();
        else
            emit controlsDidClickPlay();
    });
    connect(m_fullscreen, &QAbstractButton::clicked, this, &XRMoviePreviewControlsViewController::controlsDidClickEnterFullScreen);
    connect(m_scrubber, &XRMoviePreviewScrubberView::didStartDragging, this,
            &XRMoviePreviewControlsViewController::controlsDidStartScrubbing);
    connect(m_scrubber, &XRMoviePreviewScrubberView::didSetCurrentTime, this, [this](double t) {
        emit controlsDidScrubToTime(t);
        updateTimecode();
    });
    connect(m_scrubber, &XRMoviePreviewScrubberView::didStopDragging, this,
            &XRMoviePreviewControlsViewController::controlsDidStopScrubbing);
    updateTimecode();
}

void XRMoviePreviewControlsViewController::setDuration(double seconds)
{
    m_scrubber->setDuration(seconds);
    updateTimecode();
}

double XRMoviePreviewControlsViewController::duration() const
{
    return m_scrubber->duration();
}

void XRMoviePreviewControlsViewController::setCurrentTime(double seconds)
{
    m_scrubber->setCurrentTime(seconds);
    updateTimecode();
}

double XRMoviePreviewControlsViewController::currentTime() const
{
    return m_scrubber->currentTime();
}

void XRMoviePreviewControlsViewController::setIsPlaying(bool playing)
{
    m_isPlaying = playing;
    m_playPause->setGlyph(playing ? XRControlButton::Glyph::Pause : XRControlButton::Glyph::Play);
    m_playPause->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

void XRMoviePreviewControlsViewController::setIsFullscreen(bool fullscreen)
{
    m_fullscreen->setGlyph(fullscreen ? XRControlButton::Glyph::ExitFullScreen : XRControlButton::Glyph::EnterFullScreen);
}

void XRMoviePreviewControlsViewController::setShowsBackground(bool shows)
{
    m_showsBackground = shows;
    update();
}

void XRMoviePreviewControlsViewController::updateTimecode()
{
    m_timecode->setText(QStringLiteral("%1 / %2").arg(m_formatter.stringForSeconds(currentTime()),
                                                      m_formatter.stringForSeconds(duration())));
}

void XRMoviePreviewControlsViewController::paintEvent(QPaintEvent*)
{
    if (!m_showsBackground)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0.15, 0.15, 0.15, 0.35));
}
