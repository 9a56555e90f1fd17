#pragma once

#include "platform/Error.h"
#include "platform/SampleBuffer.h"

#include <QVariantMap>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

struct vorbis_info;
struct vorbis_dsp_state;
struct vorbis_block;

// The payload of a compressed Vorbis sample buffer: exactly one Vorbis packet (a WebM block holds one) and the
// granule position at its end. The sample's presentation time is where the packet's audio starts (the granule
// position of the packet before it) and its duration the samples it completes, so block times are start times.
class VorbisPacket
{
public:
    VorbisPacket(const unsigned char* bytes, std::size_t size, std::int64_t granulePosition);
    const std::vector<std::uint8_t>& data() const { return m_data; }
    std::int64_t granulePosition() const { return m_granulePosition; }

private:
    std::vector<std::uint8_t> m_data;
    std::int64_t m_granulePosition;
};

// Turns the mixing graph's planar float audio into Vorbis packets over libvorbis/libvorbisenc, and makes the
// codec-private block a WebM "A_VORBIS" track carries (the three header packets in Xiph lacing). Not
// thread-safe: one caller encodes, then pulls until nothing is left, then at the end finishes and pulls again.
class VorbisEncoder
{
public:
    static inline const char* const kPropertyKey_NumberOfChannels = "NumberOfChannels";
    static inline const char* const kPropertyKey_SampleRate = "SampleRate";
    static inline const char* const kPropertyKey_BitRate = "BitRate";
    static inline const char* const kPropertyKey_BitRateStrategy = "BitRateStrategy";
    static inline const QString kErrorDomain = QStringLiteral("VorbisErrorDomain");

    static constexpr int kDefaultChannels = 2;
    static constexpr int kDefaultSampleRate = 48000;
    static constexpr int kDefaultBitRate = 196000;
    enum Strategy : std::uint64_t { AverageBitRate = 0, ConstantBitRate = 1, VariableBitRate = 2 };

    // Status of encodeAudio when libvorbis gives no analysis buffer.
    static constexpr std::int32_t kStatusNoBuffer = -4;
    static constexpr std::int32_t kStatusBadInput = -5;

    static std::unique_ptr<VorbisEncoder> create(const QVariantMap& properties, platform::Error* error);
    ~VorbisEncoder();
    VorbisEncoder(const VorbisEncoder&) = delete;
    VorbisEncoder& operator=(const VorbisEncoder&) = delete;

    // A sample buffer whose payload is an XRAudioChunk (planar float); 0 when accepted.
    std::int32_t encodeAudio(const platform::SampleBuffer& sampleBuffer);
    // Planar float samples, one pointer per channel.
    std::int32_t encodeSamples(const float* const* planes, int channelCount, int frameCount);
    // Tells libvorbis the stream has ended, so that pulling releases the last audio too. Once.
    std::int32_t finish();
    // The next packet, owned by the caller; null with a null error when nothing is ready, null with an error
    // when encoding failed.
    std::shared_ptr<platform::SampleBuffer> pullCompressedAudio(platform::Error* error);
    bool hasSamplesAvailable() const;

    const std::vector<std::uint8_t>& codecPrivateData() const { return m_codecPrivate; }
    int codecPrivateLength() const { return int(m_codecPrivate.size()); }
    int numberOfChannels() const { return m_numberOfChannels; }
    int sampleRate() const { return m_sampleRate; }
    int bitRate() const { return m_bitRate; }
    std::uint64_t bitRateStrategy() const { return m_bitRateStrategy; }
    // What libvorbis was set up with (-1 = none).
    long nominalBitRate() const;
    long upperBitRate() const;
    long lowerBitRate() const;
    std::int64_t samplesToMilliseconds(std::int64_t samples) const;

private:
    VorbisEncoder() = default;
    bool setup(platform::Error* error);
    bool analyseOneBlock(platform::Error* error);

    int m_numberOfChannels = kDefaultChannels;
    int m_sampleRate = kDefaultSampleRate;
    int m_bitRate = kDefaultBitRate;
    std::uint64_t m_bitRateStrategy = VariableBitRate;
    std::unique_ptr<vorbis_info> m_info;
    std::unique_ptr<vorbis_dsp_state> m_dsp;
    std::unique_ptr<vorbis_block> m_block;
    bool m_dspReady = false;
    bool m_blockReady = false;
    bool m_finished = false;
    mutable bool m_haveBlock = false;  // a block taken out of libvorbis and not analysed yet
    std::vector<std::uint8_t> m_codecPrivate;
    std::int64_t m_lastSampleNumber = 0;
    std::deque<std::shared_ptr<platform::SampleBuffer>> m_packets;
};
