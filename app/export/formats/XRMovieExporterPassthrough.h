#pragma once

// The worker of the pass-through export: a QuickTime movie whose video track holds the recording's compressed
// samples exactly as the screen recorder stored them (version-4 video files: H.264, HEVC or ProRes), and whose
// sound tracks hold the system-audio and microphone files' packets, also unchanged. Nothing is decoded or
// re-encoded; trim, crop and the other movie options do not apply.
//
// The video track's codec parameters come from the first sample's format description (the configuration record
// kept under "SampleDescriptionExtensionAtoms"); each sample keeps its own time. The tracks are written as the
// writer's inputs ask for data, on the worker's one serial queue; the export thread waits for them.
//
// Progress (samples written over the frames the file holds) is reported with a stop flag at most 15 times a
// second per export, -99.0 before the file is finished and 1.0 after. A cancelled or failed export removes its
// file.

#include "app/export/exporter/XRMovieExporter.h"
#include "app/export/support/XRExportErrors.h"
#include "app/export/support/XRAssetWriter.h"
#include "app/export/support/XRTrackPump.h"
#include "app/store/codec/XRVTFormatDescription.h"
#include "platform/DispatchGroup.h"
#include "platform/DispatchQueue.h"
#include "platform/FFmpeg.h"

#include <atomic>
#include <memory>
#include <mutex>

class PLFrameReaderV4;
class XRCopiedTrack;
struct AVCodecParameters;
struct AVPacket;

class XRMovieExporterPassthrough final : public XRMovieExporterPlainWorker
{
public:
    // Application-domain codes of this worker.
    static constexpr qint64 kErrorWriterNotCreated = XRExportErrors::kErrorWriterNotCreated;
    static constexpr qint64 kErrorWriterDidNotStart = XRExportErrors::kErrorWriterDidNotStart;
    static constexpr qint64 kErrorSessionDidNotStart = XRExportErrors::kErrorSessionDidNotStart;
    static constexpr qint64 kErrorWriterFailed = XRExportErrors::kErrorWriterFailed;
    static constexpr qint64 kErrorFinishingFailed = XRExportErrors::kErrorFinishingFailed;
    static constexpr qint64 kErrorInputRejected = XRExportErrors::kErrorVideoInputRejected;
    static constexpr qint64 kErrorCannotCreateFile = XRExportErrors::kErrorCannotCreateFile;
    static constexpr qint64 kErrorCannotOpenFile = -2301;
    static constexpr qint64 kErrorNoAudioTrack = -1804;
    // A recording whose video is not stored as compressed samples (version 3), or whose first sample cannot
    // describe the track.
    static constexpr qint64 kErrorNotPassthroughVideo = -2001;

    static constexpr double kProgressInterval = 1.0 / 15.0;
    static constexpr double kProgressLogInterval = 10.0;

    XRMovieExporterPassthrough();
    ~XRMovieExporterPassthrough() override;

    void setSettings(const QVariantMap& settings) override;
    QVariantMap settings() const;
    bool exportMovie(const std::shared_ptr<XRCapturedMovie>& movie, const QUrl& destinationURL,
                     const XRPlainProgressHandler& progressHandler, platform::Error* error) override;

    bool includeSystemAudio() const;
    bool includeMicrophoneAudio() const;
    // The file the copy goes into: MPEG-4 when the page chose it and the recording is H.264 or HEVC; a QuickTime
    // movie otherwise (MPEG-4 has no ProRes mapping).
    static QString fileTypeFor(const QString& chosenFileType, std::uint32_t codecType);
    // The video track's codec parameters from a version-4 format description; null with the reason when the
    // description names no codec we copy or lacks its configuration record.
    static platform::av::ParametersPtr codecParametersForFormatDescription(const XRVTFormatDescription& description,
                                                                      QString* reason);

private:
    bool configureVideo(platform::Error* error);
    bool configureAudio(const QString& path, XRCopiedTrack* track, platform::Error* error);
    void writeVideoToAsset();
    const char* stopReason() const;
    XRTrackPump::Step videoStep();
    bool appendHeldVideoPacket(std::int64_t nextPts);
    void videoEnded(bool withError, const char* note);
    void writeAudioToAsset(XRCopiedTrack& track);
    XRTrackPump::Step audioStep(XRCopiedTrack& track);
    void audioEnded(bool withError, const char* note);
    void reportProgress();
    bool isCancelled() const { return m_cancelled.load(); }
    void cleanup();

    mutable std::mutex m_settingsMutex;
    QVariantMap m_settings;

    QUrl m_destinationURL;
    std::shared_ptr<XRCapturedMovie> m_capturedMovie;
    XRPlainProgressHandler m_progressHandler;
    platform::DispatchQueue m_queue;
    platform::DispatchGroup m_group;
    bool m_anErrorOccurred = false;  // the queue's
    std::atomic<bool> m_cancelled{false};
    std::unique_ptr<PLFrameReaderV4> m_frameReader;
    std::unique_ptr<XRAssetWriter> m_assetWriter;
    std::shared_ptr<const XRVTFormatDescription> m_videoFormatDescription;
    XRAssetWriterInput* m_writerVideoInput = nullptr;
    std::uint32_t m_numberOfFrames = 0;
    std::uint32_t m_frameNumber = 0;
    platform::av::PacketPtr m_heldVideoPacket; // each sample waits for the next, which gives its duration
    std::int64_t m_lastVideoDuration = 0;
    XRTrackPump m_videoPump;
    std::unique_ptr<XRCopiedTrack> m_systemAudio;
    std::unique_ptr<XRCopiedTrack> m_microphoneAudio;
    // One throttle per export, so that two exports in one process do not starve each other's progress.
    std::atomic<double> m_lastProgressTime{0.0};
    std::atomic<double> m_lastProgressLogTime{0.0};
};
