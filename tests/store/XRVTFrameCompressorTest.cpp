#include "app/store/codec/XRVTFrameCompressor.h"
#include "app/store/codec/XRVTFrameDecompressor.h"
#include "platform/PropertyList.h"
#include "TestCaseNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

using platform::MediaTime;
using platform::PixelBuffer;
using platform::PixelBufferRef;
using platform::PixelFormat;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

std::shared_ptr<XRRawVideoFrame> makeFrame(double timestamp, int shade = 0)
{
    PixelBufferRef buffer = PixelBuffer::create(kWidth, kHeight, PixelFormat::BGRA32);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = buffer->baseAddress() + y * buffer->bytesPerRow() + 4 * x;
            p[0] = std::uint8_t(x * 4 + shade);
            p[1] = std::uint8_t(y * 5);
            p[2] = std::uint8_t(128 + shade);
            p[3] = 0xff;
        }
    auto frame = std::make_shared<XRRawVideoFrame>(buffer);
    frame->setTimestamp(timestamp);
    frame->setGlobalCaptureRect(QRectF(10.7, -3.5, kWidth, kHeight));
    frame->setFlags(XRRawVideoFrame::kUnchangedFrameFlag);  // never copied: the sample decides the flags
    return frame;
}

// Collects every completion, counting them per frame.
struct Completions {
    std::mutex mutex;
    std::vector<XRCompressedFrameRef> frames;
    std::vector<int> calls;

    XRFrameCompressor::CompletionHandler handlerFor(std::size_t index)
    {
        {
            std::lock_guard lock(mutex);
            if (frames.size() <= index) {
                frames.resize(index + 1);
                calls.resize(index + 1);
            }
        }
        return [this, index](XRCompressedFrameRef frame) {
            std::lock_guard lock(mutex);
            frames[index] = std::move(frame);
            ++calls[index];
        };
    }
};

std::unique_ptr<XRVTFrameCompressor> makeCompressor(std::uint32_t codec = XRVTFormatDescription::kCodecTypeH264)
{
    platform::Error error;
    auto compressor = XRVTFrameCompressor::create(codec, {}, kWidth, kHeight, 30.0, &error);
    EXPECT_TRUE(compressor) << error.description().toStdString();
    return compressor;
}

// Reads a record back field by field, as the layout of version-4 files has it.
struct Record {
    double timestamp = 0;
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    std::uint32_t flags = 0;
    std::uint8_t hasSample = 0;
    std::uint32_t codec = 0, sampleWidth = 0, sampleHeight = 0;
    QByteArray extensions, attachments, sample;
    std::size_t length = 0;
};

Record parse(const XRCompressedFrame& frame)
{
    const std::uint8_t* p = frame.buffer()->bytes();
    const std::size_t used = frame.buffer()->usedSize();
    std::size_t at = 0;
    auto take = [&](void* into, std::size_t n) {
        EXPECT_LE(at + n, used);
        if (at + n <= used)
            std::memcpy(into, p + at, n);
        at += n;
    };
    auto takeData = [&] {
        std::uint32_t n = 0;
        take(&n, 4);
        QByteArray data(int(n), Qt::Uninitialized);
        take(data.data(), n);
        return data;
    };
    Record r;
    take(&r.timestamp, 8);
    take(&r.x, 4);
    take(&r.y, 4);
    take(&r.width, 4);
    take(&r.height, 4);
    take(&r.flags, 4);
    take(&r.hasSample, 1);
    if (r.hasSample) {
        take(&r.codec, 4);
        take(&r.sampleWidth, 4);
        take(&r.sampleHeight, 4);
        r.extensions = takeData();
        r.attachments = takeData();
        r.sample = takeData();
    }
    r.length = at;
    return r;
}

TEST(XRVTFrameCompressor, WritesOneRecordPerFrameThatDecodesBack)
{
    auto compressor = makeCompressor();
    ASSERT_TRUE(compressor);
    Completions completions;
    std::vector<std::shared_ptr<XRRawVideoFrame>> frames;
    for (int i = 0; i < 3; ++i) {
        frames.push_back(makeFrame(i / 30.0, i * 8));
        compressor->compressFrame(frames.back(), true, completions.handlerFor(std::size_t(i)));
    }
    compressor->completeFrames();

    auto decompressor = XRVTFrameDecompressor::create(0, {}, kWidth, kHeight, nullptr);
    EXPECT_FALSE(decompressor->hasSession());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(completions.calls[i], 1);
        ASSERT_TRUE(completions.frames[i]);
        const XRCompressedFrame& compressed = *completions.frames[i];
        const Record r = parse(compressed);
        EXPECT_EQ(r.length, compressed.buffer()->usedSize());
        EXPECT_EQ(r.timestamp, frames[i]->timestamp());
        EXPECT_EQ(compressed.timestamp(), frames[i]->timestamp());
        EXPECT_EQ(r.x, 10);  // truncated toward zero
        EXPECT_EQ(r.y, -3);
        EXPECT_EQ(r.width, kWidth);
        EXPECT_EQ(r.height, kHeight);
        EXPECT_EQ(r.flags, i == 0 ? 1u : 0u);
        EXPECT_EQ(compressed.flags(), r.flags);
        EXPECT_EQ(r.hasSample, 1);
        EXPECT_EQ(r.codec, XRVTFormatDescription::kCodecTypeH264);
        EXPECT_EQ(r.sampleWidth, std::uint32_t(kWidth));
        EXPECT_EQ(r.sampleHeight, std::uint32_t(kHeight));

        const QVariantMap extensions = platform::readPropertyList(r.extensions, nullptr, nullptr).toMap();
        EXPECT_FALSE(extensions.value(XRVTFormatDescription::kExtensionAtomsKey)
                         .toMap()
                         .value(QStringLiteral("avcC"))
                         .toByteArray()
                         .isEmpty());
        const QVariantMap attachments = platform::readPropertyList(r.attachments, nullptr, nullptr).toMap();
        EXPECT_EQ(attachments.value(XRVTSample::kDependsOnOthersKey), QVariant(i != 0));

        // The record's own fields make the sample the decoder reads.
        auto sample = std::make_shared<XRVTSample>();
        sample->formatDescription =
            std::make_shared<const XRVTFormatDescription>(r.codec, int(r.sampleWidth), int(r.sampleHeight), extensions);
        sample->attachments = XRVTSample::Attachments::fromVariantMap(attachments);
        sample->data = reinterpret_cast<const std::uint8_t*>(r.sample.constData());
        sample->size = std::size_t(r.sample.size());
        auto buffer = std::make_shared<platform::SampleBuffer>(MediaTime::fromSeconds(r.timestamp, 30000),
                                                               MediaTime::invalid(), sample->size, sample);
        const PixelBufferRef image = decompressor->decompress(buffer);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), kWidth);
        EXPECT_TRUE(decompressor->hasSession());
    }
}

TEST(XRVTFrameCompressor, FrameWithoutVideoIsTwentyNineBytes)
{
    auto compressor = makeCompressor();
    ASSERT_TRUE(compressor);
    Completions completions;
    compressor->compressFrame(makeFrame(0.5), false, completions.handlerFor(0));
    compressor->completeFrames();
    ASSERT_TRUE(completions.frames[0]);
    EXPECT_EQ(completions.frames[0]->buffer()->usedSize(), 29u);
    EXPECT_EQ(parse(*completions.frames[0]).hasSample, 0);
    EXPECT_EQ(completions.frames[0]->flags(), 1u);
}

TEST(XRVTFrameCompressor, EqualTimestampsAreSubmittedNormally)
{
    auto compressor = makeCompressor(XRVTFormatDescription::kCodecTypeHEVC);
    ASSERT_TRUE(compressor);
    Completions completions;
    compressor->compressFrame(makeFrame(1.0), true, completions.handlerFor(0));
    compressor->compressFrame(makeFrame(1.0, 4), true, completions.handlerFor(1));
    compressor->completeFrames();
    EXPECT_TRUE(completions.frames[0]);
    EXPECT_TRUE(completions.frames[1]);
    EXPECT_FALSE(compressor->failure());
}

struct IntervalCase {
    const char* name;
    double frameRate;
    int expectedInterval;
};

class XRVTFrameCompressorKeyInterval : public testing::TestWithParam<IntervalCase> {};

TEST_P(XRVTFrameCompressorKeyInterval, IsTheFrameRateButAtLeastSixty)
{
    const QVariantMap properties =
        XRVTFrameCompressor::encoderPropertiesFor(XRVTFormatDescription::kCodecTypeH264, GetParam().frameRate);
    EXPECT_EQ(properties.value(XRVTCompressionSession::kMaxKeyFrameInterval).toInt(), GetParam().expectedInterval);
}

INSTANTIATE_TEST_SUITE_P(Rates, XRVTFrameCompressorKeyInterval,
                         testing::Values(IntervalCase{"30 fps", 30.0, 60}, IntervalCase{"59.94 fps", 59.94, 60},
                                         IntervalCase{"120 fps", 120.0, 120}),
                         storetest::caseName<IntervalCase>);

TEST(XRVTFrameCompressor, PropertiesFollowTheCodec)
{
    const QVariantMap h264 = XRVTFrameCompressor::encoderPropertiesFor(XRVTFormatDescription::kCodecTypeH264, 30);
    EXPECT_EQ(h264.value(XRVTCompressionSession::kH264EntropyMode), XRVTCompressionSession::kH264EntropyModeCABAC);
    EXPECT_EQ(h264.value(XRVTCompressionSession::kAverageBitRate).toLongLong(), 200000000);
    EXPECT_EQ(h264.value(XRVTCompressionSession::kAllowFrameReordering), QVariant(false));
    const QVariantMap prores =
        XRVTFrameCompressor::encoderPropertiesFor(XRVTFormatDescription::kCodecTypeProRes4444, 30);
    EXPECT_FALSE(prores.contains(XRVTCompressionSession::kMaxKeyFrameInterval));
    EXPECT_FALSE(prores.contains(XRVTCompressionSession::kAverageBitRate));
    EXPECT_EQ(prores.value(XRVTCompressionSession::kYCbCrMatrix), XRVTFormatDescription::kITU_R_709_2);
    // The encoder really gets the interval.
    auto compressor = XRVTFrameCompressor::create(XRVTFormatDescription::kCodecTypeH264, {}, 32, 32, 120, nullptr);
    ASSERT_TRUE(compressor);
    EXPECT_EQ(compressor->session()->maxKeyFrameInterval(), 120);
}

TEST(XRVTFrameCompressor, AFrameBeforeThePreviousStopsTheRecordingWithAnError)
{
    auto compressor = makeCompressor();
    ASSERT_TRUE(compressor);
    std::atomic<int> failures{0};
    compressor->setFailureHandler([&](const platform::Error&) { ++failures; });
    Completions completions;
    compressor->compressFrame(makeFrame(2.0), true, completions.handlerFor(0));
    compressor->compressFrame(makeFrame(1.0), true, completions.handlerFor(1));
    compressor->compressFrame(makeFrame(3.0), true, completions.handlerFor(2));
    compressor->completeFrames();
    EXPECT_EQ(completions.calls, (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(completions.frames[0]);
    EXPECT_FALSE(completions.frames[1]);
    EXPECT_FALSE(completions.frames[2]);
    EXPECT_EQ(failures.load(), 1);
    ASSERT_TRUE(compressor->failure());
    EXPECT_EQ(compressor->failure()->code(), 0);
    EXPECT_EQ(compressor->failure()->localizedFailureReason(),
              QStringLiteral("A frame came with a time before the previous frame's."));
}

TEST(XRVTFrameCompressor, AStalledEncoderStopsTheRecordingAndEveryFrameCompletesOnce)
{
    auto compressor = makeCompressor();
    ASSERT_TRUE(compressor);
    compressor->setHighWaterTimeouts(std::chrono::milliseconds(20), std::chrono::milliseconds(150));
    std::atomic<int> failures{0};
    compressor->setFailureHandler([&](const platform::Error&) { ++failures; });
    compressor->session()->setSuspendedForTesting(true);
    Completions completions;
    const std::size_t count = XRVTFrameCompressor::kHighWaterMark + 2;
    for (std::size_t i = 0; i < count; ++i)
        compressor->compressFrame(makeFrame(double(i) / 30), true, completions.handlerFor(i));
    EXPECT_EQ(compressor->numFramesInFlight(), XRVTFrameCompressor::kHighWaterMark);
    EXPECT_EQ(failures.load(), 1);
    EXPECT_EQ(compressor->failure()->localizedFailureReason(), QStringLiteral("The video encoder stopped taking frames."));

    compressor->session()->setSuspendedForTesting(false);
    compressor->completeFrames();
    EXPECT_EQ(compressor->numFramesInFlight(), 0u);
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(completions.calls[i], 1);
        EXPECT_EQ(completions.frames[i] != nullptr, i < XRVTFrameCompressor::kHighWaterMark);
    }
}

TEST(XRVTFrameCompressor, ACodecWithoutEncoderIsAnErrorForTheCaller)
{
    platform::Error error;
    auto compressor =
        XRVTFrameCompressor::create(XRVTFormatDescription::kCodecTypePLJ1, {}, kWidth, kHeight, 30.0, &error);
    EXPECT_FALSE(compressor);
    EXPECT_EQ(error.domain(), XRVTFrameCompressor::AVFoundationErrorDomain);
    EXPECT_EQ(error.code(), XRVTCompressionSession::kVTCouldNotFindVideoEncoderErr);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Tessaro could not start the export."));
    EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("The video compression session could not be created."));
    EXPECT_EQ(error.userInfo().value(QStringLiteral("width")).toUInt(), std::uint32_t(kWidth));
    EXPECT_EQ(error.userInfo().value(QStringLiteral("codec")).toUInt(), XRVTFormatDescription::kCodecTypePLJ1);
    EXPECT_TRUE(error.userInfo().value(QStringLiteral("supportedEncoders")).toStringList().size() >= 3);
}

TEST(XRVTFrameDecompressor, ASampleWhoseSessionCannotBeMadeGivesNoImageAndAnError)
{
    auto decompressor = XRVTFrameDecompressor::create(0, {}, kWidth, kHeight, nullptr);
    auto sample = std::make_shared<XRVTSample>();
    static const std::uint8_t bytes[] = {0, 0, 0, 1, 0x65};
    sample->data = bytes;
    sample->size = sizeof bytes;
    sample->formatDescription =
        std::make_shared<const XRVTFormatDescription>(XRVTFormatDescription::kCodecTypePLJ1, kWidth, kHeight);
    auto buffer = std::make_shared<platform::SampleBuffer>(MediaTime(0, 30000), MediaTime::invalid(), sample->size,
                                                           sample);
    EXPECT_FALSE(decompressor->decompress(buffer));
    std::optional<platform::Error> error;
    int calls = 0;
    decompressor->decompress(buffer, [&](PixelBufferRef image, const std::optional<platform::Error>& e) {
        ++calls;
        EXPECT_FALSE(image);
        error = e;
    });
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedFailureReason(), QStringLiteral("The video decompression session could not be created."));
    EXPECT_FALSE(decompressor->hasSession());

    // Without a format description nothing can start a session either.
    sample->formatDescription.reset();
    EXPECT_FALSE(decompressor->decompress(buffer));
}

}  // namespace
