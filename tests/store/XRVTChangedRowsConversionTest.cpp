// A decompression session converts only the rows around what changed since its last picture and copies the
// rest: every picture must be byte for byte the one a whole conversion gives. The reference for each picture is
// a fresh session that moves over the samples before it without pictures and converts that one sample whole
// (its first conversion). The pictures change next to tile edges, at the image's borders, in saturated colours
// whose chroma the filter smears furthest, by a scroll, by one pixel, and all at once.

#include "app/store/codec/XRVTCompressionSession.h"
#include "app/store/codec/XRVTDecompressionSession.h"
#include "TestCaseNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

using platform::MediaTime;
using platform::PixelBuffer;
using platform::PixelBufferRef;
using platform::PixelFormat;

namespace {

// Saturated colours and black and white in columns, over a soft gradient: every edge colour's chroma.
const std::uint32_t kEdgeColours[] = {0xff0000, 0x00ff00, 0x0000ff, 0x00ffff, 0xff00ff, 0xffff00, 0xffffff, 0x000000};

void setPixel(PixelBuffer& picture, int x, int y, std::uint32_t rgb)
{
    std::uint8_t* p = picture.baseAddress() + std::size_t(y) * picture.bytesPerRow() + std::size_t(x) * 4;
    p[0] = std::uint8_t(rgb);
    p[1] = std::uint8_t(rgb >> 8);
    p[2] = std::uint8_t(rgb >> 16);
    p[3] = 0xff;
}

PixelBufferRef basePicture(int width, int height)
{
    PixelBufferRef picture = PixelBuffer::create(width, height, PixelFormat::BGRA32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int column = x / 12;
            const std::uint32_t soft = std::uint32_t((x * 7 + y * 3) & 0xff) * 0x010101u;
            setPixel(*picture, x, y, column % 3 == 0 ? kEdgeColours[(column / 3 + y / 40) % 8] : soft);
        }
    return picture;
}

PixelBufferRef copyOf(const PixelBuffer& picture)
{
    PixelBufferRef copy = PixelBuffer::create(picture.width(), picture.height(), PixelFormat::BGRA32);
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(copy->baseAddress() + std::size_t(y) * copy->bytesPerRow(),
                    picture.baseAddress() + std::size_t(y) * picture.bytesPerRow(), std::size_t(picture.width()) * 4);
    return copy;
}

void fillRows(PixelBuffer& picture, int top, int bottom, std::uint32_t rgb)
{
    for (int y = std::max(0, top); y < std::min(picture.height(), bottom); ++y)
        for (int x = 0; x < picture.width(); ++x)
            setPixel(picture, x, y, rgb);
}

// Each step makes the next picture from the last one.
struct Step {
    const char* what;
    std::function<void(PixelBuffer&)> change;
};

std::vector<Step> steps()
{
    return {
        {"nothing changes", [](PixelBuffer&) {}},
        {"one pixel in the top row", [](PixelBuffer& p) { setPixel(p, 10, 0, 0xff00ff); }},
        {"the bottom rows", [](PixelBuffer& p) { fillRows(p, p.height() - 2, p.height(), 0x0000ff); }},
        {"rows across the first tile edge", [](PixelBuffer& p) { fillRows(p, 62, 66, 0xff0000); }},
        {"one row just below a tile edge", [](PixelBuffer& p) { fillRows(p, 128, 129, 0x00ff00); }},
        {"one row just above a tile edge", [](PixelBuffer& p) { fillRows(p, 191, 192, 0xffff00); }},
        {"rows at a band's margin", [](PixelBuffer& p) { fillRows(p, 80, 82, 0x00ffff); }},
        {"a band scrolls up by three rows",
         [](PixelBuffer& p) {
             for (int y = 100; y < 230; ++y)
                 std::memmove(p.baseAddress() + std::size_t(y) * p.bytesPerRow(),
                              p.baseAddress() + std::size_t(y + 3) * p.bytesPerRow(), std::size_t(p.width()) * 4);
         }},
        {"one pixel in the last column", [](PixelBuffer& p) { setPixel(p, p.width() - 1, 150, 0xffffff); }},
        {"everything", [](PixelBuffer& p) { fillRows(p, 0, p.height(), 0x336699); }},
        {"two rows after everything", [](PixelBuffer& p) { fillRows(p, 200, 202, 0x000000); }},
        {"back to a busy picture", [](PixelBuffer& p) {
             const PixelBufferRef base = basePicture(p.width(), p.height());
             for (int y = 0; y < p.height(); ++y)
                 std::memcpy(p.baseAddress() + std::size_t(y) * p.bytesPerRow(),
                             base->baseAddress() + std::size_t(y) * base->bytesPerRow(), std::size_t(p.width()) * 4);
         }},
        {"nothing changes again", [](PixelBuffer&) {}},
    };
}

struct Encoded {
    std::vector<std::uint8_t> bytes;
    XRVTSample::Attachments attachments;
};

QVariantMap properties(std::uint32_t codecType)
{
    return {{XRVTCompressionSession::kRealTime, true},
            {XRVTCompressionSession::kExpectedFrameRate, 30.0},
            {XRVTCompressionSession::kColorPrimaries, XRVTFormatDescription::kITU_R_709_2},
            {XRVTCompressionSession::kTransferFunction, XRVTFormatDescription::kITU_R_709_2},
            {XRVTCompressionSession::kYCbCrMatrix, XRVTFormatDescription::kITU_R_709_2},
            {XRVTCompressionSession::kAllowFrameReordering, false},
            {XRVTCompressionSession::kMaxKeyFrameInterval, 240},
            {XRVTCompressionSession::kAverageBitRate, 20000000},
            {XRVTCompressionSession::kProfileLevel, codecType == XRVTFormatDescription::kCodecTypeH264
                                                        ? XRVTCompressionSession::kProfileLevelH264MainAutoLevel
                                                        : XRVTCompressionSession::kProfileLevelHEVCMainAutoLevel}};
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

// The first row where the two pictures differ, or -1.
int firstDifferentRow(const PixelBuffer& a, const PixelBuffer& b)
{
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.baseAddress() + std::size_t(y) * a.bytesPerRow(),
                        b.baseAddress() + std::size_t(y) * b.bytesPerRow(), std::size_t(a.width()) * 4) != 0)
            return y;
    return -1;
}

struct ConversionCase {
    const char* name;
    std::uint32_t codecType;
    int width;
    int height;
};

class XRVTChangedRowsConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(XRVTChangedRowsConversion, EveryPictureIsTheOneAWholeConversionGives)
{
    const ConversionCase& c = GetParam();
    int status = 0;
    auto encoder = XRVTCompressionSession::create(c.codecType, c.width, c.height, &status);
    ASSERT_TRUE(encoder) << status;
    ASSERT_EQ(encoder->setProperties(properties(c.codecType)), 0);
    ASSERT_EQ(encoder->prepareToEncodeFrames(), 0);

    const std::vector<Step> changes = steps();
    std::vector<Encoded> samples(changes.size() + 1);
    std::mutex mutex;
    PixelBufferRef picture = basePicture(c.width, c.height);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (i > 0) {
            picture = copyOf(*picture);
            changes[i - 1].change(*picture);
        }
        ASSERT_EQ(encoder->encodeFrame(picture, MediaTime(std::int64_t(i) * 1000, 30000),
                                       [&samples, &mutex, i](int, const XRVTSample* sample) {
                                           std::lock_guard lock(mutex);
                                           if (sample) {
                                               samples[i].bytes.assign(sample->data, sample->data + sample->size);
                                               samples[i].attachments = sample->attachments;
                                           }
                                       }),
                  0);
    }
    encoder->completeFrames();
    const XRVTFormatDescriptionRef description = encoder->formatDescription();

    auto session = XRVTDecompressionSession::create(description, &status);
    ASSERT_TRUE(session) << status;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i == 0 ? std::string("the first picture") : std::string("after: ") + changes[i - 1].what);
        ASSERT_FALSE(samples[i].bytes.empty());
        // One picture is passed over without an image: the next is compared with the last one converted.
        if (i == 5) {
            ASSERT_EQ(session->decodeFrame(sampleOf(samples[i], description), nullptr, &status),
                      XRVTDecompressionSession::Outcome::Decoded);
            continue;
        }
        PixelBufferRef image;
        ASSERT_EQ(session->decodeFrame(sampleOf(samples[i], description), &image, &status),
                  XRVTDecompressionSession::Outcome::Decoded)
            << status;

        auto whole = XRVTDecompressionSession::create(description, &status);
        ASSERT_TRUE(whole);
        for (std::size_t k = 0; k < i; ++k)
            ASSERT_EQ(whole->decodeFrame(sampleOf(samples[k], description), nullptr, &status),
                      XRVTDecompressionSession::Outcome::Decoded);
        PixelBufferRef expected;
        ASSERT_EQ(whole->decodeFrame(sampleOf(samples[i], description), &expected, &status),
                  XRVTDecompressionSession::Outcome::Decoded);
        ASSERT_EQ(image->width(), expected->width());
        ASSERT_EQ(image->height(), expected->height());
        EXPECT_EQ(firstDifferentRow(*image, *expected), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, XRVTChangedRowsConversion,
    testing::Values(ConversionCase{"H264", XRVTFormatDescription::kCodecTypeH264, 320, 512},
                    ConversionCase{"H264 odd width and a short last tile", XRVTFormatDescription::kCodecTypeH264, 203,
                                   298},
                    ConversionCase{"H264 odd height", XRVTFormatDescription::kCodecTypeH264, 160, 301},
                    ConversionCase{"H264 a short last tile", XRVTFormatDescription::kCodecTypeH264, 202, 298},
                    ConversionCase{"HEVC", XRVTFormatDescription::kCodecTypeHEVC, 256, 320}),
    storetest::caseName<ConversionCase>);

}  // namespace
