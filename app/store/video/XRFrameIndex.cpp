#include "app/store/video/XRFrameIndex.h"

#include "foundation/MVErrorAdditions.h"
#include "foundation/MVNSErrorBuilder.h"
#include "foundation/NSRange.h"
#include "platform/Bundle.h"
#include "platform/Exception.h"
#include "platform/Log.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

platform::Error fileError(qint64 code, const QString& description, const QString& reasonFormat,
                          const platform::Error& underlying)
{
    return MVMakeError([&](MVNSErrorBuilder& builder) {
        builder.setDomain(platform::kApplicationErrorDomain);
        builder.setCode(code);
        builder.setLocalizedDescription(description);
        builder.setLocalizedFailureReason(
            reasonFormat.arg(foundation::localizedDescriptionFailureReasonAndSuggestion(underlying)));
        builder.setUnderlyingError(underlying);
    });
}

}  // namespace

platform::Error XRFrameIndex::inconsistencyError(const QString& failureReason)
{
    return MVMakeError([&](MVNSErrorBuilder& builder) {
        builder.setDomain(platform::kApplicationErrorDomain);
        builder.setCode(kErrorInconsistent);
        builder.setLocalizedDescription(QStringLiteral("This recording has inconsistencies in its video data."));
        if (!failureReason.isNull())
            builder.setLocalizedFailureReason(failureReason);
        builder.setLocalizedRecoverySuggestion(
            QStringLiteral("Allow Tessaro to reindex the video to correct this problem."));
    });
}

std::unique_ptr<XRFrameIndex> XRFrameIndex::createForWriting(const QString& filePath, platform::Error* error)
{
    std::unique_ptr<XRFrameIndex> index(new (std::nothrow) XRFrameIndex);
    if (!index) {
        platform::fail(error, MVMakeErrorWithPOSIXError(ENOMEM));
        return nullptr;
    }
    index->m_fileStream = MVBinaryStream::createWithFilePath(filePath);
    platform::Error openError;
    if (!index->m_fileStream->open(MVBinaryStreamOpenRead | MVBinaryStreamOpenWrite, &openError)) {
        platform::fail(error, fileError(kErrorCannotCreate,
                                        QStringLiteral("The video frame index could not be created for writing."),
                                        QStringLiteral("An error occurred when creating the file. %1"), openError));
        return nullptr;
    }
    index->m_fileStream->setLittleEndian(true);
    return index;
}

std::unique_ptr<XRFrameIndex> XRFrameIndex::createEmpty()
{
    return std::unique_ptr<XRFrameIndex>(new XRFrameIndex);
}

XRFrameIndex::~XRFrameIndex()
{
    close();
}

void XRFrameIndex::addFrameIndex(std::uint32_t frameIndex, double timestamp, std::uint32_t flags,
                                 std::uint64_t framePosition, std::uint64_t cursorPosition)
{
    if (!m_fileStream)
        return;
    MVBinaryStream& stream = *m_fileStream;
    stream.writeUInt32(frameIndex);
    stream.writeDouble(timestamp);
    stream.writeUInt32(flags);
    stream.writeUInt64(framePosition);
    stream.writeUInt64(cursorPosition);
}

int XRFrameIndex::flush()
{
    if (!m_fileStream)
        return 0;
    m_fileStream->flush();
    return m_fileStream->firstWriteError();
}

void XRFrameIndex::close()
{
    if (m_fileStream) {
        m_fileStream->close();
        m_fileStream.reset();
    }
}

bool XRFrameIndex::finish(platform::Error* error)
{
    if (!m_fileStream)
        return true;
    const bool finished = m_fileStream->finish(error);
    m_fileStream.reset();
    return finished;
}

std::unique_ptr<XRFrameIndex> XRFrameIndex::createWithFilePath(const QString& filePath, int version,
                                                              platform::Error* error)
{
    std::unique_ptr<XRFrameIndex> index(new (std::nothrow) XRFrameIndex);
    if (!index) {
        platform::fail(error, MVMakeErrorWithPOSIXError(ENOMEM));
        return nullptr;
    }
    index->m_fileStream = MVBinaryStream::createWithFilePath(filePath);
    platform::Error openError;
    if (!index->m_fileStream->open(MVBinaryStreamOpenRead, &openError)) {
        platform::fail(error, fileError(kErrorCannotOpen,
                                        QStringLiteral("The video frame index could not be opened for reading."),
                                        QStringLiteral("An error occurred when opening the file. %1"), openError));
        return nullptr;
    }
    index->m_fileStream->setPosition(0);
    index->m_fileStream->setLittleEndian(true);
    index->m_version = version;

    bool loaded = false;
    if (index->m_fileStream->length() > kMaxFileBytes) {
        index->close();
        const platform::Error failure =
            inconsistencyError(QStringLiteral("The number of frames do not match the file contents."));
        MVLog(kMVLogLevelError, "XRFrameIndex initWithFilePath:version:error: %s is larger than any index",
              qUtf8Printable(filePath));
        platform::fail(error, failure);
        return nullptr;
    }
    try {
        loaded = version == 3 ? index->loadVersion3() : version == 2 ? index->loadVersion2() : false;
    } catch (const std::bad_alloc&) {
        loaded = false;
    }
    index->close();
    if (!loaded) {
        const platform::Error failure =
            inconsistencyError(QStringLiteral("The number of frames do not match the file contents."));
        MVLog(kMVLogLevelError, "XRFrameIndex initWithFilePath:version:error: %s", qUtf8Printable(failure.description()));
        platform::fail(error, failure);
        return nullptr;
    }
    return index;
}

std::uint64_t XRFrameIndex::wholeEntriesLeft(std::uint64_t entrySize)
{
    const std::uint64_t length = m_fileStream->length();
    const qint64 position = m_fileStream->position();
    return position < 0 || std::uint64_t(position) > length ? 0 : (length - std::uint64_t(position)) / entrySize;
}

bool XRFrameIndex::loadVersion3()
{
    MVBinaryStream& stream = *m_fileStream;
    const std::uint64_t count = wholeEntriesLeft(kVersion3EntrySize);
    m_numberOfFrames = count;
    if (count == 0)
        return true;
    // The count comes from the file's real length, so the table is never larger than the file.
    m_frameIndex.assign(count, XRFrameIndexInfo{});
    std::uint64_t read = 0;
    try {
        for (; read < count; ++read) {
            XRFrameIndexInfo& info = m_frameIndex[read];
            info.frameIndex = stream.readUInt32();
            info.timestamp = stream.readDouble();
            info.flags = stream.readUInt32();
            info.framePosition = stream.readUInt64();
            info.cursorPosition = stream.readUInt64();
        }
    } catch (const platform::Exception&) {
        // A file that shrank while it was read keeps the entries that arrived whole.
        m_numberOfFrames = read;
        m_frameIndex.resize(read);
        return read > 0;
    }
    return true;
}

bool XRFrameIndex::loadVersion2()
{
    MVBinaryStream& stream = *m_fileStream;
    const std::uint64_t count = wholeEntriesLeft(kVersion2EntrySize);
    m_numberOfFrames = count;
    if (count == 0)
        return true;
    m_frameIndex.assign(count, XRFrameIndexInfo{});
    try {
        for (std::uint64_t i = 0; i < count; ++i) {
            if (stream.isEndOfFile())
                return false;
            XRFrameIndexInfo& info = m_frameIndex[i];
            info.frameIndex = stream.readUInt32();
            info.framePosition = stream.readUInt64();
            info.timestamp = stream.readDouble();
            info.flags = stream.readUInt32();
            info.cursorPosition = 0;
        }
    } catch (const platform::Exception&) {
        return false;
    }
    return true;
}

XRFrameIndexInfo XRFrameIndex::frameInfoAtIndex(std::uint64_t index) const
{
    MV_METHOD_ASSERT(index < m_numberOfFrames, QStringLiteral("frameIndex is out of bounds"));
    return m_frameIndex[index];
}

std::uint64_t XRFrameIndex::indexOfFrameVisibleAtTime(double time, std::uint64_t hint) const
{
    const std::uint64_t count = m_numberOfFrames;
    if (count == 0)
        return 0;
    std::uint64_t i = hint < count && m_frameIndex[hint].timestamp <= time ? hint : 0;
    for (; i < count; ++i) {
        const double timestamp = m_frameIndex[i].timestamp;
        if (timestamp == time)
            return i;
        if (timestamp > time)
            return i == 0 ? 0 : i - 1;
    }
    return count - 1;
}

std::uint64_t XRFrameIndex::indexOfFrameNearestTime(double time, std::uint64_t hint, double* exactTime) const
{
    const std::uint64_t count = m_numberOfFrames;
    if (count == 0) {
        if (exactTime)
            *exactTime = 0.0;
        return 0;
    }
    const std::uint64_t start = hint == std::uint64_t(NSNotFound) ? 0 : hint;
    std::uint64_t result = count - 1;
    for (std::uint64_t j = start; j < count; ++j) {
        const double timestamp = m_frameIndex[j].timestamp;
        if (timestamp == time) {
            result = j;
            break;
        }
        if (timestamp > time) {
            const std::uint64_t before = j == 0 ? 0 : j - 1;
            const double beforeDistance = std::fabs(time - m_frameIndex[before].timestamp);
            const double distance = std::fabs(timestamp - time);
            result = beforeDistance < distance ? before : j;
            break;
        }
    }
    if (exactTime)
        *exactTime = m_frameIndex[result].timestamp;
    return result;
}

std::uint64_t XRFrameIndex::indexOfKeyframeBeforeFrameIndex(std::uint64_t frameIndex) const
{
    if (m_numberOfFrames == 0)
        return 0;
    std::uint64_t i = std::min(frameIndex, m_numberOfFrames - 1);
    for (;; --i) {
        if (m_frameIndex[i].flags & XRFrameFlagKeyFrame)
            return i;
        if (i == 0)
            return 0;
    }
}
