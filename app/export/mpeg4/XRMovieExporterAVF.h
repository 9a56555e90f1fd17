#pragma once

#include "app/export/exporter/XRMovieExporterWithProducerAndAudioGraph.h"
#include "app/export/support/XRExportErrors.h"
#include "app/export/support/XRTrackPump.h"
#include "platform/DispatchQueue.h"
#include "platform/MediaTime.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class PLFrameEncoder;
class XRAssetWriter;
class XRAssetWriterInput;

// The worker of export interface 3: an MPEG-4 or QuickTime movie with H.264, HEVC or ProRes video and one or two
// mixed audio tracks. The serial frame encoder compresses the composited frames and the writer's video input
// takes its packets as they are; the writer compresses the audio graphs' mixed sound itself.
//
// Every writer input asks for data on one serial queue, so the video loop and the audio loops never run at once
// and the writer's readiness alone decides how they interleave. The video loop may hold that queue while the
// encoder has no packet ready.
class XRMovieExporterAVF final : public XRMovieExporterWithProducerAndAudioGraph
{
public:
    // Application-domain codes of this worker.
    static constexpr qint64 kErrorAudioInputException = XRExportErrors::kErrorAudioInputException;
    static constexpr qint64 kErrorAudioInputNotCreated = XRExportErrors::kErrorAudioInputNotCreated;
    static constexpr qint64 kErrorWriterNotCreated = XRExportErrors::kErrorWriterNotCreated;
    static constexpr qint64 kErrorWriterDidNotStart = XRExportErrors::kErrorWriterDidNotStart;
    static constexpr qint64 kErrorSessionDidNotStart = XRExportErrors::kErrorSessionDidNotStart;
    static constexpr qint64 kErrorWriterFailed = XRExportErrors::kErrorWriterFailed;
    static constexpr qint64 kErrorOutputSettingsNotSupported = XRExportErrors::kErrorOutputSettingsNotSupported;
    static constexpr qint64 kErrorFinishingFailed = XRExportErrors::kErrorFinishingFailed;
    static constexpr qint64 kErrorTooLargeForH264 = XRExportErrors::kErrorTooLargeForH264;
    static constexpr qint64 kErrorVideoSettingsRejected = XRExportErrors::kErrorVideoSettingsRejected;
    static constexpr qint64 kErrorVideoInputInvalid = XRExportErrors::kErrorVideoInputInvalid;
    static constexpr qint64 kErrorVideoInputRejected = XRExportErrors::kErrorVideoInputRejected;
    static constexpr qint64 kErrorCannotCreateFile = XRExportErrors::kErrorCannotCreateFile;

    static constexpr std::int32_t kMovieTimeScale = 3000;
    static constexpr int kMaxH264Width = 4096;
    static constexpr int kMaxH264Height = 2304;
    static constexpr double kProgressInterval = 1.0 / 15.0;
    static constexpr double kDefaultAudioSampleRate = 48000.0;

    // Codes from the writer's side that the error mapping recognises.
    static constexpr qint64 kVTVideoEncoderMalfunctionErr = XRExportErrors::kVTVideoEncoderMalfunctionErr;
    static constexpr qint64 kAVErrorOutputSettingsNotSupported = XRExportErrors::kAVErrorOutputSettingsNotSupported;

    XRMovieExporterAVF();
    ~XRMovieExporterAVF() override;

    double audioGraphSampleRate() const override;

    // The export's error for a failure of the writer (or of what feeds it): a failing file system, a full disk
    // and a file past the size limit keep their own domains and codes; the rest become -109 or -110.
    platform::Error makeErrorFromAssetWriterError(const platform::Error& writerError) const;

    // For tests: the writer once set up.
    XRAssetWriter* assetWriter() const { return m_assetWriter.get(); }

protected:
    bool setupDestination(platform::Error* error) override;
    bool startWriting(const platform::DispatchGroup& group, platform::Error* error) override;
    bool writingDidFail(platform::Error* error) override;
    void finishWritingWithCompletionHandler(std::function<void(const platform::Error& error)> handler) override;
    void cancelWriting() override;
    void cleanupWriting() override;

private:
    // The encoder over the base's frame producer and the muxer's video input it feeds.
    bool setUpVideoInput(platform::Error* error);
    // One muxer audio input for each of the base's mixing graphs.
    bool setUpAudioInputs(platform::Error* error);
    bool configureAudioInputForAudioGraph(std::size_t index, platform::Error* error);
    void writeVideoToAsset(const platform::DispatchGroup& group);
    void writeAudioToAsset(const platform::DispatchGroup& group);
    const char* videoStopReason();
    XRTrackPump::Step videoStep();
    void videoEnded(bool withError, const char* reason);
    const char* audioStopReason();
    XRTrackPump::Step audioStep(std::size_t index);
    void audioEnded(std::size_t index, bool withError, const char* reason);
    QVariantMap videoSettings() const;
    QString videoCodec() const;

    platform::DispatchQueue m_queue;
    std::unique_ptr<XRAssetWriter> m_assetWriter;
    XRAssetWriterInput* m_writerVideoInput = nullptr;
    std::unique_ptr<PLFrameEncoder> m_encoder;
    std::vector<XRAssetWriterInput*> m_writerAudioInputs;
    std::unique_ptr<platform::DispatchGroup> m_group;

    // The queue's, but for the flags the base reads once the group is empty.
    bool m_anErrorOccurred = false;
    XRTrackPump m_videoPump;
    std::vector<std::unique_ptr<XRTrackPump>> m_audioPumps;  // one for each audio input
    platform::MediaTime m_frameDuration;
    platform::MediaTime m_movieDuration;
    platform::MediaTime m_currentVideoExportTime;
    double m_exactMovieDurationSeconds = 0.0;
    std::uint64_t m_consumedFrameNumber = 0;
    // One throttle per export, so two exports in one process never hold back each other's progress.
    std::atomic<double> m_lastProgressTime{0.0};
    std::atomic<double> m_lastTimeLog{0.0};
};
