// The Vorbis encoder against libvorbis's own decoder: the set-up follows the strategy, the codec-private block
// has its fixed layout, every packet travels alone with its start time, and the end of the stream is encoded
// too once the encoder is finished.

#include "ExportTestSupport.h"

#include "app/mixing/XRNewAudioGraph.h"
#include "app/export/webm/VorbisEncoder.h"

#include <vorbis/codec.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct SetupCase {
    const char* name;
    QVariantMap properties;
    int channels;
    int sampleRate;
    long upper, nominal, lower;
};

class VorbisEncoderSetupTest : public ::testing::TestWithParam<SetupCase>
{
};

TEST_P(VorbisEncoderSetupTest, SetsUpLibvorbisByStrategy)
{
    const SetupCase& c = GetParam();
    platform::Error error;
    const auto encoder = VorbisEncoder::create(c.properties, &error);
    ASSERT_TRUE(encoder) << error.description().toStdString();
    EXPECT_EQ(encoder->numberOfChannels(), c.channels);
    EXPECT_EQ(encoder->sampleRate(), c.sampleRate);
    EXPECT_EQ(encoder->upperBitRate(), c.upper);
    EXPECT_EQ(encoder->nominalBitRate(), c.nominal);
    EXPECT_EQ(encoder->lowerBitRate(), c.lower);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VorbisEncoderSetupTest,
    ::testing::Values(
        SetupCase{"DefaultsAreVariableAt196000", {}, 2, 48000, -1, 196000, -1},
        // Variable bit rate ignores the bit rate the page may still send.
        SetupCase{"VariableIgnoresTheBitRate", {{"BitRate", 64000}, {"BitRateStrategy", 2}}, 2, 48000, -1, 196000, -1},
        SetupCase{"Average", {{"BitRate", 128000}, {"BitRateStrategy", 0}, {"SampleRate", 44100}}, 2, 44100, -1,
                  128000, -1},
        SetupCase{"Constant", {{"BitRate", 128000}, {"BitRateStrategy", 1}}, 2, 48000, 128000, 128000, 128000},
        SetupCase{"Mono", {{"NumberOfChannels", 1}}, 1, 48000, -1, 196000, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VorbisEncoderTest, SettingsLibvorbisCannotEncodeAreErrors)
{
    for (const QVariantMap& properties :
         {QVariantMap{{"NumberOfChannels", 3}}, QVariantMap{{"NumberOfChannels", 0}}, QVariantMap{{"BitRateStrategy", 3}},
          QVariantMap{{"SampleRate", 0}}, QVariantMap{{"BitRate", 1}, {"BitRateStrategy", 1}}}) {
        platform::Error error;
        EXPECT_FALSE(VorbisEncoder::create(properties, &error)) << QVariant(properties).toString().toStdString();
        EXPECT_EQ(error.domain(), VorbisEncoder::kErrorDomain);
        EXPECT_FALSE(error.localizedFailureReason().isEmpty());
    }
}

// 2, the identification and comment lengths, then the three headers; the comment names us as the encoder.
TEST(VorbisEncoderTest, CodecPrivateBlockHoldsTheThreeHeadersInXiphLacing)
{
    const auto encoder = VorbisEncoder::create({}, nullptr);
    ASSERT_TRUE(encoder);
    const std::vector<std::uint8_t>& block = encoder->codecPrivateData();
    ASSERT_GT(block.size(), 3u);
    EXPECT_EQ(block[0], 2);
    EXPECT_EQ(block[1], 30);  // the identification header's fixed size
    const std::size_t identification = block[1], comment = block[2];
    ASSERT_GT(block.size(), 3 + identification + comment);
    EXPECT_EQ(encoder->codecPrivateLength(), int(block.size()));
    const auto header = [&](std::size_t at) { return std::string(reinterpret_cast<const char*>(&block[at]), 7); };
    EXPECT_EQ(header(3), std::string("\x01vorbis", 7));
    EXPECT_EQ(header(3 + identification), std::string("\x03vorbis", 7));
    EXPECT_EQ(header(3 + identification + comment), std::string("\x05vorbis", 7));
    const std::string comments(reinterpret_cast<const char*>(&block[3 + identification]), comment);
    EXPECT_NE(comments.find("encoder=Tessaro"), std::string::npos);

    platform::Error error(QStringLiteral("x"), 1);
    EXPECT_FALSE(encoder->pullCompressedAudio(&error));
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(encoder->encodeAudio(platform::SampleBuffer(platform::MediaTime(0, 48000), {}, 0)),
              VorbisEncoder::kStatusBadInput);
}

// libvorbis's decoder, primed with the codec-private block's headers.
class VorbisDecoder
{
public:
    explicit VorbisDecoder(const std::vector<std::uint8_t>& block)
    {
        vorbis_info_init(&m_info);
        vorbis_comment_init(&m_comment);
        std::size_t at = 3;
        const std::size_t sizes[3] = {block[1], block[2], block.size() - 3 - block[1] - block[2]};
        for (int i = 0; i < 3; ++i) {
            ogg_packet packet{};
            packet.packet = const_cast<unsigned char*>(&block[at]);
            packet.bytes = long(sizes[i]);
            packet.b_o_s = i == 0;
            packet.packetno = i;
            m_ok = m_ok && vorbis_synthesis_headerin(&m_info, &m_comment, &packet) == 0;
            at += sizes[i];
        }
        m_ok = m_ok && vorbis_synthesis_init(&m_dsp, &m_info) == 0 && vorbis_block_init(&m_dsp, &m_block) == 0;
    }
    ~VorbisDecoder()
    {
        vorbis_block_clear(&m_block);
        vorbis_dsp_clear(&m_dsp);
        vorbis_comment_clear(&m_comment);
        vorbis_info_clear(&m_info);
    }
    bool ok() const { return m_ok; }
    // Appends the packet's left channel.
    bool decode(const std::vector<std::uint8_t>& data, std::int64_t number, std::vector<float>* left)
    {
        ogg_packet packet{};
        packet.packet = const_cast<unsigned char*>(data.data());
        packet.bytes = long(data.size());
        packet.packetno = number;
        if (vorbis_synthesis(&m_block, &packet) != 0 || vorbis_synthesis_blockin(&m_dsp, &m_block) != 0)
            return false;
        float** pcm = nullptr;
        int count;
        while ((count = vorbis_synthesis_pcmout(&m_dsp, &pcm)) > 0) {
            left->insert(left->end(), pcm[0], pcm[0] + count);
            vorbis_synthesis_read(&m_dsp, count);
        }
        return true;
    }

private:
    vorbis_info m_info;
    vorbis_comment m_comment;
    vorbis_dsp_state m_dsp{};
    vorbis_block m_block{};
    bool m_ok = true;
};

// One second of a 440 Hz sine in the graph's 4096-frame chunks: one packet per sample buffer, each stamped with
// where its audio starts and lasting up to its granule position, the last ending exactly at the second, and the
// decoded sound still carrying the tone in its last tenth of a second.
TEST(VorbisEncoderTest, EncodesEverySampleUpToTheEndOfTheStream)
{
    constexpr int kRate = 48000, kChunk = 4096, kTotal = kRate;
    const auto encoder = VorbisEncoder::create({}, nullptr);
    ASSERT_TRUE(encoder);
    std::vector<std::shared_ptr<platform::SampleBuffer>> packets;
    const auto pullAll = [&] {
        platform::Error error;
        while (auto packet = encoder->pullCompressedAudio(&error))
            packets.push_back(std::move(packet));
        EXPECT_TRUE(error.isNull());
    };
    for (int at = 0; at < kTotal; at += kChunk) {
        const int frames = std::min(kChunk, kTotal - at);
        auto chunk = std::make_shared<XRAudioChunk>(kChunk);
        for (int i = 0; i < frames; ++i) {
            const float value = float(0.5 * std::sin(2.0 * M_PI * 440.0 * (at + i) / kRate));
            chunk->mutableChannel(0)[i] = value;
            chunk->mutableChannel(1)[i] = value;
        }
        chunk->setFrameCount(std::uint32_t(frames), kRate);
        ASSERT_EQ(encoder->encodeAudio(platform::SampleBuffer(platform::MediaTime(0, kRate), {}, 0, chunk)), 0);
        pullAll();
    }
    ASSERT_EQ(encoder->finish(), 0);
    pullAll();

    ASSERT_GT(packets.size(), 40u);
    VorbisDecoder decoder(encoder->codecPrivateData());
    ASSERT_TRUE(decoder.ok());
    std::vector<float> decoded;
    std::int64_t end = 0;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        const auto packet = packets[i]->payload<VorbisPacket>();
        ASSERT_TRUE(packet);
        EXPECT_EQ(packets[i]->totalSampleSize(), packet->data().size());
        EXPECT_EQ(platform::MediaTime::compare(packets[i]->presentationTimeStamp(), platform::MediaTime(end, kRate)), 0);
        end = std::max<std::int64_t>(end, packet->granulePosition());
        EXPECT_EQ(platform::MediaTime::compare(packets[i]->presentationTimeStamp() + packets[i]->duration(),
                                               platform::MediaTime(end, kRate)),
                  0);
        ASSERT_TRUE(decoder.decode(packet->data(), std::int64_t(i) + 3, &decoded));
    }
    EXPECT_EQ(end, kTotal);
    // The decoder gives whole blocks; the stream's own length is the last granule position.
    ASSERT_GE(decoded.size(), std::size_t(kTotal));
    decoded.resize(std::size_t(kTotal));
    const std::vector<float> middle(decoded.begin() + 20000, decoded.begin() + 24800);
    const std::vector<float> last(decoded.end() - 4800, decoded.end());
    EXPECT_NEAR(exporttest::toneAmplitude(middle, 440.0), 0.5, 0.05);
    EXPECT_NEAR(exporttest::toneAmplitude(last, 440.0), 0.5, 0.05);
    EXPECT_LT(exporttest::toneAmplitude(last, 1000.0), 0.02);
}

}  // namespace
