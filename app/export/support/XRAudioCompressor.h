#pragma once

// The sound compression the export writers share: float planar PCM from the audio graph, converted by
// libswresample to the encoder's sample format, rate and channels, queued, and cut into the encoder's frames (the
// last one padded with silence where the encoder takes whole frames only). Packets are timed in samples at the
// output rate (the codec context's time base) and handed to the caller's sink as they come.
//
// Used from one thread. Failures answer false with a reason for the writer's error.

#include "platform/FFmpeg.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct AVCodec;

class XRAudioCompressor
{
public:
    struct Settings {
        const AVCodec* codec = nullptr;
        int sampleRate = 48000;
        int channels = 2;
        std::int64_t bitRate = 0;  // AAC only; 0: the encoder's choice
        bool globalHeader = false;  // the muxer wants the codec's header out of band
        int sourceChannels = 2;
        double sourceSampleRate = 48000.0;
    };
    // Takes one packet of the compressor's (it is unreferenced afterwards); false stops the compression, the
    // sink having said why.
    using PacketSink = std::function<bool(AVPacket* packet)>;

    // Null with the reason when the encoder or the converter does not open.
    static std::unique_ptr<XRAudioCompressor> open(const Settings& settings, QString* failure);
    ~XRAudioCompressor();
    XRAudioCompressor(const XRAudioCompressor&) = delete;
    XRAudioCompressor& operator=(const XRAudioCompressor&) = delete;

    const AVCodecContext* codecContext() const { return m_codec.get(); }
    int sourceChannels() const { return m_sourceChannels; }

    // Converts `frames` frames (one plane per source channel) into the frame queue; null planes and no frames
    // take what the converter still holds.
    bool convert(const float* const* planes, int frames, QString* failure);
    // Compresses the whole frames the queue holds; with `flush` the rest as well and the encoder's tail.
    bool drain(bool flush, const PacketSink& sink, QString* failure);
    // The end of the sound: what the converter holds, then everything the queue and the encoder hold.
    bool finish(const PacketSink& sink, QString* failure);

private:
    XRAudioCompressor() = default;
    bool receive(const PacketSink& sink, QString* failure);

    platform::av::CodecPtr m_codec;
    platform::av::ResamplerPtr m_resampler;
    platform::av::AudioFifoPtr m_fifo;
    platform::av::FramePtr m_frame;
    platform::av::PacketPtr m_packet;
    // The converter's output, grown when a larger chunk arrives and otherwise reused (one allocation).
    std::vector<std::uint8_t*> m_converted;
    int m_convertedCapacity = 0;
    int m_frameSize = 0;
    bool m_smallLastFrame = false;
    int m_sourceChannels = 0;
    std::int64_t m_samplesSent = 0;  // pts of the next frame, in samples
};
