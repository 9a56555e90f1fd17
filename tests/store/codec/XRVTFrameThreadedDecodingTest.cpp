#include "app/store/codec/XRVTCompressionSession.h"
#include "app/store/codec/XRVTDecompressionSession.h"
#include "tests/store/TestCaseNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

using platform::MediaTime;
using platform::PixelBuffer;
using platform::PixelBufferRef;
using platform::PixelFormat;
using Session = XRVTDecompressionSession;

namespace {

// A still desktop whose band of rows 40-71 changes with `phase` (a line being typed), so that the conversion of
// unchanged rows from the last picture is used where the picture is tall enough.
PixelBufferRef makeImage(int width, int height, int phase)
{
    PixelBufferRef buffer = PixelBuffer::create(width, height, PixelFormat::BGRA32);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = buffer->baseAddress() + y * buffer->bytesPerRow();
        const bool band = y >= 40 && y < 72;
        for (int x = 0; x < width; ++x) {
            row[4 * x + 0] = std::uint8_t((x * 255) / std::max(1, width - 1));
            row[4 * x + 1] = std::uint8_t((y * 255) / std::max(1, height - 1));
            row[4 * x + 2] = std::uint8_t(128 + 100 * std::sin((x + 2 * y + (band ? 7 * phase : 0)) / 9.0));
            row[4 * x + 3] = 0xff;
        }
    }
    return buffer;
}

struct Encoded {
    std::vector<std::uint8_t> bytes;
    XRVTSample::Attachments attachments;
};

// `count` frames of a recording of this codec, a key frame every `keyInterval`.
std::vector<Encoded> encode(std::uint32_t codecType, int width, int height, int count, int keyInterval,
                            XRVTFormatDescriptionRef* description)
{
    int status = 0;
    auto session = XRVTCompressionSession::create(codecType, width, height, &status);
    EXPECT_TRUE(session) << status;
    if (!session)
        return {};
    QVariantMap properties{{XRVTCompressionSession::kRealTime, true},
                           {XRVTCompressionSession::kExpectedFrameRate, 30.0},
                           {XRVTCompressionSession::kYCbCrMatrix, XRVTFormatDescription::kITU_R_709_2}};
    if (codecType != XRVTFormatDescription::kCodecTypeProRes4444) {
        properties.insert(XRVTCompressionSession::kAllowFrameReordering, false);
        properties.insert(XRVTCompressionSession::kMaxKeyFrameInterval, keyInterval);
        properties.insert(XRVTCompressionSession::kAverageBitRate, 20000000);
    }
    EXPECT_EQ(session->setProperties(properties), 0);
    EXPECT_EQ(session->prepareToEncodeFrames(), 0);
    std::vector<Encoded> samples(static_cast<std::size_t>(count));
    std::mutex mutex;
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(session->encodeFrame(makeImage(width, height, i), MediaTime(std::int64_t(i) * 1000, 30000),
                                       [&samples, &mutex, i](int, const XRVTSample* sample) {
                                           std::lock_guard lock(mutex);
                                           if (!sample)
                                               return;
                                           samples[std::size_t(i)].bytes.assign(sample->data,
                                                                                sample->data + sample->size);
                                           samples[std::size_t(i)].attachments = sample->attachments;
                                       }),
                  0);
    session->completeFrames();
    *description = session->formatDescription();
    return samples;
}

XRVTSample sampleOf(const Encoded& encoded, const XRVTFormatDescriptionRef& description)
{
    XRVTSample sample;
    sample.data = encoded.bytes.data();
    sample.size = encoded.bytes.size();
    sample.formatDescription = description;
    sample.attachments = encoded.attachments;
    return sample;
}

std::vector<std::uint8_t> bytesOf(const PixelBuffer& buffer)
{
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < buffer.height(); ++y) {
        const std::uint8_t* row = buffer.baseAddress() + std::size_t(y) * buffer.bytesPerRow();
        bytes.insert(bytes.end(), row, row + std::size_t(buffer.width()) * 4);
    }
    return bytes;
}

// What the synchronous session makes of the samples, one picture each.
std::vector<std::vector<std::uint8_t>> decodeSynchronously(const std::vector<Encoded>& samples,
                                                           const XRVTFormatDescriptionRef& description)
{
    int status = 0;
    auto session = Session::create(description, &status);
    EXPECT_TRUE(session) << status;
    std::vector<std::vector<std::uint8_t>> pictures;
    for (const Encoded& encoded : samples) {
        PixelBufferRef image;
        EXPECT_EQ(session->decodeFrame(sampleOf(encoded, description), &image, &status), Session::Outcome::Decoded)
            << status;
        pictures.push_back(image ? bytesOf(*image) : std::vector<std::uint8_t>{});
    }
    return pictures;
}

// One enqueued sample's delivery as the handler saw it.
struct Delivered {
    int calls = 0;
    int order = -1;            // position among all deliveries
    int enqueuedBefore = -1;   // samples enqueued when it came (its own included)
    Session::DecodedImageRef image;
    int status = 0;
};

struct Deliveries {
    std::vector<Delivered> delivered;
    int deliveries = 0;
    int enqueued = 0;
    int mostInFlight = 0;
};

// Enqueues samples [from, to) of `samples`, recording each delivery; finishes when asked.
void enqueueRange(Session& session, const std::vector<Encoded>& samples, const XRVTFormatDescriptionRef& description,
                  int from, int to, Deliveries& run)
{
    for (int i = from; i < to; ++i) {
        const std::size_t slot = run.delivered.size();
        run.delivered.emplace_back();
        ++run.enqueued;
        int status = 0;
        ASSERT_TRUE(session.enqueueFrame(sampleOf(samples[std::size_t(i)], description),
                                         [&run, slot](Session::DecodedImageRef image, int status) {
                                             Delivered& d = run.delivered[slot];
                                             ++d.calls;
                                             d.order = run.deliveries++;
                                             d.enqueuedBefore = run.enqueued;
                                             d.image = std::move(image);
                                             d.status = status;
                                         },
                                         &status))
            << status;
        run.mostInFlight = std::max(run.mostInFlight, run.enqueued - run.deliveries);
    }
}

struct ThreadedCase {
    const char* name;
    std::uint32_t codecType;
    int width;
    int height;
};

class XRVTFrameThreadedDecoding : public testing::TestWithParam<ThreadedCase> {};

TEST_P(XRVTFrameThreadedDecoding, GivesEachSampleItsOwnPictureInOrderWithinTheDelay)
{
    const ThreadedCase& c = GetParam();
    constexpr int kFrames = 20;
    XRVTFormatDescriptionRef description;
    const std::vector<Encoded> samples = encode(c.codecType, c.width, c.height, kFrames, 8, &description);
    ASSERT_EQ(samples.size(), std::size_t(kFrames));
    const auto expected = decodeSynchronously(samples, description);

    int status = 0;
    auto session = Session::create(description, &status, Session::Threading::Frames);
    ASSERT_TRUE(session) << status;
    // Every one of these codecs decodes on frame threads here (there are at least two cores to a session).
    EXPECT_GT(session->outputDelay(), 0);
    Deliveries run;
    enqueueRange(*session, samples, description, 0, kFrames, run);
    // Bounded memory: what is in flight never passes the delay the session announces.
    EXPECT_LE(run.mostInFlight, session->outputDelay() + 1);
    session->finishDelayedFrames();

    // Converted newest first: each picture's bytes do not depend on the order of conversion.
    for (int i = kFrames - 1; i >= 0; --i) {
        SCOPED_TRACE(i);
        const Delivered& d = run.delivered[std::size_t(i)];
        ASSERT_EQ(d.calls, 1);
        EXPECT_EQ(d.order, i);
        ASSERT_TRUE(d.image) << d.status;
        // Samples the readers enqueue after this one before they may wait for it.
        if (i + session->outputDelay() < kFrames)
            EXPECT_LE(d.enqueuedBefore, i + 1 + session->outputDelay());
        PixelBufferRef picture;
        ASSERT_EQ(session->convertImage(*d.image, &picture, &status), Session::Outcome::Decoded) << status;
        ASSERT_EQ(picture->width(), c.width);
        ASSERT_EQ(picture->height(), c.height);
        EXPECT_TRUE(bytesOf(*picture) == expected[std::size_t(i)]);
    }
}

TEST_P(XRVTFrameThreadedDecoding, AfterFinishingItDecodesAgainFromAKeyFrame)
{
    const ThreadedCase& c = GetParam();
    XRVTFormatDescriptionRef description;
    const std::vector<Encoded> samples = encode(c.codecType, c.width, c.height, 16, 8, &description);
    ASSERT_EQ(samples.size(), 16u);
    ASSERT_TRUE(samples[8].attachments.isKeyFrame());
    const auto expected = decodeSynchronously(samples, description);

    int status = 0;
    auto session = Session::create(description, &status, Session::Threading::Frames);
    ASSERT_TRUE(session) << status;
    // A seek back: the first frames, then again from the key frame at 8, then from the first one.
    Deliveries run;
    enqueueRange(*session, samples, description, 0, 5, run);
    session->finishDelayedFrames();
    enqueueRange(*session, samples, description, 8, 12, run);
    session->finishDelayedFrames();
    enqueueRange(*session, samples, description, 0, 3, run);
    session->finishDelayedFrames();
    const std::vector<int> sources{0, 1, 2, 3, 4, 8, 9, 10, 11, 0, 1, 2};
    ASSERT_EQ(run.delivered.size(), sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(i);
        const Delivered& d = run.delivered[i];
        ASSERT_EQ(d.calls, 1);
        EXPECT_EQ(d.order, int(i));
        ASSERT_TRUE(d.image) << d.status;
        PixelBufferRef picture;
        ASSERT_EQ(session->convertImage(*d.image, &picture, &status), Session::Outcome::Decoded) << status;
        EXPECT_TRUE(bytesOf(*picture) == expected[std::size_t(sources[i])]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, XRVTFrameThreadedDecoding,
    testing::Values(ThreadedCase{"H264", XRVTFormatDescription::kCodecTypeH264, 192, 160},
                    ThreadedCase{"H264 odd sides", XRVTFormatDescription::kCodecTypeH264, 97, 63},
                    ThreadedCase{"HEVC", XRVTFormatDescription::kCodecTypeHEVC, 192, 160},
                    ThreadedCase{"ProRes 4444", XRVTFormatDescription::kCodecTypeProRes4444, 96, 64}),
    storetest::caseName<ThreadedCase>);

TEST(XRVTFrameThreadedDecoding, DamagedAndForeignSamplesLeaveEveryHandlerCalledOnceInOrder)
{
    XRVTFormatDescriptionRef description;
    const std::vector<Encoded> samples = encode(XRVTFormatDescription::kCodecTypeH264, 96, 64, 12, 60, &description);
    ASSERT_EQ(samples.size(), 12u);
    XRVTFormatDescriptionRef otherDescription;
    const std::vector<Encoded> other = encode(XRVTFormatDescription::kCodecTypeH264, 64, 48, 1, 60, &otherDescription);

    int status = 0;
    auto session = Session::create(description, &status, Session::Threading::Frames);
    ASSERT_TRUE(session) << status;
    std::vector<int> calls;
    std::vector<int> order;
    const auto handler = [&](int index) {
        return [&, index](Session::DecodedImageRef, int) {
            order.push_back(index);
            ++calls[std::size_t(index)];
        };
    };
    // Garbage in place of samples 3 to 5, a truncated sample 7: the decoder says so, sooner or later.
    std::vector<std::vector<std::uint8_t>> bytes;
    for (const Encoded& encoded : samples)
        bytes.push_back(encoded.bytes);
    for (int i = 3; i <= 5; ++i)
        for (std::size_t b = 0; b < bytes[std::size_t(i)].size(); ++b)
            bytes[std::size_t(i)][b] = std::uint8_t(b * 37 + 11);
    bytes[7].resize(bytes[7].size() / 3);
    std::vector<bool> accepted;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        calls.push_back(0);
        XRVTSample sample = sampleOf(samples[i], description);
        sample.data = bytes[i].data();
        sample.size = bytes[i].size();
        // Refused samples' handlers never run.
        accepted.push_back(session->enqueueFrame(sample, handler(int(i)), &status));
    }
    // Refused outright: another format, and a sample without bytes.
    int refusedStatus = 0;
    calls.push_back(0);
    EXPECT_FALSE(session->enqueueFrame(sampleOf(other[0], otherDescription), handler(12), &refusedStatus));
    EXPECT_EQ(refusedStatus, Session::kVTFormatDescriptionChangeNotSupportedErr);
    calls.push_back(0);
    XRVTSample empty = sampleOf(samples[0], description);
    empty.size = 0;
    EXPECT_FALSE(session->enqueueFrame(empty, handler(13), &refusedStatus));
    EXPECT_EQ(refusedStatus, Session::kVTVideoDecoderBadDataErr);
    session->finishDelayedFrames();

    EXPECT_TRUE(accepted[0] && accepted[1] && accepted[11]);
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(calls[i], accepted[i] ? 1 : 0) << i;
    EXPECT_EQ(calls[12], 0);
    EXPECT_EQ(calls[13], 0);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST(XRVTFrameThreadedDecoding, ASessionThatGoesFirstStillCallsTheHandlersWaiting)
{
    XRVTFormatDescriptionRef description;
    const std::vector<Encoded> samples = encode(XRVTFormatDescription::kCodecTypeH264, 96, 64, 4, 60, &description);
    ASSERT_EQ(samples.size(), 4u);
    int status = 0;
    auto session = Session::create(description, &status, Session::Threading::Frames);
    ASSERT_TRUE(session) << status;
    int calls = 0;
    for (const Encoded& encoded : samples)
        ASSERT_TRUE(session->enqueueFrame(sampleOf(encoded, description),
                                          [&calls](Session::DecodedImageRef, int) { ++calls; }, &status));
    session.reset();
    EXPECT_EQ(calls, 4);
}

}  // namespace
