#include "app/store/video/PLFrameReader.h"
#include "app/store/support/XRBoundedReader.h"

#include "app/store/video/PLFrameReaderV3.h"
#include "app/store/video/PLFrameReaderV4.h"
#include "foundation/MVErrorAdditions.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Bundle.h"
#include "platform/Exception.h"
#include "platform/Log.h"

#include <algorithm>

namespace {

platform::Error readerError(qint64 code, const QString& description, const QString& reason,
                            const std::optional<platform::Error>& underlying = std::nullopt,
                            const QVariantMap& userInfo = {})
{
    return MVMakeError([&](MVNSErrorBuilder& builder) {
        builder.setDomain(platform::kApplicationErrorDomain);
        builder.setCode(code);
        builder.setLocalizedDescription(description);
        builder.setLocalizedFailureReason(reason);
        builder.setUnderlyingError(underlying);
        if (!userInfo.isEmpty())
            builder.setUserInfo(userInfo);
    });
}

const QString kCannotReadDescription = QStringLiteral("The frame reader could not read the video data file.");

}  // namespace

PLFrameReader::~PLFrameReader() = default;

std::unique_ptr<PLFrameReader> PLFrameReader::readerWithFilePath(const QString& filePath,
                                                                 const QByteArray& colorProfileData,
                                                                 platform::Error* error)
{
    platform::Error openError;
    std::uint32_t version = 0;
    if (const std::shared_ptr<MVBinaryStream> stream = openFilePathForReading(filePath, 0, &openError)) {
        try {
            stream->setPosition(4);
            version = stream->readUInt32();
        } catch (const platform::Exception&) {
            version = 0;
        }
        stream->close();
    } else {
        platform::fail(error, openError);
        return nullptr;
    }
    if (version == std::uint32_t(XRCapturedVideoVersion_v3))
        return PLFrameReaderV3::create(filePath, colorProfileData, error);
    if (version == std::uint32_t(XRCapturedVideoVersion_v4))
        return PLFrameReaderV4::create(filePath, error);
    const platform::Error failure =
        XRFrameStreamer::openError(QStringLiteral("Unknown file version, or the file is likely corrupted."));
    MVLog(kMVLogLevelError, "PLFrameReader readerWithFilePath: Can't open the file. %s",
          qUtf8Printable(failure.description()));
    platform::fail(error, failure);
    return nullptr;
}

std::shared_ptr<MVBinaryStream> PLFrameReader::openFilePathForReading(const QString& filePath,
                                                                      std::int32_t expectedVersion,
                                                                      platform::Error* error)
{
    platform::Error failure;
    std::shared_ptr<MVBinaryStream> stream = XRFrameStreamer::openFilePathForReading(filePath, expectedVersion, &failure);
    if (!stream) {
        MVLog(kMVLogLevelError, "PLFrameReader readerWithFilePath: Can't open the file. %s",
              qUtf8Printable(failure.description()));
        platform::fail(error, failure);
    }
    return stream;
}

bool PLFrameReader::openFilePath(const QString& filePath, std::int32_t version, platform::Error* error)
{
    const char* name = readerName();
    try {
        m_filePath = filePath;
        m_fileStream = MVBinaryStream::createWithFilePath(filePath);
        platform::Error openError;
        if (!m_fileStream->open(MVBinaryStreamOpenRead | MVBinaryStreamOpenLittleEndian, &openError)) {
            MVLog(kMVLogLevelError, "%s _openFilePath:forReading:error: Can't open the file - %s", name,
                  qUtf8Printable(openError.description()));
            m_fileStream.reset();
            return platform::fail(error, readerError(0, kCannotReadDescription,
                                                     QStringLiteral("An error occurred when opening the file. %1")
                                                         .arg(foundation::localizedDescriptionFailureReasonAndSuggestion(
                                                             openError)),
                                                     openError));
        }
        MVBinaryStream& stream = *m_fileStream;
        m_fileStreamLength = stream.length();
        const std::uint32_t magic = stream.readUInt32();
        const std::uint32_t fileVersion = stream.readUInt32();
        stream.setPosition(0);
        if (magic != XRCapturedVideoMagic) {
            MVLog(kMVLogLevelError, "%s _openFilePath:forReading:error: unknown file type", name);
            return platform::fail(error, readerError(0, kCannotReadDescription,
                                                     QStringLiteral("The file is of an unknown file type.")));
        }
        if (fileVersion != std::uint32_t(version)) {
            MVLog(kMVLogLevelError, "%s _openFilePath:forReading:error: unknown format %d", name, int(fileVersion));
            return platform::fail(
                error, MVMakeError([&](MVNSErrorBuilder& builder) {
                    builder.setDomain(platform::kApplicationErrorDomain);
                    builder.setCode(kErrorUnsupportedFormat);
                    builder.setLocalizedDescription(QStringLiteral(
                        "Tessaro could not open the video file because it's in an unsupported format."));
                    builder.setLocalizedFailureReason(
                        QStringLiteral("This recording can only be used with a prior version of Tessaro."));
                    builder.setLocalizedRecoverySuggestion(QString(""));
                }));
        }
        platform::Error prepareError;
        if (!openForReading(&prepareError)) {
            MVLog(kMVLogLevelError, "%s _openFilePath:forReading:error: error %s", name,
                  qUtf8Printable(prepareError.description()));
            return platform::fail(error, prepareError);
        }
        return true;
    } catch (const platform::Exception& exception) {
        MVLog(kMVLogLevelError, "%s _openFilePath:forReading:error: caught exception. %s", name,
              qUtf8Printable(exception.reason()));
        return platform::fail(
            error, readerError(kErrorUnsupportedFormat,
                               QStringLiteral("Tessaro could not open the video file because of an error."),
                               exception.reason(), std::nullopt,
                               {{QStringLiteral("exception"),
                                 QStringLiteral("%1: %2").arg(exception.name(), exception.reason())}}));
    }
}

void PLFrameReader::openCursorReader()
{
    m_cursorStreamer = XRCursorStreamer::createForReading(XRFrameStreamer::cursorPath(m_filePath));
}

bool PLFrameReader::loadFrameIndex(platform::Error* error)
{
    m_frameIndex = XRFrameIndex::createWithFilePath(XRFrameStreamer::indexPath(m_filePath), 3, error);
    if (!m_frameIndex)
        return false;
    const std::uint64_t indexCount = m_frameIndex->numberOfFrames();
    if (m_numberOfFrames == 0 && indexCount > 0) {
        // The header is finished only when the recording stops; a recording whose program died keeps every
        // frame in its index, and stays readable through it.
        m_numberOfFrames = std::uint32_t(std::min<std::uint64_t>(indexCount, UINT32_MAX));
        if (m_duration <= 0.0)
            m_duration = m_frameIndex->frameInfoAtIndex(indexCount - 1).timestamp;
    } else if (m_numberOfFrames != indexCount) {
        MVLog(kMVLogLevelWarning, "Discrepency between numberOfFrames in header (%lu) and index (%lu).",
              static_cast<unsigned long>(m_numberOfFrames), static_cast<unsigned long>(indexCount));
        m_numberOfFrames = std::uint32_t(std::min<std::uint64_t>(m_numberOfFrames, indexCount));
    }
    return true;
}

void PLFrameReader::gotoFrameIndex(std::uint32_t frameIndex)
{
    MV_METHOD_ASSERT(m_frameIndex != nullptr, QStringLiteral("_frameIndex is missing"));
    MV_METHOD_ASSERT(frameIndex < m_frameIndex->numberOfFrames(), QStringLiteral("frameIndex is out of bounds"));
    MV_METHOD_ASSERT(m_fileStream != nullptr, QStringLiteral("_fileStream is missing"));
    const XRFrameIndexInfo info = m_frameIndex->frameInfoAtIndex(frameIndex);
    m_fileStream->setPosition(qint64(std::min<std::uint64_t>(info.framePosition, std::uint64_t(INT64_MAX))));
    if (m_cursorStreamer)
        m_cursorStreamer->setPosition(qint64(std::min<std::uint64_t>(info.cursorPosition, std::uint64_t(INT64_MAX))));
}

void PLFrameReader::close()
{
    if (m_fileStream) {
        m_fileStream->close();
        m_fileStream.reset();
    }
    if (m_frameIndex)
        m_frameIndex->close();
    m_cursorStreamer.reset();
}

void PLFrameReader::readCursor(XRCursor* cursor, bool* cursorIsInBuffer)
{
    std::optional<XRCursor> read = m_cursorStreamer ? m_cursorStreamer->readCursor() : std::nullopt;
    const bool drawn = read && read->isDrawnInFramebuffer();
    if (read)
        *cursor = std::move(*read);
    *cursorIsInBuffer = m_cursorIsInFrames || drawn;
}

std::uint64_t PLFrameReader::bytesLeft()
{
    return XRBoundedReader::bytesLeft(*m_fileStream, m_fileStreamLength);
}

void PLFrameReader::skip(std::uint64_t length)
{
    XRBoundedReader::skip(*m_fileStream, m_fileStreamLength, length,
                          QStringLiteral("%1 video file ended prematurely.").arg(QLatin1String(readerName())));
}
