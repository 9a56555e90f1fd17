// The GIF writer on tiny pictures: the exact bytes of the header and frame records, which frames it drops,
// the delays it writes, its palettes, and what a cancel, a missing folder and a full disk leave. Every file is
// read back with giflib's decoder.

#include "GIFTestSupport.h"

#include "app/export/gif/MVGIFWriter.h"
#include "app/export/support/XRExportErrors.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

constexpr int kW = 4;
constexpr int kH = 2;

struct RGB {
    std::uint8_t r, g, b;
};
constexpr RGB kRed{250, 20, 10};
constexpr RGB kBlue{10, 30, 240};
constexpr RGB kGreen{20, 230, 40};

// Each pixel's colour and alpha, painted into a buffer of `format`.
using Painter = std::function<RGB(int x, int y)>;

platform::PixelBufferRef picture(const Painter& paint, platform::PixelFormat format = platform::PixelFormat::BGRA32,
                                 const std::function<std::uint8_t(int, int)>& alpha = nullptr, int w = kW, int h = kH)
{
    auto buffer = platform::PixelBuffer::create(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const RGB c = paint(x, y);
            const std::uint8_t a = alpha ? alpha(x, y) : 255;
            std::uint8_t* p = buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow() + 4 * x;
            if (format == platform::PixelFormat::BGRA32) {
                p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = a;
            } else {
                p[0] = a, p[1] = c.r, p[2] = c.g, p[3] = c.b;
            }
        }
    return buffer;
}

// Left half red, right half blue; B has one green pixel, the second of the first row.
RGB frameA(int x, int) { return x < kW / 2 ? kRed : kBlue; }
RGB frameB(int x, int y) { return x == 1 && y == 0 ? kGreen : frameA(x, y); }

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

platform::MediaTime hundredths(std::int64_t value) { return platform::MediaTime(value, 100); }

struct Options {
    unsigned colorStrategy = 0;
    bool looping = true;
    double durationOfLastFrame = 2.5;
};

class GIFWriterTest : public testing::Test
{
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("t.gif")); }

    std::unique_ptr<MVGIFWriter> writer(const Options& options = {})
    {
        platform::Error error;
        auto w = MVGIFWriter::create(path(), kW, kH, &error);
        EXPECT_TRUE(w) << qPrintable(error.description());
        if (w) {
            w->setColorStrategy(options.colorStrategy);
            w->setLooping(options.looping);
            w->setDurationOfLastFrame(options.durationOfLastFrame);
        }
        return w;
    }

    // A, A, B at 30 fps: the times 0, 3 and 6 hundredths.
    void writeAAB(const Options& options, platform::PixelFormat format = platform::PixelFormat::BGRA32)
    {
        auto w = writer(options);
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->appendPixelBuffer(*picture(frameA, format), hundredths(0), false));
        ASSERT_TRUE(w->appendPixelBuffer(*picture(frameA, format), hundredths(3), false));
        ASSERT_TRUE(w->appendPixelBuffer(*picture(frameB, format), hundredths(6), false));
        ASSERT_TRUE(w->finishWriting()) << qPrintable(w->error().description());
        EXPECT_EQ(w->status(), MVGIFWriter::StatusCompleted);
    }

    QTemporaryDir m_dir;
};

// Reads the fixed-size records of the file in order and checks each byte the format pins; the LZW data of
// each image is skipped by its sub-block lengths.
class Records
{
public:
    explicit Records(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    QByteArray take(int n)
    {
        const QByteArray part = m_bytes.mid(m_at, n);
        m_at += n;
        return part;
    }
    // Answers the LZW minimum code size.
    int skipImageData()
    {
        const int codeSize = std::uint8_t(take(1).at(0));
        for (int length = std::uint8_t(take(1).at(0)); length != 0; length = std::uint8_t(take(1).at(0)))
            take(length);
        return codeSize;
    }
    bool atEnd() const { return m_at >= m_bytes.size(); }

private:
    QByteArray m_bytes;
    qsizetype m_at = 0;
};

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

// The tiny A, A, B file byte by byte: the screen descriptor's packed byte 0xF1 (a global table of 4 entries, the
// colour resolution from the argument 256), red, blue and transparent black in it, the loop extension, A once
// over the whole screen with a delay of 6 hundredths, the second A dropped, B with the last frame's 250 as the
// one pixel it changes, neither image with a table of its own, each coded from 2-bit indices, and the trailer.
// The same pictures as 'ARGB' buffers give the same file.
TEST_F(GIFWriterTest, GoldenBytesOfATinyAnimation)
{
    writeAAB(Options{});
    const QByteArray file = contents(path());
    writeAAB(Options{}, platform::PixelFormat::ARGB32);
    EXPECT_EQ(contents(path()), file);

    Records r(file);
    EXPECT_EQ(r.take(6), QByteArray("GIF89a"));
    EXPECT_EQ(r.take(7), bytes({kW, 0, kH, 0, 0xF1, 0, 0}));
    const QByteArray global = r.take(12);
    EXPECT_EQ(r.take(19), QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19));

    // A brings two colours plus transparent black, which takes the last palette index.
    const giftest::Decoded decoded = giftest::decode(path());
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.images.size(), 2u);
    const int transparent = decoded.images[0].transparent;
    ASSERT_EQ(transparent, 2);
    EXPECT_EQ(global.mid(transparent * 3), bytes({0, 0, 0, 0, 0, 0}));
    // The quantizer may move a colour by a step.
    const auto near = [&](int entry, RGB c) {
        return std::abs(std::uint8_t(global[entry * 3]) - c.r) <= 2 && std::abs(std::uint8_t(global[entry * 3 + 1]) - c.g) <= 2 &&
               std::abs(std::uint8_t(global[entry * 3 + 2]) - c.b) <= 2;
    };
    EXPECT_TRUE((near(0, kRed) && near(1, kBlue)) || (near(0, kBlue) && near(1, kRed))) << global.toHex().constData();

    struct Record {
        int delay;
        QByteArray descriptor;  // left, top, width, height, packed byte
    };
    for (const Record& record : {Record{6, bytes({0x2C, 0, 0, 0, 0, kW, 0, kH, 0, 0x00})},
                                 Record{250, bytes({0x2C, 1, 0, 0, 0, 1, 0, 1, 0, 0x00})}}) {
        SCOPED_TRACE(record.delay);
        EXPECT_EQ(r.take(8), bytes({0x21, 0xF9, 0x04, 0x05, record.delay & 0xff, record.delay >> 8, transparent, 0x00}));
        EXPECT_EQ(r.take(10), record.descriptor);
        EXPECT_EQ(r.skipImageData(), 2);
    }
    EXPECT_EQ(r.take(1), QByteArray(";"));
    EXPECT_TRUE(r.atEnd());

    // B is the green pixel alone, opaque; laid over A it shows B.
    const giftest::Image& b = decoded.images[1];
    ASSERT_EQ(b.indices.size(), 1u);
    EXPECT_NE(b.indices[0], transparent);
    const std::vector<std::uint8_t>& first = decoded.pictures[0];
    EXPECT_NEAR(first[0], kRed.r, 3);
    EXPECT_NEAR(first[3 * 3 + 2], kBlue.b, 3);
    const std::vector<std::uint8_t>& second = decoded.pictures[1];
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        if (i < 3 || i >= 6)
            EXPECT_EQ(second[i], first[i]) << i;
}

// Colour strategies: 0 draws every image with the global table alone; 1 gives each later image a table of its
// own made from its difference image (so B's green is exact), no larger than its colours need; 2 starts from the
// web-safe colours and greys and draws every image with them.
TEST_F(GIFWriterTest, ColorStrategiesChooseTheTables)
{
    writeAAB(Options{.colorStrategy = 0});
    giftest::Decoded decoded = giftest::decode(path());
    ASSERT_TRUE(decoded.ok);
    ASSERT_EQ(decoded.images.size(), 2u);
    EXPECT_EQ(decoded.globalTable.size(), 4u);
    EXPECT_TRUE(decoded.images[0].localTable.empty());
    EXPECT_TRUE(decoded.images[1].localTable.empty());

    writeAAB(Options{.colorStrategy = 1});
    decoded = giftest::decode(path());
    ASSERT_TRUE(decoded.ok);
    ASSERT_EQ(decoded.images.size(), 2u);
    EXPECT_TRUE(decoded.images[0].localTable.empty());
    // Green and transparent black.
    EXPECT_EQ(decoded.images[1].localTable.size(), 2u);
    const std::vector<std::uint8_t>& shown = decoded.pictures[1];
    const std::size_t green = 1 * 3;
    EXPECT_NEAR(shown[green], kGreen.r, 2);
    EXPECT_NEAR(shown[green + 1], kGreen.g, 2);
    EXPECT_NEAR(shown[green + 2], kGreen.b, 2);
    EXPECT_NEAR(shown[0], kRed.r, 2);

    writeAAB(Options{.colorStrategy = 2});
    decoded = giftest::decode(path());
    ASSERT_TRUE(decoded.ok);
    ASSERT_EQ(decoded.globalTable.size(), 256u);
    std::vector<std::array<int, 3>> webColours;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                webColours.push_back({51 * r, 51 * g, 51 * b});
    for (int i = 1; i <= 40; ++i)
        webColours.push_back({i * 255 / 41, i * 255 / 41, i * 255 / 41});
    int worst = 0;
    for (const auto& c : decoded.globalTable) {
        int nearest = 255;
        for (const auto& w : webColours)
            nearest = std::min(nearest, std::max({std::abs(c[0] - w[0]), std::abs(c[1] - w[1]), std::abs(c[2] - w[2])}));
        worst = std::max(worst, nearest);
    }
    // 256 colours and transparent black are one more than a table holds, so the quantizer moves some a little.
    EXPECT_LE(worst, 4);
    EXPECT_TRUE(decoded.images[0].localTable.empty());
    EXPECT_TRUE(decoded.images[1].localTable.empty());
}

// With a palette per frame, the one in use stays while it draws the new rectangle well: a change to colours the
// first frame had needs no table of its own, a new colour brings one, and a later change in that colour draws
// with the same table again. Every picture is the one that went in.
TEST_F(GIFWriterTest, APalettePerFrameIsKeptWhereItFits)
{
    constexpr int w = 8, h = 4;
    const std::vector<Painter> frames{
        [](int x, int) { return x < w / 2 ? kRed : kBlue; },
        [](int x, int y) { return y == 0 ? kBlue : x < w / 2 ? kRed : kBlue; },       // red to blue: fits
        [](int x, int y) { return y == 0 ? kBlue : y == 3 && x < 2 ? kGreen : x < w / 2 ? kRed : kBlue; },
        [](int x, int y) { return y == 0 ? kBlue : y == 3 && x < 3 ? kGreen : x < w / 2 ? kRed : kBlue; },
    };
    auto writer = MVGIFWriter::create(path(), w, h, nullptr);
    ASSERT_TRUE(writer);
    writer->setColorStrategy(MVGIFWriter::ColorStrategyPerFrame);
    writer->setDurationOfLastFrame(0.1);
    for (std::size_t i = 0; i < frames.size(); ++i)
        ASSERT_TRUE(writer->appendPixelBuffer(*picture(frames[i], platform::PixelFormat::BGRA32, nullptr, w, h),
                                              hundredths(std::int64_t(i) * 10), false));
    ASSERT_TRUE(writer->finishWriting());

    const giftest::Decoded decoded = giftest::decode(path());
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.images.size(), frames.size());
    EXPECT_TRUE(decoded.images[1].localTable.empty());
    EXPECT_FALSE(decoded.images[2].localTable.empty());
    EXPECT_EQ(decoded.images[3].localTable, decoded.images[2].localTable);
    for (std::size_t i = 0; i < frames.size(); ++i)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const RGB expected = frames[i](x, y);
                const std::uint8_t* got = &decoded.pictures[i][(std::size_t(y) * w + x) * 3];
                ASSERT_NEAR(got[0], expected.r, 3) << i << ": " << x << "," << y;
                ASSERT_NEAR(got[1], expected.g, 3) << i << ": " << x << "," << y;
                ASSERT_NEAR(got[2], expected.b, 3) << i << ": " << x << "," << y;
            }
}

// Which frames are kept and how long each is shown.
struct TimingCase {
    const char* name;
    std::vector<std::int64_t> times;  // hundredths
    std::vector<Painter> frames;
    std::vector<std::function<std::uint8_t(int, int)>> alphas;  // empty: opaque
    double durationOfLastFrame;
    std::vector<int> delays;
};

class GIFWriterTiming : public GIFWriterTest, public testing::WithParamInterface<TimingCase>
{
};

TEST_P(GIFWriterTiming, KeepsChangedFramesWithTheirDelays)
{
    const TimingCase& c = GetParam();
    auto w = writer(Options{.durationOfLastFrame = c.durationOfLastFrame});
    ASSERT_TRUE(w);
    for (std::size_t i = 0; i < c.times.size(); ++i) {
        const auto alpha = i < c.alphas.size() ? c.alphas[i] : nullptr;
        ASSERT_TRUE(w->appendPixelBuffer(*picture(c.frames[i], platform::PixelFormat::BGRA32, alpha),
                                         hundredths(c.times[i]), false));
    }
    ASSERT_TRUE(w->finishWriting());
    const giftest::Decoded decoded = giftest::decode(path());
    ASSERT_TRUE(decoded.ok);
    std::vector<int> delays;
    for (const auto& image : decoded.images)
        delays.push_back(image.delay);
    EXPECT_EQ(delays, c.delays);
}

// Differs from A only in the value-2 bit of red and green of one pixel.
RGB nearlyA(int x, int y) { return x == 0 && y == 0 ? RGB{std::uint8_t(kRed.r ^ 2), std::uint8_t(kRed.g ^ 2), kRed.b} : frameA(x, y); }

INSTANTIATE_TEST_SUITE_P(
    Table, GIFWriterTiming,
    testing::Values(
        TimingCase{"ValueTwoBitAndAlphaAreNoChange", {0, 3, 6, 9}, {frameA, nearlyA, frameA, frameB},
                   {nullptr, nullptr, [](int x, int) { return std::uint8_t(x == 1 ? 7 : 255); }}, 0.5, {9, 50}},
        TimingCase{"OneFrameShowsForTheLastDuration", {0}, {frameA}, {}, 2.5, {250}},
        // No last duration: the last frame keeps its own time, so a looping animation does not flash it.
        TimingCase{"LastDurationZeroKeepsTheFramesOwnDelay", {0, 5}, {frameA, frameB}, {}, 0.0, {5, 5}},
        TimingCase{"LastDurationZeroCountsUnchangedFramesAfterIt", {0, 4, 8, 12}, {frameA, frameB, frameB, frameB}, {},
                   0.0, {4, 12}},
        // A still longer than 655.35 s is shown as long as a GIF delay can say, never wrapped to a short one.
        TimingCase{"LongStillClampsTheDelay", {0, 70000}, {frameA, frameB}, {}, 1.0, {65535, 100}},
        TimingCase{"HugeLastDurationClamps", {0}, {frameA}, {}, 1.0e6, {65535}},
        TimingCase{"NegativeLastDurationIsZero", {0}, {frameA}, {}, -3.0, {0}}),
    [](const testing::TestParamInfo<TimingCase>& info) { return info.param.name; });

// Each later image is the rectangle of the pixels that changed: changes at two corners span the picture, a change
// that puts back an earlier colour still counts, and a frame whose only change is in the value-2 bit is dropped.
// Inside it a pixel that did not change shows exactly what it showed before, whether left transparent or drawn
// in that colour. giflib's decoder and ffmpeg's show the same pictures, with every colour strategy; with a table
// per image they are the frames that went in.
class GIFWriterPictures : public GIFWriterTest, public testing::WithParamInterface<unsigned>
{
};

TEST_P(GIFWriterPictures, LaterImagesAreTheirChangedRectanglesAndDecodeTheSameEverywhere)
{
    constexpr int w = 24, h = 16;
    struct Step {
        const char* what;
        std::function<void(std::vector<RGB>&)> change;  // applied to the previous picture
        std::array<int, 4> rect;                         // left, top, width, height of the image written
    };
    const auto fill = [](std::vector<RGB>& p, int x0, int y0, int x1, int y1, RGB c) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                p[std::size_t(y) * w + x] = c;
    };
    const std::vector<Step> steps{
        {"first frame", [&](std::vector<RGB>& p) { fill(p, 0, 0, w - 1, h - 1, kBlue); fill(p, 2, 2, 5, 5, kRed); },
         {0, 0, w, h}},
        {"square moves right", [&](std::vector<RGB>& p) { fill(p, 2, 2, 5, 5, kBlue); fill(p, 6, 2, 9, 5, kRed); },
         {2, 2, 8, 4}},
        {"two corners", [&](std::vector<RGB>& p) { p[0] = kGreen; p[std::size_t(h - 1) * w + w - 1] = kGreen; },
         {0, 0, w, h}},
        {"value-2 bit only", [&](std::vector<RGB>& p) { p[5].r ^= 2; }, {-1, -1, -1, -1}},
        {"a colour put back", [&](std::vector<RGB>& p) { p[0] = kBlue; }, {0, 0, 1, 1}},
        {"a caption line", [&](std::vector<RGB>& p) { fill(p, 3, 12, 17, 13, kGreen); }, {3, 12, 15, 2}},
    };
    auto writer = MVGIFWriter::create(path(), w, h, nullptr);
    ASSERT_TRUE(writer);
    writer->setDurationOfLastFrame(0.1);
    writer->setColorStrategy(GetParam());
    std::vector<RGB> current(std::size_t(w) * h, RGB{0, 0, 0});
    std::vector<std::vector<RGB>> shown;
    std::vector<std::array<int, 4>> rects;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        steps[i].change(current);
        if (steps[i].rect[0] >= 0) {
            shown.push_back(current);
            rects.push_back(steps[i].rect);
        }
        const auto pixels = current;
        ASSERT_TRUE(writer->appendPixelBuffer(*picture([&](int x, int y) { return pixels[std::size_t(y) * w + x]; },
                                                       platform::PixelFormat::BGRA32, nullptr, w, h),
                                              hundredths(std::int64_t(i) * 10), false));
    }
    ASSERT_TRUE(writer->finishWriting());

    const giftest::Decoded decoded = giftest::decode(path());
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.images.size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        const giftest::Image& image = decoded.images[i];
        EXPECT_EQ((std::array<int, 4>{image.left, image.top, image.width, image.height}), rects[i]);
        if (GetParam() == MVGIFWriter::ColorStrategyPerFrame)
            for (std::size_t p = 0; p < shown[i].size(); ++p) {
                const std::uint8_t* got = &decoded.pictures[i][p * 3];
                ASSERT_NEAR(got[0], shown[i][p].r, 3) << p;
                ASSERT_NEAR(got[1], shown[i][p].g, 3) << p;
                ASSERT_NEAR(got[2], shown[i][p].b, 3) << p;
            }
        if (i > 0)
            for (std::size_t p = 0; p < shown[i].size(); ++p)
                if (std::memcmp(&shown[i][p], &shown[i - 1][p], 3) == 0)
                    ASSERT_EQ(std::memcmp(&decoded.pictures[i][p * 3], &decoded.pictures[i - 1][p * 3], 3), 0) << p;
    }

    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path(),
                                            QStringLiteral("-vsync"), QStringLiteral("passthrough"), QStringLiteral("-f"),
                                            QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                                            QStringLiteral("rgb24"), QStringLiteral("-")});
    ASSERT_TRUE(ffmpeg.waitForFinished(30000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    const QByteArray frames = ffmpeg.readAllStandardOutput();
    const std::size_t frameBytes = std::size_t(w) * h * 3;
    ASSERT_EQ(std::size_t(frames.size()), frameBytes * shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(std::memcmp(frames.constData() + i * frameBytes, decoded.pictures[i].data(), frameBytes), 0) << i;
}

INSTANTIATE_TEST_SUITE_P(Strategies, GIFWriterPictures,
                         testing::Values(MVGIFWriter::ColorStrategyGlobalFromFirstFrame, MVGIFWriter::ColorStrategyPerFrame,
                                         MVGIFWriter::ColorStrategyWebSafe));

// A row whose every other pixel turns red, over a picture where the others are red already, is drawn as one run
// of red rather than red and transparent in turn; the unchanged blue row below it stays transparent.
TEST_F(GIFWriterTest, UnchangedPixelsJoinTheRunOfTheColourAlreadyShown)
{
    constexpr int w = 16, h = 3;
    auto writer = MVGIFWriter::create(path(), w, h, nullptr);
    ASSERT_TRUE(writer);
    writer->setDurationOfLastFrame(0.1);
    const auto stripes = [](int x, int y) { return y == 0 && x % 2 == 0 ? kRed : kBlue; };
    const auto redRow = [](int x, int y) { return y == 0 || (y == 2 && (x == 0 || x == w - 1)) ? kRed : kBlue; };
    ASSERT_TRUE(writer->appendPixelBuffer(*picture(stripes, platform::PixelFormat::BGRA32, nullptr, w, h), hundredths(0), false));
    ASSERT_TRUE(writer->appendPixelBuffer(*picture(redRow, platform::PixelFormat::BGRA32, nullptr, w, h), hundredths(10), false));
    ASSERT_TRUE(writer->finishWriting());

    const giftest::Decoded decoded = giftest::decode(path());
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.images.size(), 2u);
    const giftest::Image& image = decoded.images[1];
    ASSERT_EQ((std::array<int, 4>{image.left, image.top, image.width, image.height}), (std::array<int, 4>{0, 0, w, h}));
    const std::vector<std::uint8_t> top(image.indices.begin(), image.indices.begin() + w);
    EXPECT_EQ(top, std::vector<std::uint8_t>(w, top[0]));
    EXPECT_NE(top[0], image.transparent);
    for (int x = 0; x < w; ++x)
        EXPECT_EQ(image.indices[std::size_t(w) + x], image.transparent) << x;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const RGB expected = redRow(x, y);
            const std::uint8_t* got = &decoded.pictures[1][(std::size_t(y) * w + x) * 3];
            EXPECT_NEAR(got[0], expected.r, 3) << x << "," << y;
            EXPECT_NEAR(got[2], expected.b, 3) << x << "," << y;
        }
}

TEST_F(GIFWriterTest, WithoutLoopingThereIsNoLoopExtension)
{
    writeAAB(Options{.looping = false});
    EXPECT_FALSE(contents(path()).contains("NETSCAPE2.0"));
    const giftest::Decoded decoded = giftest::decode(path());
    ASSERT_TRUE(decoded.ok);
    EXPECT_FALSE(decoded.looping);
    EXPECT_EQ(decoded.images.size(), 2u);
}

// A cancel writes out the held frame, closes the file and deletes it.
TEST_F(GIFWriterTest, CancellingDeletesTheFile)
{
    auto w = writer();
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->appendPixelBuffer(*picture(frameA), hundredths(0), false));
    ASSERT_TRUE(w->appendPixelBuffer(*picture(frameB), hundredths(3), false));
    ASSERT_TRUE(QFileInfo::exists(path()));
    w->cancelWriting();
    EXPECT_EQ(w->status(), MVGIFWriter::StatusCancelled);
    EXPECT_FALSE(QFileInfo::exists(path()));
    EXPECT_FALSE(w->appendPixelBuffer(*picture(frameA), hundredths(6), false));
}

TEST_F(GIFWriterTest, AFileThatCannotBeOpenedNamesTheCall)
{
    platform::Error error;
    EXPECT_FALSE(MVGIFWriter::create(m_dir.filePath(QStringLiteral("missing/t.gif")), kW, kH, &error));
    EXPECT_EQ(error.domain(), QStringLiteral("XRGIFErrorDomain"));
    EXPECT_EQ(error.code(), E_GIF_ERR_OPEN_FAILED);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Creating the gif image failed."));
    EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("The function EGifOpenFileName returned an error of 1. "));
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->code(), ENOENT);
}

// An unknown colour strategy (from a stored preset) fails the file instead of writing it.
TEST_F(GIFWriterTest, AnUnknownColorStrategyFails)
{
    auto w = writer(Options{.colorStrategy = 7});
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->appendPixelBuffer(*picture(frameA), hundredths(0), false));
    EXPECT_FALSE(w->finishWriting());
    EXPECT_EQ(w->status(), MVGIFWriter::StatusFailed);
    EXPECT_EQ(w->error().domain(), MVGIFWriter::kErrorDomain);
    w->cancelWriting();
    EXPECT_FALSE(QFileInfo::exists(path()));
}

// On a full disk the frames or the finishing fail, with the disk-full error under the giflib call's.
TEST_F(GIFWriterTest, AFullDiskFailsWithTheDiskFullError)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    platform::Error error;
    auto w = MVGIFWriter::create(QStringLiteral("/dev/full"), kW, kH, &error);
    ASSERT_TRUE(w) << qPrintable(error.description());
    bool ok = true;
    for (int i = 0; ok && i < 4; ++i)
        ok = w->appendPixelBuffer(*picture(i % 2 ? frameB : frameA), hundredths(3 * i), false);
    if (ok)
        ok = w->finishWriting();
    EXPECT_FALSE(ok);
    EXPECT_EQ(w->status(), MVGIFWriter::StatusFailed);
    EXPECT_EQ(w->error().domain(), MVGIFWriter::kErrorDomain);
    EXPECT_EQ(w->error().code(), E_GIF_ERR_WRITE_FAILED);
    ASSERT_TRUE(w->error().underlyingError());
    EXPECT_EQ(w->error().underlyingError()->domain(), XRExportErrors::AVFoundationErrorDomain);
    EXPECT_EQ(w->error().underlyingError()->code(), XRExportErrors::AVErrorDiskFull);
}

TEST(GIFWriterDeathTest, AnotherPixelFormatIsABrokenInvariant)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    EXPECT_DEATH(
        {
            auto w = MVGIFWriter::create(dir.filePath(QStringLiteral("t.gif")), kW, kH, nullptr);
            auto nv12 = platform::PixelBuffer::create(kW, kH, platform::PixelFormat::NV12VideoRange);
            w->appendPixelBuffer(*nv12, hundredths(0), false);
        },
        "");
}

}  // namespace
