#pragma once

#include "foundation/MVDispatchHelpers.h"
#include "app/capture/pacer/XRFrameReader.h"
#include "app/capture/recorder/XRScreenRecorder.h"
#include "app/store/codec/XRFrameCompressor.h"
#include "app/store/video/XRFrameStreamer.h"
#include "app/store/video/XRFrameWritingPipeline.h"
#include "platform/DispatchQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

// The screen recorder of a recording session: it sets up the frame pacer, the frame compressor (JPEG dirty
// rectangles for 'PLJ1', a video codec otherwise), the frame-writing pipeline and the streamer of the package's
// `Video` file; passes every grabbed frame to the pipeline; asks the pacer to skip frames while the pipeline is
// overloaded; and at the stop drains the pipeline, finishes the video file and merges the results into the
// package's info file.
//
// Threads: the contract's calls and the finish on the main queue; pacer callbacks on the frame-sending thread;
// writing on the pipeline's write queue. The lock queue "XRClassicScreenRecorderLock" guards the written-frame
// results.
class XRClassicScreenRecorder final : public XRScreenRecorder, private XRFrameReaderDelegate
{
public:
    // Limits of the pipeline's waiting work past which frames are skipped (the pipeline's units).
    static constexpr std::int64_t kMaxCompressTimeCost = 88'473'600;
    static constexpr std::int64_t kMaxCompressMemoryCost = 353'894'400;
    static constexpr std::int64_t kMaxWriteCost = 125'829'120;

    // What the recorder runs on besides the session's objects. The defaults are the application's: the main
    // queue, the stream XRScreenFrameStreamFactory chooses and the system cursor; tests give their own.
    struct Environment {
        platform::DispatchQueue mainQueue = platform::DispatchQueue::main();
        XRFrameReader::StreamFactory streamFactory;
        XRCursorSource::SamplerFactory cursorSampler;
        bool manualTicks = false;
    };

    XRClassicScreenRecorder(const QString& movieFolderPath, XRScreenRecorderDelegate* delegate);
    XRClassicScreenRecorder(const QString& movieFolderPath, XRScreenRecorderDelegate* delegate,
                            Environment environment);
    ~XRClassicScreenRecorder() override;

    void prepareToRecordWithOptions(std::shared_ptr<XRScreenRecordingContext> options,
                                    PrepareCompletion completion) override;
    // A start time already past starts at the first grid point after now, so the recording still begins.
    bool startRecordingAtHostTime(std::uint64_t hostTime, platform::Error* error) override;
    void pauseAtHostTime(std::uint64_t hostTime) override;
    void resumeAtHostTime(std::uint64_t hostTime) override;
    void stopRecording() override;
    void screenDidChange(const XRScreen& screen) override;

    std::uint64_t numberOfBytesRecorded() const override;
    std::uint64_t numberOfFramesRecorded() const override;
    double recordingTimeOfLastRecordedFrame() const override;
    std::uint64_t shouldStallGrabbing() override;
    // The stall rule over the pipeline's waiting work: compression time, then memory, then writing, each only
    // when over its limit.
    static std::uint64_t stallAnswerForCosts(std::int64_t compressTimeCost, std::int64_t compressMemoryCost,
                                             std::int64_t writeCost);
    QByteArray colorProfileData() const override;
    bool cursorIsInFrames() const override;

    XRFrameReader* frameReader() const { return m_frameReader.get(); }
    bool isStopping() const { return m_isStopping.load(); }
    // The error that kept the video file from being finished at the stop (a full disk), if any: the recording
    // is then not valid, and the error has gone to the stop handler too.
    std::optional<platform::Error> finishError() const;
    // The start time the pacer was given (differs from the asked one when that had passed).
    std::uint64_t startRecordingAtHostTime() const { return m_startRecordingAtHostTime.load(); }

private:
    bool setupForRecording(platform::Error* error);
    void writeCompressedFrame(const XRCompressedFrameRef& frame);
    void finishRecording();
    void reportWriteError(const platform::Error& error);
    // Runs `work` on the main queue unless this recorder is gone by then.
    void onMainQueue(std::function<void()> work);

    // XRFrameReaderDelegate
    std::uint64_t frameReaderShouldStall(XRFrameReader* reader) override;
    void frameReaderWillGrabFrameForTime(XRFrameReader* reader, std::uint64_t hostTime) override;
    void frameReaderDidGrabFrame(XRFrameReader* reader, const std::shared_ptr<XRRawVideoFrame>& frame) override;
    void frameReaderDidPause(XRFrameReader* reader) override;
    void frameReaderDidStop(XRFrameReader* reader) override;
    void frameReaderEncounteredError(XRFrameReader* reader, const platform::Error& error) override;
    bool frameReaderShouldForceKeyFrame(XRFrameReader* reader) override;

    Environment m_environment;
    std::unique_ptr<XRFrameReader> m_frameReader;
    std::unique_ptr<XRFrameCompressor> m_frameCompressor;
    std::unique_ptr<XRFrameWritingPipeline> m_pipeline;
    std::unique_ptr<XRFrameStreamer> m_frameStreamer;
    platform::DispatchQueue m_lock;

    // Guarded by m_lock.
    std::uint64_t m_totalNumberOfFramesWrittenToVideoFile = 0;
    double m_recordingTimeOfLastRecordedFrame = 0.0;
    std::uint64_t m_numberOfBytesWritten = 0;
    std::optional<platform::Error> m_finishError;

    std::uint64_t m_previousFrameHostTime = 0;  // frame-sending thread only
    // Written on the main thread, read on the frame-sending thread.
    std::atomic<std::uint64_t> m_startRecordingAtHostTime{0};
    std::atomic<bool> m_isStopping{false};
    // Main thread: the recorder was started. One that was only prepared has no results to merge into the
    // package's info file at the stop (the package is removed then).
    bool m_didStart = false;
    std::atomic<bool> m_writeErrorReported{false};
    foundation::OnceEvery m_stallLog{2000};
    foundation::OnceEvery m_grabLog{2000};
    // Blocks this recorder queues on its main queue hold a weak reference and do nothing once it is gone: the
    // session may release a recorder (one prepared but never started, for example) before the pacer's stop
    // report has reached the main queue.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
