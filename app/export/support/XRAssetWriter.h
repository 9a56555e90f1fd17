#pragma once

// Our asset writer: an MPEG-4 or QuickTime movie written by libavformat, with inputs that say when they are
// ready for more data. Video arrives compressed (packets of a frame encoder, described by its codec
// parameters); audio arrives as float planar PCM and is compressed here (AAC or ALAC through libswresample),
// with timestamps counted from the samples.
//
// Each input holds a bounded queue of packets. One muxing thread, owned by the writer, takes the packet with
// the earliest time among the inputs' heads, waiting for an input that has none unless it is finished: the
// input that runs ahead fills its queue and stops being ready, so the inputs' readiness decides how their
// samples interleave in the file. After a failure every input reports ready and every append fails, so a
// writing loop always hears of it.
//
// The file is opened by startWriting(), flushed to disk by finishing, and removed by cancelWriting(). Writes go
// through our own I/O layer, so a full disk, a file-size limit or a failing device reach the error with their
// errno (XRExportErrors).
//
// Threads: set up and started from one thread; inputs are appended to from one thread each (the worker's
// queue); status and error may be read from any thread.

#include "app/export/support/XRAssetWriterInput.h"
#include "app/export/support/XRExportFileOutput.h"
#include "platform/DispatchQueue.h"
#include "platform/Error.h"
#include "platform/MediaTime.h"

#include <QString>
#include <QVariantMap>

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct AVCodecParameters;
struct AVStream;

class XRAssetWriter
{
public:
    enum class Status { Unknown, Writing, Completed, Failed, Cancelled };

    // File types, as the export settings name them.
    static inline const QString kFileTypeMPEG4 = QStringLiteral("public.mpeg-4");
    static inline const QString kFileTypeQuickTimeMovie = QStringLiteral("com.apple.quicktime-movie");
    static inline const QString kFileTypeAppleM4V = QStringLiteral("com.apple.m4v-video");

    // Audio settings keys and format codes.
    static inline const QString AVFormatIDKey = QStringLiteral("AVFormatIDKey");
    static inline const QString AVSampleRateKey = QStringLiteral("AVSampleRateKey");
    static inline const QString AVNumberOfChannelsKey = QStringLiteral("AVNumberOfChannelsKey");
    static inline const QString AVEncoderBitRateKey = QStringLiteral("AVEncoderBitRateKey");
    static constexpr std::uint32_t kAudioFormatMPEG4AAC = 0x61616320;  // 'aac '
    static constexpr std::uint32_t kAudioFormatAppleLossless = 0x616c6163;  // 'alac'
    static constexpr std::uint32_t kAudioFormatLinearPCM = 0x6c70636d;      // 'lpcm', QuickTime movies only

    static constexpr std::size_t kVideoQueueCapacity = 8;
    static constexpr std::size_t kAudioQueueCapacity = 16;

    // I/O of the writer's file; tests put a failing one here. Returns what write(2) returns, with errno.
    using WriteFunction = XRExportFileOutput::WriteFunction;
    static void setWriteFunctionForTesting(WriteFunction write);

    // Null with an error when the file type is not one we write (the writer keeps the path; nothing is
    // opened yet).
    static std::unique_ptr<XRAssetWriter> create(const QString& path, const QString& fileType, platform::Error* error);
    ~XRAssetWriter();
    XRAssetWriter(const XRAssetWriter&) = delete;
    XRAssetWriter& operator=(const XRAssetWriter&) = delete;

    QString path() const { return m_path; }
    QString fileType() const { return m_fileType; }

    void setShouldOptimizeForNetworkUse(bool optimize) { m_optimizeForNetworkUse = optimize; }
    bool shouldOptimizeForNetworkUse() const { return m_optimizeForNetworkUse; }
    void setMovieTimeScale(std::int32_t timescale) { m_movieTimeScale = timescale; }
    std::int32_t movieTimeScale() const { return m_movieTimeScale; }
    // "title", "copyright", "description" and their texts; empty texts are left out.
    void setMetadata(const QVariantMap& metadata) { m_metadata = metadata; }

    // Whether a video track of this codec (a four-character code) can go into this file type.
    bool canApplyVideoCodec(std::uint32_t codecType) const;

    // Inputs are added before startWriting(). The video input's packets are described by `parameters` (copied)
    // and timed in units of 1 / `timescale`, which also becomes the track's time scale. The audio input
    // compresses `sourceChannels` channels at `sourceSampleRate` as `audioSettings` ask; null with an error for
    // settings it cannot encode.
    XRAssetWriterInput* addVideoInput(const AVCodecParameters* parameters, std::int32_t timescale, platform::Error* error);
    XRAssetWriterInput* addAudioInput(const QVariantMap& audioSettings, int sourceChannels, double sourceSampleRate,
                                      platform::Error* error);
    // A track copied from another file as it is (a remux): packets of the video or sound codec `parameters`
    // describe (copied), timed in units of 1 / `timescale`, appended with appendVideoPacket() and never
    // re-encoded.
    XRAssetWriterInput* addPassthroughInput(const AVCodecParameters* parameters, std::int32_t timescale,
                                            platform::Error* error);
    const std::vector<std::unique_ptr<XRAssetWriterInput>>& inputs() const { return m_inputs; }

    // Opens the file and writes the header. False with the error (the status is then Failed).
    bool startWriting(platform::Error* error);
    // The timeline starts at this source time; samples before it are not expected.
    void startSessionAtSourceTime(platform::MediaTime time) { m_sessionStart = time; }

    // Once every input is finished: writes what waits, the index (and with network optimisation moves it to the
    // front), and flushes the file to disk. The completion runs on the writer's thread; status() and error()
    // tell the outcome.
    void finishWriting(std::function<void()> completion);
    // Stops writing and removes the file. Waits for the writer's thread.
    void cancelWriting();

    Status status() const;
    platform::Error error() const;

private:
    friend class XRAssetWriterInput;

    XRAssetWriter() = default;
    void muxLoop();
    static platform::Error writerError(const QString& reason);
    AVStream* stream(int index) const;
    bool usesGlobalHeaders() const;
    // With m_mutex held.
    bool failLocked(const platform::Error& error);
    bool acceptingLocked() const { return m_status == Status::Writing; }
    void wakeInputsLocked();

    QString m_path;
    QString m_fileType;
    const char* m_formatName = nullptr;
    bool m_optimizeForNetworkUse = false;
    std::int32_t m_movieTimeScale = 3000;
    QVariantMap m_metadata;
    platform::MediaTime m_sessionStart = platform::MediaTime::zero();
    std::int32_t m_videoTimescale = 0;

    platform::av::CustomIOFormatPtr m_format;  // the muxing thread's once writing
    std::vector<std::unique_ptr<XRAssetWriterInput>> m_inputs;
    std::unique_ptr<XRExportFileOutput> m_output;  // the muxing thread's once writing

    mutable std::mutex m_mutex;  // guards the fields below and the inputs' queues and flags
    std::condition_variable m_changed;
    Status m_status = Status::Unknown;
    platform::Error m_error;
    bool m_finishRequested = false;
    std::function<void()> m_completion;
    std::thread m_thread;
};
