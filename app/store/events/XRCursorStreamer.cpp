#include "app/store/events/XRCursorStreamer.h"
#include "app/store/support/XRBoundedReader.h"

#include "app/store/codec/XRRunLengthCoding.h"
#include "app/store/codec/XRTIFFImageCoding.h"
#include "foundation/ImageAdditions.h"
#include "platform/Assert.h"
#include "platform/Exception.h"
#include "platform/Log.h"

#include <QDir>
#include <QFileInfo>

#include <zlib.h>

#include <cmath>
#include <cstring>

namespace {

constexpr std::uint32_t kKindVersion2 = 1;
constexpr std::uint32_t kKindDrawnInFramebuffer = 0x100;
constexpr std::uint8_t kVersion1Kind = 0x80;
// A version-1 image larger than this is taken for damage: cursor images are a few kilobytes.
constexpr std::uint64_t kMaxVersion1ImageBytes = 64ull << 20;

QString imagesPathBeside(const QString& cursorFilePath)
{
    return QFileInfo(cursorFilePath).dir().filePath(QStringLiteral("CursorImages"));
}

std::uint32_t crc32Of(const QImage& representation)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* bytes = representation.constBits();
    std::size_t left = std::size_t(representation.bytesPerLine()) * std::size_t(representation.height());
    while (left > 0) {
        const uInt chunk = uInt(std::min<std::size_t>(left, 1u << 30));
        crc = crc32(crc, bytes, chunk);
        bytes += chunk;
        left -= chunk;
    }
    return std::uint32_t(crc);
}

// A float from the file truncated to an integer, or -1 when it is not a finite value in [0, limit].
qint64 truncatedCount(float value, qint64 limit)
{
    if (!std::isfinite(value) || value < 0.0f || value > float(limit))
        return -1;
    return qint64(value);
}

}  // namespace

XRCursorStreamer::~XRCursorStreamer() = default;

bool XRCursorStreamer::openFile(const QString& path, qint64 options, std::shared_ptr<MVBinaryStream>* stream,
                                platform::Error* error)
{
    *stream = MVBinaryStream::createWithFilePath(path);
    return (*stream)->open(options | MVBinaryStreamOpenLittleEndian, error);
}

std::unique_ptr<XRCursorStreamer> XRCursorStreamer::createForWriting(const QString& cursorFilePath)
{
    std::unique_ptr<XRCursorStreamer> streamer(new XRCursorStreamer);
    platform::Error error;
    if (!streamer->openFile(cursorFilePath, MVBinaryStreamOpenWrite, &streamer->m_mainFile, &error)) {
        MVLog(kMVLogLevelError, "XRCursorStreamer initWithFilePath %s", qUtf8Printable(error.description()));
        return nullptr;
    }
    streamer->m_isVersion2 = true;
    streamer->m_positionOfFirstFrameInMainFile = 4;
    streamer->m_mainFile->writeUInt32(kMagic);
    if (!streamer->openFile(imagesPathBeside(cursorFilePath), MVBinaryStreamOpenWrite, &streamer->m_imageFile,
                            &error)) {
        MVLog(kMVLogLevelError, "XRCursorStreamer initWithFilePath %s", qUtf8Printable(error.description()));
        return nullptr;
    }
    return streamer;
}

std::unique_ptr<XRCursorStreamer> XRCursorStreamer::createForReading(const QString& cursorFilePath)
{
    std::unique_ptr<XRCursorStreamer> streamer(new XRCursorStreamer);
    platform::Error error;
    if (!streamer->openFile(cursorFilePath, MVBinaryStreamOpenRead, &streamer->m_mainFile, &error)) {
        MVLog(kMVLogLevelError, "XRCursorStreamer initWithFilePath %s", qUtf8Printable(error.description()));
        return nullptr;
    }
    try {
        streamer->m_isVersion2 = streamer->m_mainFile->readUInt32() == kMagic;
    } catch (const platform::Exception&) {
        streamer->m_isVersion2 = false;  // an empty file: version 1 without records
    }
    streamer->m_positionOfFirstFrameInMainFile = streamer->m_isVersion2 ? 4 : 0;
    streamer->goToFirstFrame();
    if (streamer->m_isVersion2) {
        if (!streamer->openFile(imagesPathBeside(cursorFilePath), MVBinaryStreamOpenRead, &streamer->m_imageFile,
                                &error)) {
            MVLog(kMVLogLevelError, "XRCursorStreamer initWithFilePath reading imgs %s",
                  qUtf8Printable(error.description()));
            return nullptr;
        }
    } else {
        streamer->m_compressedCursorData.resize(kWorkBufferBytes);
        streamer->m_uncompressedCursorData.resize(kWorkBufferBytes);
    }
    return streamer;
}

std::unique_ptr<XRCursorStreamer> XRCursorStreamer::createForReadingRecordsOnly(const QString& cursorFilePath)
{
    std::unique_ptr<XRCursorStreamer> streamer(new XRCursorStreamer);
    platform::Error error;
    if (!streamer->openFile(cursorFilePath, MVBinaryStreamOpenRead, &streamer->m_mainFile, &error))
        return nullptr;
    try {
        streamer->m_isVersion2 = streamer->m_mainFile->readUInt32() == kMagic;
    } catch (const platform::Exception&) {
        streamer->m_isVersion2 = false;
    }
    streamer->m_positionOfFirstFrameInMainFile = streamer->m_isVersion2 ? 4 : 0;
    streamer->goToFirstFrame();
    if (!streamer->m_isVersion2) {
        streamer->m_compressedCursorData.resize(kWorkBufferBytes);
        streamer->m_uncompressedCursorData.resize(kWorkBufferBytes);
    }
    return streamer;
}

int XRCursorStreamer::flush()
{
    int failure = 0;
    if (m_imageFile) {
        m_imageFile->flush();
        failure = m_imageFile->firstWriteError();
    }
    if (m_mainFile) {
        m_mainFile->flush();
        if (failure == 0)
            failure = m_mainFile->firstWriteError();
    }
    return failure;
}

void XRCursorStreamer::addCursor(const XRCursor* cursor, double timestamp)
{
    MV_ASSERT(m_isVersion2);  // only version 2 is written
    if (cursor) {
        v2_addCursor(*cursor, timestamp);
    } else {
        const XRCursor invisible;
        v2_addCursor(invisible, timestamp);
    }
}

bool XRCursorStreamer::finish(platform::Error* error)
{
    platform::Error imageError;
    const bool mainDone = m_mainFile->finish(error);
    const bool imagesDone = !m_imageFile || m_imageFile->finish(&imageError);
    if (mainDone && !imagesDone)
        platform::fail(error, imageError);
    return mainDone && imagesDone;
}

void XRCursorStreamer::v2_addCursor(const XRCursor& cursor, double timestamp)
{
    MVBinaryStream& file = *m_mainFile;
    file.writeUInt32(cursor.isDrawnInFramebuffer() ? (kKindVersion2 | kKindDrawnInFramebuffer) : kKindVersion2);
    file.writeDouble(timestamp);
    file.writeUInt8(cursor.isVisible() ? 1 : 0);
    file.writeFloat(float(cursor.scale()));
    file.writeFloat(float(cursor.hotspot().x()));
    file.writeFloat(float(cursor.hotspot().y()));
    file.writeFloat(float(cursor.rect().x()));
    file.writeFloat(float(cursor.rect().y()));
    file.writeFloat(float(cursor.rect().width()));
    file.writeFloat(float(cursor.rect().height()));
    if (cursor.isVisible())
        file.writeUInt32(cursor.image() ? saveAndGetImageIDForImage(*cursor.image()) : kNoImageID);
}

std::uint32_t XRCursorStreamer::saveAndGetImageIDForImage(const platform::Image& image)
{
    const QImage repToHash = appkit::smallestBitmapRep(image);
    if (repToHash.isNull())
        return kNoImageID;  // nothing to store: read back as a cursor without image
    const std::uint32_t crc = crc32Of(repToHash);
    if (const auto it = m_cursorImageWriteCache.constFind(crc); it != m_cursorImageWriteCache.cend())
        return it->imageID;

    const QByteArray data = XRTIFFImageCoding::tiffRepresentation(image);
    if (data.isEmpty())
        return kNoImageID;  // not storable: the record still says visible, and reads back without image
    const std::uint32_t imageID = m_nextCursorID++;
    m_cursorImageWriteCache.insert(crc, WrittenImage{imageID, std::make_shared<const platform::Image>(image)});
    m_imageFile->writeUInt32(imageID);
    m_imageFile->writeUInt32(std::uint32_t(data.size()));
    m_imageFile->writeData(data.constData(), std::uint64_t(data.size()));
    return imageID;
}

std::shared_ptr<const platform::Image> XRCursorStreamer::cursorImageForID(std::uint32_t imageID)
{
    if (const auto* cached = m_cursorImageReadCache.object(imageID))
        return *cached;
    if (!m_imageFile)
        return nullptr;  // a reader of the records alone
    try {
        MVBinaryStream& file = *m_imageFile;
        const std::uint64_t length = file.length();
        file.setPosition(0);
        for (;;) {
            const std::uint32_t entryID = file.readUInt32();
            const std::uint32_t entryLength = file.readUInt32();
            // A length beyond the file is damage: refuse it before allocating or seeking.
            if (!XRBoundedReader::holds(file, length, entryLength))
                return nullptr;
            const qint64 here = file.position();
            if (entryID != imageID) {
                file.setPosition(here + qint64(entryLength));
                continue;
            }
            const QByteArray data = file.readDataOfLength(entryLength);
            std::optional<platform::Image> image = XRTIFFImageCoding::imageFromTIFFData(data);
            if (!image)
                return nullptr;
            auto shared = std::make_shared<const platform::Image>(std::move(*image));
            m_cursorImageReadCache.insert(imageID, new std::shared_ptr<const platform::Image>(shared));
            return shared;
        }
    } catch (const platform::Exception&) {
        return nullptr;  // not in the file, or the file ends inside an entry
    }
}

std::optional<XRCursor> XRCursorStreamer::readCursor()
{
    return m_isVersion2 ? v2_readCursor() : v1_readCursor();
}

std::optional<XRCursor> XRCursorStreamer::v2_readCursor()
{
    try {
        MVBinaryStream& file = *m_mainFile;
        XRCursor cursor;
        const std::uint32_t kind = file.readUInt32();
        file.readDouble();  // the frame's time; the cursor's own host time is its creation time
        const bool visible = file.readUInt8() != 0;
        const float scale = file.readFloat();
        const float hotspotX = file.readFloat();
        const float hotspotY = file.readFloat();
        const float x = file.readFloat();
        const float y = file.readFloat();
        const float width = file.readFloat();
        const float height = file.readFloat();
        cursor.setVisible(visible);
        cursor.setScale(scale);
        cursor.setRect(QRectF(x, y, width, height));
        cursor.setHotspot(QPointF(hotspotX, hotspotY));
        if ((kind & 0xFF) == kKindVersion2)
            cursor.setDrawnInFramebuffer((kind & kKindDrawnInFramebuffer) != 0);
        if (visible)
            cursor.setImage(cursorImageForID(file.readUInt32()));
        return cursor;
    } catch (const platform::Exception&) {
        return std::nullopt;
    }
}

std::optional<XRCursor> XRCursorStreamer::v1_readCursor()
{
    try {
        MVBinaryStream& file = *m_mainFile;
        XRCursor cursor;
        file.readDouble();  // timestamp, not used
        const std::uint8_t kind = file.readUInt8();
        cursor.setDrawnInFramebuffer((kind & kVersion1Kind) && (kind & 1));
        const bool hasImage = file.readUInt8() != 0;
        cursor.setVisible(hasImage);
        const float hotspotX = file.readFloat();
        const float hotspotY = file.readFloat();
        const float x = file.readFloat();
        const float y = file.readFloat();
        const float width = file.readFloat();
        const float height = file.readFloat();
        cursor.setHotspot(QPointF(hotspotX, hotspotY));
        cursor.setRect(QRectF(x, y, width, height));
        if (!hasImage)
            return cursor;

        const std::size_t bytesPerRow = file.readUInt16();
        file.readUInt8(), file.readUInt8(), file.readUInt8();  // bits per pixel, samples, bits per sample
        // Every row takes at least its u32 length in the file, and a row of pixels needs 4 bytes a pixel:
        // sizes that the bytes left cannot back, or that would make the bitmap read past its rows, are damage.
        const qint64 bytesLeft = qint64(XRBoundedReader::bytesLeft(file, file.length()));
        const qint64 rows = truncatedCount(height, bytesLeft / 4);
        const qint64 columns = truncatedCount(width, qint64(bytesPerRow / 4));
        if (rows <= 0 || columns <= 0 || std::uint64_t(bytesPerRow) * std::uint64_t(rows) > kMaxVersion1ImageBytes)
            return std::nullopt;

        const std::size_t imageBytes = bytesPerRow * std::size_t(rows);
        std::vector<std::uint8_t> pixels(imageBytes, 0);
        bool inconsistent = false;
        for (qint64 row = 0; row < rows; ++row) {
            const std::uint32_t codedLength = file.readUInt32();
            if (codedLength > kWorkBufferBytes) {
                if (!m_didReadCorruptCursorData)
                    MVLog(kMVLogLevelError, "Corrupt cursor data!");
                m_didReadCorruptCursorData = true;
                return std::nullopt;
            }
            file.readData(m_compressedCursorData.data(), codedLength);
            if (inconsistent)
                continue;
            std::size_t decoded = m_uncompressedCursorData.size();
            RLEUncompress32bit(m_compressedCursorData.data(), codedLength, m_uncompressedCursorData.data(), &decoded);
            if (std::uint64_t(row + 1) * decoded > imageBytes) {
                MVLog(kMVLogLevelError, "Cursor data size is inconsistent.");
                inconsistent = true;
                continue;
            }
            std::memcpy(pixels.data() + std::size_t(row) * decoded, m_uncompressedCursorData.data(), decoded);
        }

        // The rows hold premultiplied pixels in the bytes A, R, G, B.
        QImage representation(int(columns), int(rows), QImage::Format_ARGB32_Premultiplied);
        if (representation.isNull())
            return std::nullopt;
        for (qint64 row = 0; row < rows; ++row) {
            const std::uint8_t* from = pixels.data() + std::size_t(row) * bytesPerRow;
            auto* to = reinterpret_cast<QRgb*>(representation.scanLine(int(row)));
            for (qint64 column = 0; column < columns; ++column, from += 4)
                to[column] = qRgba(from[1], from[2], from[3], from[0]);
        }
        cursor.setImage(std::make_shared<const platform::Image>(platform::Image::withRepresentation(representation)));
        return XRCursor::retinaCursorForNonRetinaCursor(cursor);
    } catch (const platform::Exception&) {
        return std::nullopt;
    }
}

qint64 XRCursorStreamer::position()
{
    return m_mainFile->position();
}

void XRCursorStreamer::setPosition(qint64 position)
{
    m_mainFile->setPosition(position);
}

void XRCursorStreamer::goToFirstFrame()
{
    m_mainFile->setPosition(m_positionOfFirstFrameInMainFile);
}
