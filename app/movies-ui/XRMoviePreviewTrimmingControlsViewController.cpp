#include "app/movies-ui/XRMoviePreviewTrimmingControlsViewController.h"

#include "app/movies-ui/XRMoviePreviewTrimmingScrubberView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

XRMoviePreviewTrimmingControlsViewController::XRMoviePreviewTrimmingControlsViewController(QWidget* parent)
    : QWidget(parent)
    , m_scrubber(new XRMoviePreviewTrimmingScrubberView(this))
    , m_timecode(new QLabel(this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_commit(new QPushButton(QStringLiteral("Commit"), this))
{
    setObjectName(QStringLiteral("XRMoviePreviewTrimmingControlsViewController"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_commit->setObjectName(QStringLiteral("commitButton"));
    m_timecode->setObjectName(QStringLiteral("timecodeField"));
    m_timecode->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_timecode->setStyleSheet(QStringLiteral("color: white;"));
    m_commit->setDefault(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(8);
    layout->addWidget(m_scrubber, 1);
    layout->addWidget(m_timecode);
    layout->addWidget(m_cancel);
    layout->addWidget(m_commit);
    setFixedHeight(38);
    connect(m_scrubber, &XRMoviePreviewTrimmingScrubberView::scrubberDidSetCurrentTime, this, [this](double t) {
        emit trimmingControlsDidScrubToTime(t);
        updateTimecode();
    });
    connect(m_cancel, &QPushButton::clicked, this, &XRMoviePreviewTrimmingControlsViewController::cancelTrimming);
    connect(m_commit, &QPushButton::clicked, this, &XRMoviePreviewTrimmingControlsViewController::commitTrimming);
    updateTimecode();
}

void XRMoviePreviewTrimmingControlsViewController::setDuration(double seconds)
{
    m_scrubber->setDuration(seconds);
    updateTimecode();
}

void XRMoviePreviewTrimmingControlsViewController::setCurrentMovieTime(double seconds)
{
    m_scrubber->setCurrentMovieTime(seconds);
    updateTimecode();
}

void XRMoviePreviewTrimmingControlsViewController::setTrimStartTime(double seconds)
{
    m_scrubber->setTrimStartTime(seconds);
    updateTimecode();
}

void XRMoviePreviewTrimmingControlsViewController::setTrimEndTime(double seconds)
{
    m_scrubber->setTrimEndTime(seconds);
    updateTimecode();
}

double XRMoviePreviewTrimmingControlsViewController::duration() const { return m_scrubber->duration(); }
double XRMoviePreviewTrimmingControlsViewController::currentMovieTime() const { return m_scrubber->currentMovieTime(); }
double XRMoviePreviewTrimmingControlsViewController::trimStartTime() const { return m_scrubber->trimStartTime(); }
double XRMoviePreviewTrimmingControlsViewController::trimEndTime() const { return m_scrubber->trimEndTime(); }

void XRMoviePreviewTrimmingControlsViewController::updateTimecode()
{
    m_timecode->setText(m_formatter.stringForSeconds(duration() - currentMovieTime()));
    m_cancel->setEnabled(true);
    m_commit->setEnabled(trimEndTime() - trimStartTime() > 0);
}
