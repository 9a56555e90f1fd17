#include "app/store/events/XRCursorStreamer.h"
#include "app/store/codec/XRTIFFImageCoding.h"
#include "platform/Log.h"

#include <QFile>
#include <QTemporaryDir>

#include "TestCaseNames.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include <cstring>

namespace {

using storetest::caseName;

// Little-endian bytes built by hand, field by field, as the files lay them out.
struct Bytes {
    QByteArray data;
    Bytes& u8(std::uint8_t v) { data.append(char(v)); return *this; }
    Bytes& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& f32(float v) { std::uint32_t b; std::memcpy(&b, &v, 4); return u32(b); }
    Bytes& f64(double v)
    {
        std::uint64_t b;
        std::memcpy(&b, &v, 8);
        return u32(std::uint32_t(b)).u32(std::uint32_t(b >> 32));
    }
    Bytes& raw(const QByteArray& bytes) { data.append(bytes); return *this; }
};

// One version-2 record: kind, time, visible, scale, hot spot, rectangle and, when given, the image number.
Bytes& v2Record(Bytes& b, std::uint32_t kind, double time, bool visible, QPointF hot, QRectF r,
                std::optional<std::uint32_t> imageID = std::nullopt)
{
    b.u32(kind).f64(time).u8(visible ? 1 : 0).f32(1.0f).f32(float(hot.x())).f32(float(hot.y()));
    b.f32(float(r.x())).f32(float(r.y())).f32(float(r.width())).f32(float(r.height()));
    if (imageID)
        b.u32(*imageID);
    return b;
}

// A minimal uncompressed TIFF of 2 × 1 RGBA pixels with associated alpha, written by hand.
QByteArray handMadeTIFF(const std::uint8_t pixels[8])
{
    Bytes b;
    b.raw("II").u16(42).u32(8);
    const std::uint16_t entries = 10;
    const std::uint32_t bitsOffset = 8 + 2 + entries * 12 + 4;
    const std::uint32_t stripOffset = bitsOffset + 8;
    b.u16(entries);
    auto entry = [&b](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        b.u16(tag).u16(type).u32(count);
        if (type == 3 && count == 1)
            b.u16(std::uint16_t(value)).u16(0);
        else
            b.u32(value);
    };
    entry(256, 3, 1, 2);             // width
    entry(257, 3, 1, 1);             // height
    entry(258, 3, 4, bitsOffset);    // bits per sample 8, 8, 8, 8
    entry(259, 3, 1, 1);             // no compression
    entry(262, 3, 1, 2);             // RGB
    entry(273, 4, 1, stripOffset);   // strip offset
    entry(277, 3, 1, 4);             // samples per pixel
    entry(278, 3, 1, 1);             // rows per strip
    entry(279, 4, 1, 8);             // strip bytes
    entry(338, 3, 1, 1);             // extra sample: associated alpha
    b.u32(0);
    b.u16(8).u16(8).u16(8).u16(8);
    b.raw(QByteArray(reinterpret_cast<const char*>(pixels), 8));
    return b.data;
}

QImage arrowImage(QRgb colour)
{
    QImage image(4, 3, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    return image;
}

class CursorFiles : public testing::Test
{
protected:
    QString cursorPath() const { return m_dir.filePath(QStringLiteral("Cursor")); }
    QString imagesPath() const { return m_dir.filePath(QStringLiteral("CursorImages")); }
    QByteArray read(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void write(const QString& path, const QByteArray& bytes) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Log lines at level 1 go to a file the test reads back.
    QString logPath() const { return m_dir.filePath(QStringLiteral("log.txt")); }
    void startLog() const { MVLogStartWritingToFile(logPath(), kMVLogLevelError, kMVLogFileDurable); }
    int logCount(const char* text) const
    {
        MVLogStopWritingToFile(logPath());
        return int(read(logPath()).count(text));
    }

    QTemporaryDir m_dir;
};

TEST_F(CursorFiles, NewCursorFileHoldsOnlyTheMagic)
{
    auto writer = XRCursorStreamer::createForWriting(cursorPath());
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->finish(nullptr));
    EXPECT_EQ(read(cursorPath()), QByteArray("2SRC"));
    EXPECT_EQ(read(imagesPath()), QByteArray());
}

TEST_F(CursorFiles, WriterLaysOutRecordsByteForByte)
{
    const QImage arrow = arrowImage(qRgba(200, 10, 10, 255));
    XRCursor shown(arrow, QPointF(1, 2), QRectF(10, 20, 4, 3), true, false);
    XRCursor drawn = shown;
    drawn.setDrawnInFramebuffer(true);
    XRCursor hidden;
    hidden.setRect(QRectF(5, 6, 7, 8));

    auto writer = XRCursorStreamer::createForWriting(cursorPath());
    ASSERT_NE(writer, nullptr);
    writer->addCursor(&hidden, 0.5);
    writer->addCursor(&shown, 1.0);
    writer->addCursor(&drawn, 1.5);  // the same picture: the same number, no second entry
    writer->addCursor(nullptr, 2.0);  // a frame without cursor still gets its record
    ASSERT_TRUE(writer->finish(nullptr));

    Bytes expected;
    expected.raw("2SRC");
    v2Record(expected, 1, 0.5, false, {0, 0}, {5, 6, 7, 8});
    v2Record(expected, 1, 1.0, true, {1, 2}, {10, 20, 4, 3}, 0);
    v2Record(expected, 257, 1.5, true, {1, 2}, {10, 20, 4, 3}, 0);
    v2Record(expected, 1, 2.0, false, {0, 0}, {0, 0, 0, 0});
    EXPECT_EQ(read(cursorPath()).toHex().toStdString(), expected.data.toHex().toStdString());
    EXPECT_EQ(expected.data.size(), 4 + 41 + 45 + 45 + 41);

    const QByteArray images = read(imagesPath());
    ASSERT_GE(images.size(), 8);
    const QByteArray tiff = XRTIFFImageCoding::tiffRepresentation(platform::Image::withRepresentation(arrow));
    EXPECT_EQ(images, Bytes().u32(0).u32(std::uint32_t(tiff.size())).raw(tiff).data);
}

TEST_F(CursorFiles, ReaderReadsAHandMadePair)
{
    const std::uint8_t pixels[8] = {255, 0, 0, 255, 0, 0, 128, 128};  // opaque red, half-covered blue
    Bytes cursor;
    cursor.raw("2SRC");
    v2Record(cursor, 257, 0.0, true, {3, 4}, {100, 200, 2, 1}, 7);
    v2Record(cursor, 1, 0.04, false, {0, 0}, {1, 2, 3, 4});
    write(cursorPath(), cursor.data);
    const QByteArray tiff = handMadeTIFF(pixels);
    write(imagesPath(), Bytes().u32(3).u32(5).raw("xxxxx").u32(7).u32(std::uint32_t(tiff.size())).raw(tiff).data);

    auto reader = XRCursorStreamer::createForReading(cursorPath());
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->isVersion2());
    std::optional<XRCursor> first = reader->readCursor();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->isDrawnInFramebuffer());
    EXPECT_EQ(first->hotspot(), QPointF(3, 4));
    EXPECT_EQ(first->rect(), QRectF(100, 200, 2, 1));
    EXPECT_EQ(first->location(), QPointF(103, 197));
    ASSERT_NE(first->image(), nullptr);
    ASSERT_EQ(first->image()->representations().size(), 1);
    const QImage picture = first->image()->representations().first();
    EXPECT_EQ(picture.size(), QSize(2, 1));
    EXPECT_EQ(picture.pixel(0, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(picture.pixel(1, 0)), 128);

    const qint64 second = reader->position();
    EXPECT_EQ(second, 4 + 45);
    std::optional<XRCursor> hidden = reader->readCursor();
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_EQ(hidden->image(), nullptr);
    EXPECT_FALSE(reader->readCursor());  // past the last record: none, not an error

    reader->setPosition(second);
    EXPECT_EQ(reader->readCursor()->rect(), QRectF(1, 2, 3, 4));
    reader->goToFirstFrame();
    EXPECT_TRUE(reader->readCursor()->isVisible());
}

TEST_F(CursorFiles, WrittenCursorsReadBackWithTheirImages)
{
    platform::Image twoDensities(QSizeF(4, 3));
    twoDensities.addRepresentation(arrowImage(qRgba(0, 90, 0, 255)));
    twoDensities.addRepresentation(arrowImage(qRgba(0, 90, 0, 255)).scaled(8, 6));
    XRCursor cursor(twoDensities, QPointF(0, 0), QRectF(0, 0, 4, 3), true, false);
    XRCursor other(arrowImage(qRgba(0, 0, 90, 255)), QPointF(1, 1), QRectF(0, 0, 4, 3), true, false);
    {
        auto writer = XRCursorStreamer::createForWriting(cursorPath());
        writer->addCursor(&cursor, 0);
        writer->addCursor(&other, 1);
        writer->addCursor(&cursor, 2);
        ASSERT_TRUE(writer->finish(nullptr));
    }
    auto reader = XRCursorStreamer::createForReading(cursorPath());
    ASSERT_NE(reader, nullptr);
    const auto first = reader->readCursor();
    const auto second = reader->readCursor();
    const auto third = reader->readCursor();
    ASSERT_TRUE(first && second && third);
    ASSERT_NE(first->image(), nullptr);
    EXPECT_EQ(first->image()->size(), QSizeF(4, 3));
    ASSERT_EQ(first->image()->representations().size(), 2);
    EXPECT_EQ(first->image()->representations()[1].size(), QSize(8, 6));
    EXPECT_EQ(first->image()->representations()[0].pixel(2, 2), qRgba(0, 90, 0, 255));
    EXPECT_EQ(second->image()->representations()[0].pixel(2, 2), qRgba(0, 0, 90, 255));
    EXPECT_EQ(third->image(), first->image());  // the second look-up comes from the read cache
}

TEST_F(CursorFiles, VisibleCursorWithoutImageRoundTrips)
{
    XRCursor imageless;
    imageless.setVisible(true);
    imageless.setRect(QRectF(1, 2, 3, 4));
    {
        auto writer = XRCursorStreamer::createForWriting(cursorPath());
        writer->addCursor(&imageless, 0);
        ASSERT_TRUE(writer->finish(nullptr));
    }
    Bytes expected;
    expected.raw("2SRC");
    v2Record(expected, 1, 0, true, {0, 0}, {1, 2, 3, 4}, XRCursorStreamer::kNoImageID);
    EXPECT_EQ(read(cursorPath()), expected.data);
    EXPECT_EQ(read(imagesPath()), QByteArray());

    auto reader = XRCursorStreamer::createForReading(cursorPath());
    const std::optional<XRCursor> back = reader->readCursor();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isVisible());
    EXPECT_EQ(back->image(), nullptr);
}

TEST_F(CursorFiles, EmptyCursorFileIsVersionOneWithoutRecords)
{
    write(cursorPath(), QByteArray());
    auto reader = XRCursorStreamer::createForReading(cursorPath());
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->isVersion2());
    EXPECT_FALSE(reader->readCursor());
}

TEST_F(CursorFiles, MissingFilesGiveNoStreamer)
{
    EXPECT_EQ(XRCursorStreamer::createForReading(cursorPath()), nullptr);
    write(cursorPath(), QByteArray("2SRC"));  // version 2 needs CursorImages beside it
    EXPECT_EQ(XRCursorStreamer::createForReading(cursorPath()), nullptr);
    EXPECT_EQ(XRCursorStreamer::createForWriting(m_dir.filePath(QStringLiteral("no/such/Cursor"))), nullptr);
}

struct DamagedImagesCase {
    const char* name;
    QByteArray images;
};

class DamagedCursorImages : public CursorFiles, public testing::WithParamInterface<DamagedImagesCase> {};

// A record that names image 1; whatever CursorImages holds, the cursor reads as visible without image.
TEST_P(DamagedCursorImages, GiveAVisibleCursorWithoutImage)
{
    Bytes cursor;
    cursor.raw("2SRC");
    v2Record(cursor, 1, 0, true, {0, 0}, {0, 0, 2, 1}, 1);
    write(cursorPath(), cursor.data);
    write(imagesPath(), GetParam().images);
    auto reader = XRCursorStreamer::createForReading(cursorPath());
    ASSERT_NE(reader, nullptr);
    std::optional<XRCursor> read = reader->readCursor();
    ASSERT_TRUE(read) << GetParam().name;
    EXPECT_TRUE(read->isVisible());
    EXPECT_EQ(read->image(), nullptr) << GetParam().name;
}

const std::uint8_t kTwoPixels[8] = {1, 2, 3, 255, 4, 5, 6, 255};

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedCursorImages,
    testing::Values(
        DamagedImagesCase{"empty", QByteArray()},
        DamagedImagesCase{"number not in the file", Bytes().u32(0).u32(3).raw("abc").data},
        DamagedImagesCase{"length beyond the file", Bytes().u32(1).u32(0xFFFFFFF0u).raw("abc").data},
        DamagedImagesCase{"skipped length beyond the file", Bytes().u32(0).u32(0x7FFFFFFFu).u32(1).u32(0).data},
        DamagedImagesCase{"truncated header", Bytes().u32(1).u16(9).data},
        DamagedImagesCase{"not a TIFF", Bytes().u32(1).u32(4).raw("GIF8").data},
        DamagedImagesCase{"TIFF cut short", Bytes().u32(1).u32(20).raw(handMadeTIFF(kTwoPixels).left(20)).data}),
    caseName<DamagedImagesCase>);

TEST_F(CursorFiles, TruncatedRecordReadsAsNone)
{
    Bytes cursor;
    cursor.raw("2SRC");
    v2Record(cursor, 1, 0, false, {0, 0}, {0, 0, 1, 1});
    write(cursorPath(), cursor.data.left(4 + 30));
    write(imagesPath(), QByteArray());
    auto reader = XRCursorStreamer::createForReading(cursorPath());
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->readCursor());
}

// Version 1: timestamp, kind, has-image, hot spot, rectangle, then bytes per row, three ignored bytes and the
// coded rows.
Bytes v1Header(std::uint8_t kind, bool hasImage, QRectF r)
{
    Bytes b;
    b.f64(0.25).u8(kind).u8(hasImage ? 1 : 0).f32(1).f32(1);
    b.f32(float(r.x())).f32(float(r.y())).f32(float(r.width())).f32(float(r.height()));
    return b;
}

TEST_F(CursorFiles, VersionOneRecordsReadWithTheirCodedImage)
{
    // A 2 × 2 image: one row of two equal pixels (a run), one of two different ones.
    Bytes b = v1Header(0x81, true, {50, 60, 2, 2});
    b.u16(8).u8(32).u8(4).u8(8);
    b.u32(8).u8(255).u8(10).u8(20).u8(30).u8(255).u8(10).u8(20).u8(30);  // a pair at the end: written twice
    b.u32(8).u8(255).u8(1).u8(2).u8(3).u8(0).u8(0).u8(0).u8(0);
    b.raw(v1Header(0x80, false, {1, 1, 1, 1}).data);
    write(cursorPath(), b.data);

    auto reader = XRCursorStreamer::createForReading(cursorPath());
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->isVersion2());
    std::optional<XRCursor> cursor = reader->readCursor();
    ASSERT_TRUE(cursor);
    EXPECT_TRUE(cursor->isVisible());
    EXPECT_TRUE(cursor->isDrawnInFramebuffer());
    ASSERT_NE(cursor->image(), nullptr);
    const QImage image = cursor->image()->representations().first();
    EXPECT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.pixel(1, 0), qRgba(10, 20, 30, 255));
    EXPECT_EQ(image.pixel(0, 1), qRgba(1, 2, 3, 255));
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);

    std::optional<XRCursor> plain = reader->readCursor();
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->isVisible());
    EXPECT_FALSE(plain->isDrawnInFramebuffer());
    EXPECT_FALSE(reader->readCursor());
}

struct DamagedV1Case {
    const char* name;
    QByteArray record;
    const char* logged;  // text logged at level 1, or null
};

class DamagedVersionOneRecord : public CursorFiles, public testing::WithParamInterface<DamagedV1Case> {};

TEST_P(DamagedVersionOneRecord, ReadsAsNoneWithoutTouchingMemoryOutsideItsBuffers)
{
    const DamagedV1Case& c = GetParam();
    // The damaged record twice: the corrupt-data line is logged once per streamer.
    write(cursorPath(), c.record + c.record);
    startLog();
    auto reader = XRCursorStreamer::createForReading(cursorPath());
    ASSERT_NE(reader, nullptr);
    std::optional<XRCursor> first = reader->readCursor();
    std::optional<XRCursor> second = reader->readCursor();
    if (c.logged && std::strcmp(c.logged, "Cursor data size is inconsistent.") == 0) {
        EXPECT_TRUE(first) << c.name;  // inconsistent rows leave the image partly empty
        EXPECT_EQ(logCount(c.logged), 2) << c.name;
        return;
    }
    EXPECT_FALSE(first) << c.name;
    if (c.logged) {
        EXPECT_EQ(logCount(c.logged), 1) << c.name;
    }
    (void)second;
}

Bytes withImageHeader(QRectF r, std::uint16_t bytesPerRow)
{
    Bytes b = v1Header(0x80, true, r);
    b.u16(bytesPerRow).u8(32).u8(4).u8(8);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Records, DamagedVersionOneRecord,
    testing::Values(
        DamagedV1Case{"row length 70,000", withImageHeader({0, 0, 1, 1}, 4).u32(70000).raw(QByteArray(16, 'x')).data,
                      "Corrupt cursor data!"},
        DamagedV1Case{"bytes per row below 4 × width",
                      withImageHeader({0, 0, 4, 1}, 8).u32(4).raw(QByteArray(4, 'x')).data, nullptr},
        DamagedV1Case{"more rows than the file holds", withImageHeader({0, 0, 1, 1e9f}, 4).u32(4).data, nullptr},
        DamagedV1Case{"negative height", withImageHeader({0, 0, 1, -5}, 4).u32(4).data, nullptr},
        DamagedV1Case{"NaN width", withImageHeader({0, 0, std::nanf(""), 1}, 4).u32(4).data, nullptr},
        DamagedV1Case{"row shorter than its length", withImageHeader({0, 0, 1, 1}, 4).u32(4000).raw("ab").data,
                      nullptr},
        // 9 coded bytes expand to 255 values: far more than one row of the 1 × 2 image holds.
        DamagedV1Case{"row expanding past the image",
                      withImageHeader({0, 0, 1, 2}, 4)
                          .u32(9).u32(0x01020304).u32(0x01020304).u8(255)
                          .u32(4).u32(0x01020304)
                          .data,
                      "Cursor data size is inconsistent."}),
    caseName<DamagedV1Case>);

TEST(XRCursor, RelativeToTheCaptureRectangle)
{
    XRCursor cursor(arrowImage(qRgba(1, 1, 1, 255)), QPointF(1, 1), QRectF(110, 220, 4, 3), true, false);
    XRCursor inside = cursor;
    inside.updateRelativeToCaptureRect(QRectF(100, 200, 50, 50));
    EXPECT_TRUE(inside.isVisible());
    EXPECT_NE(inside.image(), nullptr);
    EXPECT_EQ(inside.rect(), QRectF(10, 20, 4, 3));

    XRCursor outside = cursor;
    outside.updateRelativeToCaptureRect(QRectF(0, 0, 50, 50));
    EXPECT_FALSE(outside.isVisible());
    EXPECT_EQ(outside.image(), nullptr);
    EXPECT_EQ(outside.rect(), QRectF(110, 220, 4, 3));
    EXPECT_EQ(outside.hostTimeSeconds(), cursor.hostTimeSeconds());  // copies keep the creation time
}

}  // namespace
