#pragma once

#include "app/movies-ui/player/XRMoviePlayerSource.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class XRAVMovieFrameSource;
class XRCompositedMovieAudioPreviewAVAE_Impl;

// The player's source over a finished movie file (the quick test's result, MP4, QuickTime or WebM): its frames
// decoded in order as they are due, and its stills from a reader of their own that starts again only when asked
// for an earlier time.
class XRQuickTestMovieSource : public XRMoviePlayerSource
{
public:
    // Null with the reader's error when the file has no readable picture.
    static std::shared_ptr<XRQuickTestMovieSource> create(const QString& path, platform::Error* error);
    ~XRQuickTestMovieSource() override;

    const QString& path() const { return m_path; }
    double duration() const override { return m_duration; }
    double currentTime() const override { return m_currentTime.load(); }
    void setCurrentTime(double movieTime) override { m_currentTime.store(movieTime); }
    double trimStartTime() const override { return 0.0; }
    double timeScale() const override { return 1.0; }
    std::shared_ptr<XRCompositedFrame> frameAtTime(double movieTime) override;
    std::shared_ptr<XRMoviePlayerProducer> makeProducer(const XRHostTimebase::Clock& clock,
                                                       platform::Error* error) override;

private:
    explicit XRQuickTestMovieSource(QString path);

    const QString m_path;
    double m_duration = 0.0;
    std::atomic<double> m_currentTime{0.0};
    std::mutex m_stillMutex;  // guards the two below
    std::unique_ptr<XRAVMovieFrameSource> m_stillReader;
    double m_stillReaderTime = 0.0;
};

// The file's sound through the movie audio preview, the file being its one track; a file without sound plays
// none.
class XRQuickTestMovieAudio : public XRMoviePlayerAudio, public std::enable_shared_from_this<XRQuickTestMovieAudio>
{
public:
    explicit XRQuickTestMovieAudio(QString path) : m_path(std::move(path)) {}
    ~XRQuickTestMovieAudio() override;
    void prepare() override;
    void play(double recordingTime, std::uint64_t hostTimeNs) override;
    void stop() override;
    void updateTrackParameters() override {}
    // The preview set while one is prepared; for tests.
    std::shared_ptr<XRCompositedMovieAudioPreviewAVAE_Impl> preview() const;

private:
    const QString m_path;
    mutable std::mutex m_mutex;  // guards the two below
    std::shared_ptr<XRCompositedMovieAudioPreviewAVAE_Impl> m_preview;
    std::uint64_t m_stops = 0;
};
