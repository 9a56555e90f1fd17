#pragma once

#include "app/movies-ui/XRTimecodeFormatter.h"

#include <QWidget>

class QLabel;
class QPushButton;
class XRMoviePreviewTrimmingScrubberView;

// The controls that replace the playback bar while a recording is trimmed: the trimming bar, the time left from
// the playhead to the end, Cancel and Commit (enabled only while something is kept).
class XRMoviePreviewTrimmingControlsViewController : public QWidget
{
    Q_OBJECT
public:
    explicit XRMoviePreviewTrimmingControlsViewController(QWidget* parent = nullptr);

    void setDuration(double seconds);
    void setCurrentMovieTime(double seconds);
    void setTrimStartTime(double seconds);
    void setTrimEndTime(double seconds);
    double duration() const;
    double currentMovieTime() const;
    double trimStartTime() const;
    double trimEndTime() const;

    XRMoviePreviewTrimmingScrubberView* scrubberView() const { return m_scrubber; }
    QLabel* timecodeField() const { return m_timecode; }
    QPushButton* commitButton() const { return m_commit; }
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    void trimmingControlsDidScrubToTime(double seconds);
    void commitTrimming();
    void cancelTrimming();

private:
    void updateTimecode();

    XRMoviePreviewTrimmingScrubberView* m_scrubber;
    QLabel* m_timecode;
    QPushButton* m_cancel;
    QPushButton* m_commit;
    XRTimecodeFormatter m_formatter{0};
};
