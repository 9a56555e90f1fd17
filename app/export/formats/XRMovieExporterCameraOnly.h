#pragma once

// The worker of the camera-only export: the recording's camera movie alone, optionally with the microphone,
// trimmed to the recording's trim range, copied without decoding or re-encoding into the file type the export
// page chose.
//
// The camera is copied from its key frame at or before the trim start; the movie's edit list hides the frames
// before the trim start, so playback begins there. The sound (the camera movie's own, else the microphone file)
// is shifted by the microphone delay: a positive delay makes it play later, a negative one earlier (what falls
// before the movie's start is left out).
//
// Progress is reported with the stop flag about every 0.2 s while copying, -99.0 once the copy has ended and
// 1.0 after a success. A cancelled or failed export removes its file.

#include "app/export/exporter/XRMovieExporter.h"
#include "app/export/support/XRExportErrors.h"
#include "app/export/support/XRTrackPump.h"
#include "platform/DispatchGroup.h"
#include "platform/DispatchQueue.h"

#include <atomic>
#include <memory>
#include <mutex>

class XRAssetWriter;
class XRCopiedTrack;

class XRMovieExporterCameraOnly final : public XRMovieExporterPlainWorker
{
public:
    // Application-domain codes of this worker.
    static constexpr qint64 kErrorCameraTrack = XRExportErrors::kErrorCameraTrack;  // no camera track, or one not inserted
    static constexpr qint64 kErrorSessionFailed = XRExportErrors::kErrorWriterFailed;

    static constexpr std::int64_t kProgressIntervalNs = 200'000'000;

    XRMovieExporterCameraOnly();
    ~XRMovieExporterCameraOnly() override;

    void setSettings(const QVariantMap& settings) override;
    QVariantMap settings() const;
    bool exportMovie(const std::shared_ptr<XRCapturedMovie>& movie, const QUrl& destinationURL,
                     const XRPlainProgressHandler& progressHandler, platform::Error* error) override;

private:
    void writeTrack(XRCopiedTrack& track);
    const char* stopReason() const;
    XRTrackPump::Step trackStep(XRCopiedTrack& track);
    void trackEnded(XRCopiedTrack& track, bool withError, const char* note);
    // Calls the handler with the stop flag; false once the export is cancelled.
    bool reportProgress(double progress);
    bool failWithSessionError(const platform::Error& sessionError, platform::Error* error);
    void cleanup();

    mutable std::mutex m_settingsMutex;
    QVariantMap m_settings;

    QUrl m_destinationURL;
    std::shared_ptr<XRCapturedMovie> m_capturedMovie;
    XRPlainProgressHandler m_progressHandler;
    std::atomic<bool> m_cancelled{false};
    platform::DispatchQueue m_queue;
    platform::DispatchGroup m_group;
    std::unique_ptr<XRAssetWriter> m_assetWriter;
    std::unique_ptr<XRCopiedTrack> m_video;
    std::unique_ptr<XRCopiedTrack> m_audio;
    bool m_anErrorOccurred = false;  // the queue's
    platform::Error m_trackError;    // the queue's: why a track failed
};
