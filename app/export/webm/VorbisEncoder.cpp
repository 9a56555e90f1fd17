#include "app/export/webm/VorbisEncoder.h"

#include "app/mixing/XRNewAudioGraph.h"
#include "platform/Assert.h"

#include <vorbis/vorbisenc.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

platform::Error vorbisError(int code, const QString& description, const char* reason)
{
    return platform::Error(VorbisEncoder::kErrorDomain, code,
                           {{platform::NSLocalizedDescriptionKey, description},
                            {platform::NSLocalizedFailureReasonErrorKey, QString::fromLatin1(reason)}});
}

}  // namespace

VorbisPacket::VorbisPacket(const unsigned char* bytes, std::size_t size, std::int64_t granulePosition)
    : m_data(bytes, bytes + size), m_granulePosition(granulePosition)
{
}

std::unique_ptr<VorbisEncoder> VorbisEncoder::create(const QVariantMap& properties, platform::Error* error)
{
    std::unique_ptr<VorbisEncoder> encoder(new VorbisEncoder);
    if (properties.contains(kPropertyKey_NumberOfChannels))
        encoder->m_numberOfChannels = properties.value(kPropertyKey_NumberOfChannels).toInt();
    if (properties.contains(kPropertyKey_SampleRate))
        encoder->m_sampleRate = properties.value(kPropertyKey_SampleRate).toInt();
    if (properties.contains(kPropertyKey_BitRate))
        encoder->m_bitRate = properties.value(kPropertyKey_BitRate).toInt();
    if (properties.contains(kPropertyKey_BitRateStrategy))
        encoder->m_bitRateStrategy = properties.value(kPropertyKey_BitRateStrategy).toULongLong();
    if (!encoder->setup(error))
        return nullptr;
    return encoder;
}

VorbisEncoder::~VorbisEncoder()
{
    if (m_blockReady)
        vorbis_block_clear(m_block.get());
    if (m_dspReady)
        vorbis_dsp_clear(m_dsp.get());
    if (m_info)
        vorbis_info_clear(m_info.get());
}

bool VorbisEncoder::setup(platform::Error* error)
{
    const QString description = tr("The Vorbis audio encoder could not be created.");
    m_info = std::make_unique<vorbis_info>();
    vorbis_info_init(m_info.get());
    // The graph mixes to stereo: more channels than it gives, or none, cannot be encoded.
    if (m_numberOfChannels < 1 || m_numberOfChannels > XRAudioChunk::kChannels || m_sampleRate <= 0 ||
        m_bitRateStrategy > VariableBitRate)
        return platform::fail(error, vorbisError(OV_EINVAL, description, "vorbis_encode_setup_managed failed."));

    long maximum = -1, nominal = m_bitRate, minimum = -1;
    if (m_bitRateStrategy == ConstantBitRate)
        maximum = minimum = m_bitRate;
    else if (m_bitRateStrategy == VariableBitRate)
        nominal = kDefaultBitRate;
    int result = vorbis_encode_setup_managed(m_info.get(), m_numberOfChannels, m_sampleRate, maximum, nominal, minimum);
    if (result != 0)
        return platform::fail(error, vorbisError(result, description, "vorbis_encode_setup_managed failed."));
    if (m_bitRateStrategy == VariableBitRate) {
        // Without rate management the nominal rate only picks the quality: plain variable bit rate.
        result = vorbis_encode_ctl(m_info.get(), OV_ECTL_RATEMANAGE2_SET, nullptr);
        if (result != 0)
            return platform::fail(error, vorbisError(result, description, "vorbis_encode_ctl failed."));
    }
    if ((result = vorbis_encode_setup_init(m_info.get())) != 0)
        return platform::fail(error, vorbisError(result, description, "vorbis_encode_setup_init failed."));
    m_dsp = std::make_unique<vorbis_dsp_state>();
    if ((result = vorbis_analysis_init(m_dsp.get(), m_info.get())) != 0)
        return platform::fail(error, vorbisError(result, description, "vorbis_analysis_init failed."));
    m_dspReady = true;
    m_block = std::make_unique<vorbis_block>();
    if ((result = vorbis_block_init(m_dsp.get(), m_block.get())) != 0)
        return platform::fail(error, vorbisError(result, description, "vorbis_block_init failed."));
    m_blockReady = true;

    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "encoder", "Tessaro");
    ogg_packet identification{}, comments{}, setupPacket{};
    result = vorbis_analysis_headerout(m_dsp.get(), &comment, &identification, &comments, &setupPacket);
    if (result != 0) {
        vorbis_comment_clear(&comment);
        return platform::fail(error, vorbisError(result, description, "vorbis_analysis_headerout failed."));
    }
    MV_ASSERT(identification.packet && comments.packet && setupPacket.packet);
    MV_ASSERT(identification.bytes <= 255 && comments.bytes <= 255);
    m_codecPrivate.reserve(std::size_t(3 + identification.bytes + comments.bytes + setupPacket.bytes));
    m_codecPrivate.push_back(2);
    m_codecPrivate.push_back(std::uint8_t(identification.bytes));
    m_codecPrivate.push_back(std::uint8_t(comments.bytes));
    for (const ogg_packet* packet : {&identification, &comments, &setupPacket})
        m_codecPrivate.insert(m_codecPrivate.end(), packet->packet, packet->packet + packet->bytes);
    vorbis_comment_clear(&comment);
    return true;
}

long VorbisEncoder::nominalBitRate() const { return m_info->bitrate_nominal; }
long VorbisEncoder::upperBitRate() const { return m_info->bitrate_upper; }
long VorbisEncoder::lowerBitRate() const { return m_info->bitrate_lower; }

std::int64_t VorbisEncoder::samplesToMilliseconds(std::int64_t samples) const
{
    return std::int64_t(double(samples) / m_sampleRate * 1000.0);
}

std::int32_t VorbisEncoder::encodeAudio(const platform::SampleBuffer& sampleBuffer)
{
    const auto chunk = sampleBuffer.payload<XRAudioChunk>();
    if (!chunk)
        return kStatusBadInput;
    const float* planes[XRAudioChunk::kChannels] = {chunk->channel(0), chunk->channel(1)};
    return encodeSamples(planes, XRAudioChunk::kChannels, int(chunk->frameCount()));
}

std::int32_t VorbisEncoder::encodeSamples(const float* const* planes, int channelCount, int frameCount)
{
    if (m_finished || channelCount < m_numberOfChannels || frameCount < 0)
        return kStatusBadInput;
    if (frameCount == 0)
        return 0;  // zero would end the stream
    float** buffer = vorbis_analysis_buffer(m_dsp.get(), frameCount);
    if (!buffer)
        return kStatusNoBuffer;
    for (int channel = 0; channel < m_numberOfChannels; ++channel)
        std::memcpy(buffer[channel], planes[channel], std::size_t(frameCount) * sizeof(float));
    return vorbis_analysis_wrote(m_dsp.get(), frameCount);
}

std::int32_t VorbisEncoder::finish()
{
    if (m_finished)
        return 0;
    m_finished = true;
    return vorbis_analysis_wrote(m_dsp.get(), 0);
}

bool VorbisEncoder::hasSamplesAvailable() const
{
    if (!m_packets.empty() || m_haveBlock)
        return true;
    m_haveBlock = vorbis_analysis_blockout(m_dsp.get(), m_block.get()) == 1;
    return m_haveBlock;
}

bool VorbisEncoder::analyseOneBlock(platform::Error* error)
{
    const QString description = tr("The Vorbis audio could not be encoded.");
    int result = vorbis_analysis(m_block.get(), nullptr);
    if (result != 0)
        return platform::fail(error, vorbisError(result, description, "vorbis_analysis failed."));
    if ((result = vorbis_bitrate_addblock(m_block.get())) != 0)
        return platform::fail(error, vorbisError(result, description, "vorbis_bitrate_addblock failed."));
    ogg_packet packet;
    while (vorbis_bitrate_flushpacket(m_dsp.get(), &packet) == 1) {
        // The first packet ends at granule 0 yet decoders need it to prime: every packet is kept. Its audio
        // starts where the previous packet's ended.
        const std::int64_t start = m_lastSampleNumber;
        const std::int64_t end = std::max<std::int64_t>(packet.granulepos, start);
        m_lastSampleNumber = end;
        auto payload = std::make_shared<VorbisPacket>(packet.packet, std::size_t(packet.bytes), packet.granulepos);
        m_packets.push_back(platform::SampleBuffer::create(platform::MediaTime(start, m_sampleRate),
                                                           platform::MediaTime(end - start, m_sampleRate),
                                                           std::size_t(packet.bytes), std::move(payload)));
    }
    return true;
}

std::shared_ptr<platform::SampleBuffer> VorbisEncoder::pullCompressedAudio(platform::Error* error)
{
    // hasSamplesAvailable() may already have taken the next block out.
    while (m_packets.empty() && (m_haveBlock || vorbis_analysis_blockout(m_dsp.get(), m_block.get()) == 1)) {
        m_haveBlock = false;
        if (!analyseOneBlock(error))
            return nullptr;
    }
    if (error)
        *error = platform::Error();
    if (m_packets.empty())
        return nullptr;
    std::shared_ptr<platform::SampleBuffer> packet = std::move(m_packets.front());
    m_packets.pop_front();
    return packet;
}
