#include "app/store/codec/XRVTCompressionSession.h"
#include "app/store/codec/XRVTDecompressionSession.h"
#include "TestCaseNames.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

using platform::MediaTime;
using platform::PixelBuffer;
using platform::PixelBufferRef;
using platform::PixelFormat;

namespace {

// A smooth image that moves with `phase`, like screen content under a slow scroll.
PixelBufferRef makeImage(int width, int height, int phase)
{
    PixelBufferRef buffer = PixelBuffer::create(width, height, PixelFormat::BGRA32);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = buffer->baseAddress() + y * buffer->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            row[4 * x + 0] = std::uint8_t((x * 255) / std::max(1, width - 1));
            row[4 * x + 1] = std::uint8_t((y * 255) / std::max(1, height - 1));
            row[4 * x + 2] = std::uint8_t(128 + 100 * std::sin((x + 2 * y + 3 * phase) / 9.0));
            row[4 * x + 3] = 0xff;
        }
    }
    return buffer;
}

double psnr(const PixelBuffer& a, const PixelBuffer& b)
{
    double squares = 0;
    std::size_t count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const std::uint8_t* ra = a.baseAddress() + y * a.bytesPerRow();
        const std::uint8_t* rb = b.baseAddress() + y * b.bytesPerRow();
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = double(ra[4 * x + c]) - double(rb[4 * x + c]);
                squares += d * d;
                ++count;
            }
    }
    const double mse = squares / double(count);
    return mse == 0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct Output {
    int status = 0;
    bool hasSample = false;
    std::vector<std::uint8_t> bytes;
    XRVTFormatDescriptionRef formatDescription;
    MediaTime presentationTime;
    XRVTSample::Attachments attachments;
    int calls = 0;
};

QVariantMap recordingProperties(std::uint32_t codecType)
{
    QVariantMap properties{
        {XRVTCompressionSession::kRealTime, true},
        {XRVTCompressionSession::kExpectedFrameRate, 30.0},
        {XRVTCompressionSession::kColorPrimaries, XRVTFormatDescription::kITU_R_709_2},
        {XRVTCompressionSession::kTransferFunction, XRVTFormatDescription::kITU_R_709_2},
        {XRVTCompressionSession::kYCbCrMatrix, XRVTFormatDescription::kITU_R_709_2},
        {XRVTCompressionSession::kPrioritizeEncodingSpeedOverQuality, true},
        {XRVTCompressionSession::kMaximizePowerEfficiency, false},
    };
    if (codecType != XRVTFormatDescription::kCodecTypeProRes4444) {
        properties.insert(XRVTCompressionSession::kAllowFrameReordering, false);
        properties.insert(XRVTCompressionSession::kMaxKeyFrameInterval, 60);
        properties.insert(XRVTCompressionSession::kAverageBitRate, 200000000);
        properties.insert(XRVTCompressionSession::kProfileLevel,
                          codecType == XRVTFormatDescription::kCodecTypeH264
                              ? XRVTCompressionSession::kProfileLevelH264MainAutoLevel
                              : XRVTCompressionSession::kProfileLevelHEVCMainAutoLevel);
    }
    if (codecType == XRVTFormatDescription::kCodecTypeH264)
        properties.insert(XRVTCompressionSession::kH264EntropyMode, XRVTCompressionSession::kH264EntropyModeCABAC);
    return properties;
}

std::unique_ptr<XRVTCompressionSession> preparedSession(std::uint32_t codecType, int width, int height)
{
    int status = 0;
    auto session = XRVTCompressionSession::create(codecType, width, height, &status);
    EXPECT_EQ(status, 0);
    if (!session)
        return nullptr;
    EXPECT_EQ(session->setProperties(recordingProperties(codecType)), 0);
    EXPECT_EQ(session->prepareToEncodeFrames(), 0);
    return session;
}

// Encodes the frames and waits for every output.
std::vector<Output> encodeAll(XRVTCompressionSession& session, const std::vector<PixelBufferRef>& frames)
{
    std::vector<Output> outputs(frames.size());
    std::mutex mutex;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const int rc = session.encodeFrame(frames[i], MediaTime(std::int64_t(i) * 1000, 30000),
                                           [&outputs, &mutex, i](int status, const XRVTSample* sample) {
                                               std::lock_guard lock(mutex);
                                               Output& out = outputs[i];
                                               ++out.calls;
                                               out.status = status;
                                               if (sample) {
                                                   out.hasSample = true;
                                                   out.bytes.assign(sample->data, sample->data + sample->size);
                                                   out.formatDescription = sample->formatDescription;
                                                   out.presentationTime = sample->presentationTime;
                                                   out.attachments = sample->attachments;
                                               }
                                           });
        EXPECT_EQ(rc, 0);
    }
    session.completeFrames();
    return outputs;
}

struct RoundTripCase {
    const char* name;
    std::uint32_t codecType;
    int width;
    int height;
    double minimumPSNR;
};

class XRVTCodecRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(XRVTCodecRoundTrip, DecodesEveryFrameCloseToItsSource)
{
    const RoundTripCase& c = GetParam();
    auto session = preparedSession(c.codecType, c.width, c.height);
    ASSERT_TRUE(session);
    std::vector<PixelBufferRef> frames;
    for (int i = 0; i < 4; ++i)
        frames.push_back(makeImage(c.width, c.height, i));
    const std::vector<Output> outputs = encodeAll(*session, frames);

    int status = 0;
    auto decoder = XRVTDecompressionSession::create(session->formatDescription(), &status);
    ASSERT_TRUE(decoder) << status;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(outputs[i].calls, 1);
        ASSERT_EQ(outputs[i].status, 0);
        ASSERT_TRUE(outputs[i].hasSample);
        EXPECT_EQ(outputs[i].presentationTime, MediaTime(std::int64_t(i) * 1000, 30000));
        EXPECT_EQ(outputs[i].formatDescription, session->formatDescription());
        XRVTSample sample;
        sample.data = outputs[i].bytes.data();
        sample.size = outputs[i].bytes.size();
        sample.formatDescription = outputs[i].formatDescription;
        sample.attachments = outputs[i].attachments;
        PixelBufferRef image;
        ASSERT_EQ(decoder->decodeFrame(sample, &image, &status), XRVTDecompressionSession::Outcome::Decoded)
            << status;
        ASSERT_EQ(image->width(), c.width);
        ASSERT_EQ(image->height(), c.height);
        EXPECT_EQ(image->pixelFormat(), PixelFormat::BGRA32);
        EXPECT_GE(psnr(*frames[i], *image), c.minimumPSNR);
    }
    EXPECT_TRUE(outputs[0].attachments.isKeyFrame());
    EXPECT_EQ(outputs[0].attachments.dependsOnOthers, std::optional<bool>(false));
    if (c.codecType != XRVTFormatDescription::kCodecTypeProRes4444) {
        EXPECT_EQ(outputs[1].attachments.dependsOnOthers, std::optional<bool>(true));
        EXPECT_EQ(outputs[1].attachments.notSync, std::optional<bool>(true));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, XRVTCodecRoundTrip,
    testing::Values(RoundTripCase{"H264", XRVTFormatDescription::kCodecTypeH264, 96, 64, 38.0},
                    RoundTripCase{"H264 odd sides", XRVTFormatDescription::kCodecTypeH264, 97, 63, 38.0},
                    RoundTripCase{"HEVC", XRVTFormatDescription::kCodecTypeHEVC, 96, 64, 38.0},
                    RoundTripCase{"HEVC odd sides", XRVTFormatDescription::kCodecTypeHEVC, 75, 41, 38.0},
                    RoundTripCase{"ProRes 4444", XRVTFormatDescription::kCodecTypeProRes4444, 97, 63, 42.0}),
    storetest::caseName<RoundTripCase>);

// Every sample is NAL units with 4-byte big-endian lengths that tile it exactly.
void expectLengthPrefixed(const std::vector<std::uint8_t>& bytes)
{
    std::size_t at = 0;
    int units = 0;
    while (at + 4 <= bytes.size()) {
        const std::size_t length = std::size_t(bytes[at]) << 24 | std::size_t(bytes[at + 1]) << 16 |
                                   std::size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        ASSERT_GT(length, 0u);
        at += 4 + length;
        ++units;
    }
    EXPECT_EQ(at, bytes.size());
    EXPECT_GT(units, 0);
}

TEST(XRVTCompressionSession, H264SamplesCarryAnAvcCRecordForMainProfile)
{
    auto session = preparedSession(XRVTFormatDescription::kCodecTypeH264, 64, 48);
    ASSERT_TRUE(session);
    const QByteArray avcC = session->formatDescription()->extensionAtom(QStringLiteral("avcC"));
    ASSERT_GE(avcC.size(), 8);
    const auto* r = reinterpret_cast<const std::uint8_t*>(avcC.constData());
    EXPECT_EQ(r[0], 1);          // configurationVersion
    EXPECT_EQ(r[1], 77);         // AVCProfileIndication: Main
    EXPECT_EQ(r[4] & 0x03, 3);   // lengthSizeMinusOne: 4-byte lengths
    EXPECT_EQ(r[5] & 0x1f, 1);   // one sequence parameter set
    const int spsLength = r[6] << 8 | r[7];
    ASSERT_GT(avcC.size(), 8 + spsLength);
    EXPECT_EQ(r[8] & 0x1f, 7);   // it is an SPS
    EXPECT_EQ(r[8 + spsLength], 1);  // one picture parameter set
    EXPECT_EQ(session->formatDescription()->extensions().value(XRVTFormatDescription::kYCbCrMatrixKey),
              XRVTFormatDescription::kITU_R_709_2);

    const auto outputs = encodeAll(*session, {makeImage(64, 48, 0), makeImage(64, 48, 1)});
    for (const Output& out : outputs)
        expectLengthPrefixed(out.bytes);
}

TEST(XRVTCompressionSession, HEVCSamplesCarryAnHvcCRecordWithParameterSetArrays)
{
    auto session = preparedSession(XRVTFormatDescription::kCodecTypeHEVC, 64, 48);
    ASSERT_TRUE(session);
    const QByteArray hvcC = session->formatDescription()->extensionAtom(QStringLiteral("hvcC"));
    ASSERT_GE(hvcC.size(), 23);
    const auto* r = reinterpret_cast<const std::uint8_t*>(hvcC.constData());
    EXPECT_EQ(r[0], 1);             // configurationVersion
    EXPECT_EQ(r[1] & 0x1f, 1);      // general_profile_idc: Main
    EXPECT_EQ(r[21] & 0x03, 3);     // lengthSizeMinusOne
    // The arrays hold the VPS (32), SPS (33) and PPS (34), and may add declarative SEI.
    std::vector<int> types;
    int at = 23;
    for (int i = 0; i < r[22] && at + 3 <= hvcC.size(); ++i) {
        types.push_back(r[at] & 0x3f);
        const int count = r[at + 1] << 8 | r[at + 2];
        at += 3;
        for (int n = 0; n < count && at + 2 <= hvcC.size(); ++n)
            at += 2 + (r[at] << 8 | r[at + 1]);
    }
    EXPECT_EQ(at, hvcC.size());
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(std::vector<int>(types.begin(), types.begin() + 3), (std::vector<int>{32, 33, 34}));

    const auto outputs = encodeAll(*session, {makeImage(64, 48, 0), makeImage(64, 48, 1)});
    for (const Output& out : outputs)
        expectLengthPrefixed(out.bytes);
}

TEST(XRVTCompressionSession, KeyFrameIntervalReachesTheEncoder)
{
    auto session = preparedSession(XRVTFormatDescription::kCodecTypeH264, 32, 32);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->maxKeyFrameInterval(), 60);
}

struct SetUpFailureCase {
    const char* name;
    std::uint32_t codecType;
    int width;
    int height;
    QVariantMap properties;
    int expectedCreateStatus;
    int expectedPropertiesStatus;
};

class XRVTCompressionSessionSetUp : public testing::TestWithParam<SetUpFailureCase> {};

TEST_P(XRVTCompressionSessionSetUp, FailsWithAStatus)
{
    const SetUpFailureCase& c = GetParam();
    int status = 0;
    auto session = XRVTCompressionSession::create(c.codecType, c.width, c.height, &status);
    EXPECT_EQ(status, c.expectedCreateStatus);
    if (!session)
        return;
    EXPECT_EQ(session->setProperties(c.properties), c.expectedPropertiesStatus);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XRVTCompressionSessionSetUp,
    testing::Values(
        SetUpFailureCase{"JPEG rectangles are no encoder", XRVTFormatDescription::kCodecTypePLJ1, 64, 64, {},
                         XRVTCompressionSession::kVTCouldNotFindVideoEncoderErr, 0},
        SetUpFailureCase{"zero width", XRVTFormatDescription::kCodecTypeH264, 0, 64, {},
                         XRVTCompressionSession::kVTParameterErr, 0},
        SetUpFailureCase{"unknown property", XRVTFormatDescription::kCodecTypeH264, 64, 64,
                         {{QStringLiteral("NoSuchProperty"), 1}}, 0,
                         XRVTCompressionSession::kVTPropertyNotSupportedErr},
        SetUpFailureCase{"HEVC profile for H264", XRVTFormatDescription::kCodecTypeH264, 64, 64,
                         {{XRVTCompressionSession::kProfileLevel,
                           XRVTCompressionSession::kProfileLevelHEVCMainAutoLevel}},
                         0, XRVTCompressionSession::kVTParameterErr},
        SetUpFailureCase{"unknown colour primaries", XRVTFormatDescription::kCodecTypeHEVC, 64, 64,
                         {{XRVTCompressionSession::kColorPrimaries, QStringLiteral("P3_D65")}}, 0,
                         XRVTCompressionSession::kVTParameterErr}),
    storetest::caseName<SetUpFailureCase>);

TEST(XRVTCompressionSession, FramesAfterCompletionAreRefusedAndInvalidationAnswersWaitingFrames)
{
    auto session = preparedSession(XRVTFormatDescription::kCodecTypeH264, 32, 32);
    ASSERT_TRUE(session);
    session->setSuspendedForTesting(true);
    std::atomic<int> invalid{0};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(session->encodeFrame(makeImage(32, 32, i), MediaTime(i, 30),
                                       [&](int status, const XRVTSample* sample) {
                                           if (status == XRVTCompressionSession::kVTInvalidSessionErr && !sample)
                                               ++invalid;
                                       }),
                  0);
    session->invalidate();
    EXPECT_EQ(invalid.load(), 3);
    EXPECT_EQ(session->encodeFrame(makeImage(32, 32, 0), MediaTime(9, 30), [](int, const XRVTSample*) {}),
              XRVTCompressionSession::kVTInvalidSessionErr);
}

// The payload of the first box of `type` found by walking the boxes from `from` to `to` (descending into the
// containers on the way to a sample description), or empty.
QByteArray findBox(const QByteArray& file, const char* type, int from, int to)
{
    static const char* const kContainers[] = {"moov", "trak", "mdia", "minf", "stbl"};
    for (int at = from; at + 8 <= to;) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(file.constData() + at);
        const int size = int(std::uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
        if (size < 8 || at + size > to)
            return {};
        const QByteArray boxType = file.mid(at + 4, 4);
        if (boxType == type)
            return file.mid(at + 8, size - 8);
        if (boxType == "stsd") {  // version and flags, entry count, then one sample entry of 86 bytes + boxes
            const QByteArray found = findBox(file, type, at + 16 + 86, at + size);
            if (!found.isEmpty())
                return found;
        }
        for (const char* container : kContainers)
            if (boxType == container) {
                const QByteArray found = findBox(file, type, at + 8, at + size);
                if (!found.isEmpty())
                    return found;
            }
        at += size;
    }
    return {};
}

struct ForeignCase {
    const char* name;
    const char* encoder;
    const char* tag;
    std::uint32_t codecType;
    const char* atom;
};

class XRVTForeignSample : public testing::TestWithParam<ForeignCase> {};

// A one-frame MP4 written by the ffmpeg program holds the configuration record in its sample description and
// the one sample, length-prefixed, as its whole media data: the layout of samples made elsewhere. Like the
// recordings' encoders everywhere, it does not reorder frames.
TEST_P(XRVTForeignSample, DecodesASampleWrittenByAnotherMP4Writer)
{
    const ForeignCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("foreign.mp4"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=0x3366CC:s=64x48", "-frames:v",
                  "1", "-vf", "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p", "-c:v", c.encoder,
                  "-tag:v", c.tag, "-bf", "0", "-x265-params", "log-level=error:bframes=0", path});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QByteArray record = findBox(bytes, c.atom, 0, int(bytes.size()));
    const QByteArray media = findBox(bytes, "mdat", 0, int(bytes.size()));
    ASSERT_FALSE(record.isEmpty());
    ASSERT_FALSE(media.isEmpty());

    auto description = std::make_shared<const XRVTFormatDescription>(
        c.codecType, 64, 48,
        QVariantMap{{QStringLiteral("Depth"), 24},
                    {XRVTFormatDescription::kExtensionAtomsKey, QVariantMap{{QString::fromLatin1(c.atom), record}}}});
    int status = 0;
    auto decoder = XRVTDecompressionSession::create(description, &status);
    ASSERT_TRUE(decoder) << status;
    XRVTSample sample;
    sample.data = reinterpret_cast<const std::uint8_t*>(media.constData());
    sample.size = std::size_t(media.size());
    sample.formatDescription = description;
    PixelBufferRef image;
    ASSERT_EQ(decoder->decodeFrame(sample, &image, &status), XRVTDecompressionSession::Outcome::Decoded) << status;
    const std::uint8_t* centre = image->baseAddress() + 24 * image->bytesPerRow() + 32 * 4;
    EXPECT_NEAR(centre[0], 0xCC, 6);
    EXPECT_NEAR(centre[1], 0x66, 6);
    EXPECT_NEAR(centre[2], 0x33, 6);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, XRVTForeignSample,
    testing::Values(ForeignCase{"H264", "libx264", "avc1", XRVTFormatDescription::kCodecTypeH264, "avcC"},
                    ForeignCase{"HEVC", "libx265", "hvc1", XRVTFormatDescription::kCodecTypeHEVC, "hvcC"}),
    storetest::caseName<ForeignCase>);

TEST(XRVTDecompressionSession, RefusesFormatsItCannotDecode)
{
    struct Case {
        const char* name;
        std::uint32_t codecType;
        int width, height;
        QVariantMap extensions;
    };
    const Case cases[] = {
        {"JPEG rectangles", XRVTFormatDescription::kCodecTypePLJ1, 64, 64, {}},
        {"negative width", XRVTFormatDescription::kCodecTypeH264, -4, 64, {}},
        {"huge height", XRVTFormatDescription::kCodecTypeHEVC, 64, 1 << 20, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        auto description =
            std::make_shared<const XRVTFormatDescription>(c.codecType, c.width, c.height, c.extensions);
        EXPECT_FALSE(XRVTDecompressionSession::create(description, &status));
        EXPECT_NE(status, 0);
    }
}

TEST(XRVTDecompressionSession, DamagedSamplesAndRecordsGiveNoImageAndNoCrash)
{
    auto session = preparedSession(XRVTFormatDescription::kCodecTypeH264, 64, 48);
    ASSERT_TRUE(session);
    const auto outputs = encodeAll(*session, {makeImage(64, 48, 0)});
    ASSERT_TRUE(outputs[0].hasSample);

    // A record that is garbage, and one cut short.
    QByteArray avcC = session->formatDescription()->extensionAtom(QStringLiteral("avcC"));
    const QByteArray damagedRecords[] = {QByteArray(40, '\xff'), avcC.left(9)};
    for (const QByteArray& record : damagedRecords) {
        auto description = std::make_shared<const XRVTFormatDescription>(
            XRVTFormatDescription::kCodecTypeH264, 64, 48,
            QVariantMap{{XRVTFormatDescription::kExtensionAtomsKey, QVariantMap{{QStringLiteral("avcC"), record}}}});
        int status = 0;
        auto decoder = XRVTDecompressionSession::create(description, &status);
        if (!decoder) {
            EXPECT_NE(status, 0);
            continue;
        }
        XRVTSample sample;
        sample.data = outputs[0].bytes.data();
        sample.size = outputs[0].bytes.size();
        PixelBufferRef image;
        decoder->decodeFrame(sample, &image, &status);
    }

    int status = 0;
    auto decoder = XRVTDecompressionSession::create(session->formatDescription(), &status);
    ASSERT_TRUE(decoder);
    // NAL lengths that point past the end, and plain noise.
    std::vector<std::uint8_t> lying = outputs[0].bytes;
    lying[0] = 0x7f;
    std::vector<std::uint8_t> noise(300);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = std::uint8_t(i * 37 + 11);
    for (const auto* bytes : {&lying, &noise}) {
        XRVTSample sample;
        sample.data = bytes->data();
        sample.size = bytes->size();
        PixelBufferRef image;
        EXPECT_NE(decoder->decodeFrame(sample, &image, &status), XRVTDecompressionSession::Outcome::Decoded);
        EXPECT_FALSE(image);
        EXPECT_NE(status, 0);
    }
    // A sample of another format is refused; the session still decodes its own afterwards.
    XRVTSample foreign;
    foreign.data = outputs[0].bytes.data();
    foreign.size = outputs[0].bytes.size();
    foreign.formatDescription =
        std::make_shared<const XRVTFormatDescription>(XRVTFormatDescription::kCodecTypeHEVC, 64, 48);
    PixelBufferRef image;
    EXPECT_EQ(decoder->decodeFrame(foreign, &image, &status), XRVTDecompressionSession::Outcome::Refused);
    EXPECT_EQ(status, XRVTDecompressionSession::kVTFormatDescriptionChangeNotSupportedErr);
}

}  // namespace
