#pragma once

#include "app/export/exporter/XRMovieExporter.h"

#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <memory>

class MVGIFWriter;
class PLCompositedFrameProducer;

// The worker of the animated-GIF export: pulls the composited frames at the movie's frame rate, not in real
// time, and appends them to the GIF writer with presentation times in hundredths of a second. There is no sound.
//
// One object serves one export, on the exporter's body thread; it always finishes or cancels its writer, and a
// cancelled export leaves no file.
class XRMovieExporterGIF final : public XRMovieExporterCompositedWorker
{
public:
    // Keys of the GIF settings dictionary.
    static inline const QString kLoopingKey = QStringLiteral("looping");
    static inline const QString kColorStrategyKey = QStringLiteral("colorStrategy");
    static inline const QString kDitheringKey = QStringLiteral("dithering");
    static inline const QString kDurationOfLastFrameKey = QStringLiteral("durationOfLastFrame");

    static constexpr double kProgressInterval = 1.0 / 30.0;

    XRMovieExporterGIF();
    ~XRMovieExporterGIF() override;

    void setSettings(const QVariantMap& settings) override { m_settings = settings; }
    const QVariantMap& settings() const { return m_settings; }

    // True when the file was written or the export cancelled; false with the producer's or the writer's error.
    bool exportMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                     const std::shared_ptr<XRCompositedMovie>& compositedMovie, const QUrl& destinationURL,
                     const XRCompositedProgressHandler& progressHandler, platform::Error* error) override;

private:
    void writeVideoToAsset();
    void cleanup();
    platform::Error writerFailure(const platform::Error& writerError) const;

    QVariantMap m_settings;
    QUrl m_destinationURL;
    std::shared_ptr<XRCapturedMovie> m_capturedMovie;
    std::shared_ptr<XRCompositedMovie> m_compositedMovie;
    std::shared_ptr<PLCompositedFrameProducer> m_compositedFrameProducer;
    XRCompositedProgressHandler m_progressHandler;
    std::unique_ptr<MVGIFWriter> m_writer;
    bool m_cancelled = false;  // the progress handler's stop flag; this thread only
    double m_movieDuration = 0.0;
    double m_frameDuration = 0.0;
    double m_currentVideoExportTime = 0.0;
    // One throttle per export, so two exports in one process never hold back each other's progress or cancel.
    std::atomic<double> m_lastProgressTime{0.0};
};
