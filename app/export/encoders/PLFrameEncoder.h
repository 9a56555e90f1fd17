#pragma once

#include "app/compositing/compositor/XRCompositedFrame.h"
#include "app/export/support/XRExportErrors.h"
#include "app/export/encoders/PLEncodedVideo.h"
#include "platform/Error.h"
#include "platform/SampleBuffer.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>

class PLCompositedFrameProducer;

// Where a frame encoder takes its composited frames from: the composited-frame producer of an export, or a
// test's own frames. consume() blocks until the next frame and answers null at the end of the stream (the
// end of the movie, a cancellation or an error of the source); one thread consumes.
class PLFrameEncoderFrameSource
{
public:
    virtual ~PLFrameEncoderFrameSource() = default;
    virtual std::shared_ptr<XRCompositedFrame> consume() = 0;
    virtual bool isCancelled() const = 0;
    virtual void setCancelled(bool cancelled) = 0;

    // The producer seen as a source.
    static std::shared_ptr<PLFrameEncoderFrameSource> forProducer(std::shared_ptr<PLCompositedFrameProducer> producer);
};

// A composited movie as the alternative encoders see it: the source already started at movie time 0, a way
// to open another one started at a given movie time, and the movie's length.
struct PLFrameEncoderMovie
{
    std::shared_ptr<PLFrameEncoderFrameSource> source;
    std::function<std::shared_ptr<PLFrameEncoderFrameSource>(double startSeconds, platform::Error* error)> openSourceAt;
    double durationSeconds = 0.0;

    // The frames of the movie on a grid of `frameDuration` / `timescale` seconds.
    std::uint64_t frameCount(std::int32_t timescale, std::int64_t frameDuration) const;

    // The producer's movie, with new producers made on it as the export's was.
    static PLFrameEncoderMovie forProducer(const std::shared_ptr<PLCompositedFrameProducer>& producer);
};

// Turns the composited frames of one export into compressed video sample buffers for a writer. Each sample
// buffer's payload is a PLEncodedVideoPacket; its presentation time is n × frameDuration in `timescale` units,
// n counting the frames taken from the source from 0, whatever the source's own frame times are.
//
// The consumer sets timescale() and frameDuration() before the first consume() and does not change them; the
// encoder's codec is opened for the frame rate of the settings ("frameRate"), which gives the same grid.
class PLFrameEncoder
{
public:
    // Status of a failed frame: libavcodec's encoder failed or lost a frame ("encoder malfunction").
    static constexpr std::int32_t kVTVideoEncoderMalfunctionErr = std::int32_t(XRExportErrors::kVTVideoEncoderMalfunctionErr);
    // The application's error for video settings that no encoder takes: an unknown codec, colours other than
    // Rec. 709, a missing or impossible size (presets and the URL scheme bring them from outside).
    static constexpr std::int32_t kErrorVideoSettingsRejected = std::int32_t(XRExportErrors::kErrorVideoSettingsRejected);
    static constexpr std::int32_t kDefaultKeyFrameInterval = 240;

    virtual ~PLFrameEncoder();
    PLFrameEncoder(const PLFrameEncoder&) = delete;
    PLFrameEncoder& operator=(const PLFrameEncoder&) = delete;

    std::int32_t timescale() const { return m_timescale.load(); }
    void setTimescale(std::int32_t timescale) { m_timescale.store(timescale); }
    std::int64_t frameDuration() const { return m_frameDuration.load(); }
    void setFrameDuration(std::int64_t duration) { m_frameDuration.store(duration); }

    // The next compressed sample, blocking until there is one; null at the end of the stream, and then
    // error() tells a failure (a frame the encoder could not compress, a writer that stopped taking samples)
    // from the end of the frames. `frame`, when given, receives the composited frame the sample came from.
    // Called from one thread; not again after it answered null.
    std::shared_ptr<platform::SampleBuffer> consume() { return consume(nullptr); }
    virtual std::shared_ptr<platform::SampleBuffer> consume(std::shared_ptr<XRCompositedFrame>* frame) = 0;
    // Stops the encoder's work: a waiting consume() then answers the end. The serial encoder stops when its
    // producer is cancelled, as well.
    virtual void cancel() {}

    // Null unless the stream ended with a failure; thread-safe.
    platform::Error error() const;
    // The stream's format (codec parameters with the configuration record), valid from creation.
    virtual PLEncodedVideoFormatRef format() const = 0;

    // 'avc1', 'hvc1', 'ap4h', 'apcn', 'apch', 'apcs', 'apco' for the codec texts of the settings; 0 for anything
    // else (the caller refuses the settings with kErrorVideoSettingsRejected).
    static std::uint32_t CMVideoCodecTypeForAVCodecType(const QString& codec);

    // The -113 error, with the settings in its user info.
    static platform::Error videoSettingsRejectedError(const QVariantMap& settings);
    // The encoder-malfunction error of an alternative encoder whose session failed with `status`.
    static platform::Error malfunctionError(std::int32_t status);

protected:
    PLFrameEncoder() = default;
    // The first failure wins; later ones are logged only.
    void setError(const platform::Error& error);

private:
    std::atomic<std::int32_t> m_timescale{0};
    std::atomic<std::int64_t> m_frameDuration{0};
    mutable std::mutex m_errorMutex;  // guards m_error
    platform::Error m_error;
};
