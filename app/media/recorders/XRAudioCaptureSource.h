#pragma once

// Where a device recorder's audio comes from: a stream of interleaved float frames, each fragment stamped with
// the sample time (frames at the stream's rate, continuous while no audio is lost) and the host time of its
// first frame. The real one is a PulseAudio record stream; tests give fakes driven by their own clock.

#include "platform/Error.h"

#include <QString>

#include <cstdint>
#include <memory>

class XRAudioCaptureConsumer
{
public:
    virtual ~XRAudioCaptureConsumer() = default;
    // On the source's capture thread; must not block.
    virtual void audioCaptureDidOutput(const float* interleaved, std::uint32_t frames, std::uint32_t channels,
                                       std::int64_t sampleTime, std::uint64_t hostTime) = 0;
    // The device or the server went away; no more output follows. Capture thread.
    virtual void audioCaptureDidFail(const platform::Error& error) = 0;
};

class XRAudioCaptureSource
{
public:
    virtual ~XRAudioCaptureSource() = default;
    virtual std::uint32_t channelCount() const = 0;
    virtual std::uint32_t sampleRate() const = 0;
    virtual QString localizedName() const = 0;
    // Begins delivering to the consumer. Any thread but the capture thread.
    virtual bool start(platform::Error* error) = 0;
    // No output reaches the consumer once this returns. Any thread but the capture thread.
    virtual void stop() = 0;
};

// Opens a corked record stream of `sourceName` (a source, or a sink's monitor) at `rate`, float32, all of the
// device's channels, in fragments of about `fragmentMs`. Null with *error when the server or the device refuses.
std::unique_ptr<XRAudioCaptureSource> XRMakePulseCaptureSource(const QString& sourceName, const QString& localizedName,
                                                               std::uint32_t rate, XRAudioCaptureConsumer* consumer,
                                                               int fragmentMs, platform::Error* error);
