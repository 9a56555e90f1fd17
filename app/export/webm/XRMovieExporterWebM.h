#pragma once

#include "app/export/exporter/XRMovieExporterWithProducerAndAudioGraph.h"
#include "app/export/support/XRExportErrors.h"
#include "platform/DispatchQueue.h"
#include "platform/DispatchSource.h"
#include "platform/MediaTime.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class WebMWriter;
class XRMovieExporterWebMInput;

// The worker of the WebM export: VP8 or VP9 video from the composited frames and one Vorbis track per audio
// graph. Each input encodes on its own thread into its queue of encoded samples; one serial writing queue takes
// the sample with the smallest presentation time across all queues (video first on ties, then the earlier audio
// track) into the writer, woken by every enqueue and once a second.
//
// Any failure on the way (an encoder's status, an append, the finishing, flush or close) fails the export; an
// input whose queue is full waits for the writer instead of dropping the sample.
class XRMovieExporterWebM final : public XRMovieExporterWithProducerAndAudioGraph
{
public:
    static constexpr qint64 kErrorWriterNotCreated = XRExportErrors::kErrorWriterNotCreated;
    static constexpr qint64 kErrorWriterFailed = XRExportErrors::kErrorWriterFailed;
    static constexpr double kDefaultAudioSampleRate = 48000.0;
    static constexpr double kProgressInterval = 1.0 / 15.0;

    XRMovieExporterWebM();
    ~XRMovieExporterWebM() override;

    double audioGraphSampleRate() const override;

protected:
    bool setupDestination(platform::Error* error) override;
    bool startWriting(const platform::DispatchGroup& group, platform::Error* error) override;
    bool writingDidFail(platform::Error* error) override;
    void finishWritingWithCompletionHandler(std::function<void(const platform::Error& error)> handler) override;
    void cancelWriting() override;
    void cleanupWriting() override;

private:
    // The VP8/VP9 encoder over the base's frame producer and its track in the writer.
    bool setUpVideoInput(platform::Error* error);
    // One Vorbis encoder and track for each of the base's mixing graphs.
    bool setUpAudioInputs(platform::Error* error);
    void writeAvailableMedia();
    void stopWriting(bool cancelled, const char* reason);
    void recordFailure(const platform::Error& failure);
    platform::Error writerFailure(const platform::Error& underlying) const;

    std::unique_ptr<WebMWriter> m_writer;
    platform::MediaTime m_frameDuration;
    double m_movieDurationSeconds = 0.0;
    std::shared_ptr<XRMovieExporterWebMInput> m_videoInput;
    std::vector<std::shared_ptr<XRMovieExporterWebMInput>> m_audioInputs;
    platform::DispatchQueue m_writingQueue;
    platform::DispatchSource m_writingAvailableSource;
    platform::DispatchSource m_writingTimerSource;
    std::unique_ptr<platform::DispatchGroup> m_writingGroup;
    std::vector<std::uint64_t> m_triggers;

    mutable std::mutex m_failureMutex;
    platform::Error m_failure;  // the first failure of an input or of the writer
    // One throttle per export, so two exports in one process never hold back each other's progress.
    std::atomic<double> m_lastProgressTime{0.0};
    std::atomic<double> m_lastTimeLog{0.0};
};
