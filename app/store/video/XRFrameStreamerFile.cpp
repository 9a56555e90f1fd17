#include "app/store/video/XRFrameStreamerFile.h"
#include "app/store/support/XRBoundedReader.h"

#include "foundation/MVNSErrorBuilder.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/Exception.h"
#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

platform::Error reindexError(const QString& reason, const std::optional<platform::Error>& underlying)
{
    return MVMakeError([&](MVNSErrorBuilder& builder) {
        builder.setDomain(platform::kApplicationErrorDomain);
        builder.setCode(XRFrameIndex::kErrorReindexingFailed);
        builder.setLocalizedDescription(QStringLiteral("Repairing the recording has failed."));
        builder.setLocalizedFailureReason(reason);
        builder.setUnderlyingError(underlying);
        builder.setUserInfo({{QStringLiteral("email"), true}});
    });
}

int descriptorOf(const MVBinaryStream& stream)
{
    std::FILE* file = stream.file();
    return file ? fileno(file) : -1;
}

int errnoOf(const platform::Error& error)
{
    if (error.domain() == platform::NSPOSIXErrorDomain)
        return int(error.code());
    if (const std::optional<platform::Error> underlying = error.underlyingError();
        underlying && underlying->domain() == platform::NSPOSIXErrorDomain)
        return int(underlying->code());
    return EIO;
}

}  // namespace

XRFrameStreamerFile::~XRFrameStreamerFile()
{
    stopFlushing();
}

bool XRFrameStreamerFile::writeCompressedFrame(const XRCompressedFrame& frame, platform::Error* error)
{
    MV_ASSERT(m_writing && m_fileStream);
    const std::shared_ptr<XRBuffer>& buffer = frame.buffer();
    // One lock over the record, its cursor record and its index entry, so that the periodic flush never hands
    // the kernel an index entry whose record it has not handed over first.
    std::lock_guard lock(m_fileLock);
    // A periodic flush that failed may have lost bytes: stop here, as a failed write of the record would.
    if (m_deferredWriteErrno != 0)
        return platform::fail(error, writeError(m_deferredWriteErrno, m_filePath));
    const qint64 cursorPosition = m_cursorStreamer->position();
    const qint64 framePosition = m_fileStream->position();
    const std::uint64_t length = buffer ? buffer->usedSize() : 0;
    // No second try after a short write: stdio has dropped what it buffered by then, so a retry that seems to
    // succeed would leave a hole in the file.
    const std::uint64_t written = length ? m_fileStream->writeData(buffer->bytes(), length) : 0;
    if (written < length) {
        const qint64 code = m_fileStream->lastErrorCode();
        return platform::fail(error, writeError(code > 0 ? int(code) : EIO, m_filePath));
    }
    dropWrittenPagesFromCache(false);
    m_cursorStreamer->addCursor(frame.cursor() ? &*frame.cursor() : nullptr, frame.timestamp());
    m_lastRecordEnd = std::uint64_t(framePosition) + length;
    m_lastCursorRecordEnd = std::uint64_t(std::max<qint64>(m_cursorStreamer->position(), 0));
    m_frameIndex->addFrameIndex(m_currentFrameIndex, frame.timestamp(), frame.flags(), std::uint64_t(framePosition),
                                std::uint64_t(cursorPosition));
    ++m_currentFrameIndex;
    return true;
}

void XRFrameStreamerFile::flushWrittenData()
{
    std::lock_guard lock(m_fileLock);
    if (!m_writing || !m_fileStream)
        return;
    // Records before the cursor records and index entries that name them.
    m_fileStream->flush();
    noteWriteError();
    // The cursor records and index entries are as much a part of the recording: the next frame stops there too.
    const int cursorFailure = m_cursorStreamer ? m_cursorStreamer->flush() : 0;
    const int indexFailure = m_frameIndex ? m_frameIndex->flush() : 0;
    if (m_deferredWriteErrno == 0)
        m_deferredWriteErrno = cursorFailure ? cursorFailure : indexFailure;
}

void XRFrameStreamerFile::startFlushing()
{
    flushWrittenData();
    m_flusher = std::make_unique<XRPeriodicFlusher>("XRVideoFlush", [this] { flushWrittenData(); });
}

void XRFrameStreamerFile::stopFlushing()
{
    m_flusher.reset();
}

void XRFrameStreamerFile::dropWrittenPagesFromCache(bool all)
{
    // Pages can be dropped only once clean: start the write-back of each new step at once, and drop the step
    // before it, whose write-back has had a step's time to finish.
    const qint64 position = m_fileStream->position();
    const std::uint64_t end = position > 0 ? std::uint64_t(position) : 0;
    if (!all && end < m_cacheFlushedUpTo + kCacheDropBytes)
        return;
    const int fd = descriptorOf(*m_fileStream);
    if (fd < 0)
        return;
    m_fileStream->flush();
    noteWriteError();
    if (m_cacheFlushedUpTo > m_cacheDroppedUpTo) {
        const off_t from = off_t(m_cacheDroppedUpTo), length = off_t(m_cacheFlushedUpTo - m_cacheDroppedUpTo);
        sync_file_range(fd, from, length,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        posix_fadvise(fd, from, length, POSIX_FADV_DONTNEED);
        m_cacheDroppedUpTo = m_cacheFlushedUpTo;
    }
    if (end > m_cacheFlushedUpTo) {
        sync_file_range(fd, off_t(m_cacheFlushedUpTo), off_t(end - m_cacheFlushedUpTo), SYNC_FILE_RANGE_WRITE);
        m_cacheFlushedUpTo = end;
    }
}

void XRFrameStreamerFile::noteWriteError()
{
    const qint64 code = m_fileStream->lastErrorCode();
    if (code > 0 && m_deferredWriteErrno == 0)
        m_deferredWriteErrno = int(code);
}

void XRFrameStreamerFile::setDuration(double seconds)
{
    std::lock_guard lock(m_fileLock);
    if (!m_fileStream)
        return;
    const qint64 here = m_fileStream->position();
    m_fileStream->setPosition(12);
    noteWriteError();
    m_fileStream->writeDouble(seconds);
    m_fileStream->setPosition(here);
    noteWriteError();
    m_duration = seconds;
}

void XRFrameStreamerFile::setTotalNumberOfFrames(std::uint32_t count)
{
    std::lock_guard lock(m_fileLock);
    if (!m_fileStream)
        return;
    const qint64 here = m_fileStream->position();
    m_fileStream->setPosition(20);
    noteWriteError();
    m_fileStream->writeUInt32(count);
    m_fileStream->setPosition(here);
    noteWriteError();
    m_numberOfFrames = count;
}

bool XRFrameStreamerFile::finish(platform::Error* error)
{
    stopFlushing();
    // Every file is closed whatever fails; the first failure is the one reported.
    std::optional<platform::Error> failure;
    {
        std::lock_guard lock(m_fileLock);
        if (m_fileStream) {
            platform::Error streamError;
            if (m_writing)
                dropWrittenPagesFromCache(true);
            if (!m_fileStream->finish(&streamError))
                failure = writeError(errnoOf(streamError), m_filePath);
            else if (m_deferredWriteErrno != 0)
                failure = writeError(m_deferredWriteErrno, m_filePath);
            m_fileStream.reset();
        }
    }
    if (m_writing && m_frameIndex) {
        platform::Error indexError;
        if (!m_frameIndex->finish(&indexError) && !failure)
            failure = writeError(errnoOf(indexError), indexPath(m_filePath));
    }
    if (m_cursorStreamer) {
        platform::Error cursorError;
        if (m_writing && !m_cursorStreamer->finish(&cursorError) && !failure)
            failure = writeError(errnoOf(cursorError), cursorPath(m_filePath));
        m_cursorStreamer.reset();
    }
    releaseReading();
    if (failure && m_writing)
        keepOnlyWhatReachedTheDisk();
    if (failure) {
        MVLog(kMVLogLevelError, "%s: finishing %s failed: %s", streamerName(), qUtf8Printable(m_filePath),
              qUtf8Printable(failure->description()));
        return platform::fail(error, *failure);
    }
    return true;
}

void XRFrameStreamerFile::keepOnlyWhatReachedTheDisk()
{
    const QString index = indexPath(m_filePath);
    const std::unique_ptr<XRFrameIndex> onDisk = XRFrameIndex::createWithFilePath(index, 3, nullptr);
    if (!onDisk)
        return;
    const std::uint64_t videoBytes = std::uint64_t(std::max<qint64>(QFileInfo(m_filePath).size(), 0));
    const QString cursor = cursorPath(m_filePath);
    const bool hasCursorFile = !m_cursorIsInFrames && QFileInfo::exists(cursor);
    const std::uint64_t cursorBytes = hasCursorFile ? std::uint64_t(std::max<qint64>(QFileInfo(cursor).size(), 0)) : 0;
    // A frame is whole when its record and its cursor record end within their files: the next entry's start
    // marks where they end, and the last frame reported as written ends where the writer left off.
    const std::uint64_t entries = onDisk->numberOfFrames();
    std::uint64_t kept = entries;
    std::uint64_t recordEnd = 0;
    while (kept > 0) {
        const bool lastWritten = kept == m_currentFrameIndex;
        if (kept < entries || lastWritten) {
            XRFrameIndexInfo next;
            if (kept < entries)
                next = onDisk->frameInfoAtIndex(kept);
            recordEnd = kept < entries ? next.framePosition : m_lastRecordEnd;
            const std::uint64_t cursorEnd = kept < entries ? next.cursorPosition : m_lastCursorRecordEnd;
            if (recordEnd <= videoBytes && (!hasCursorFile || cursorEnd <= cursorBytes))
                break;
        }
        --kept;
    }
    if (kept == entries && recordEnd == videoBytes && m_numberOfFrames == kept)
        return;
    if (kept == 0)
        return;  // no frame reached the disk: the library removes such a recording when it next looks
    // Cutting and rewriting bytes already on the disk needs no room on it.
    const QByteArray videoName = QFile::encodeName(m_filePath);
    const QByteArray indexName = QFile::encodeName(index);
    const bool cut = ::truncate(indexName.constData(), off_t(kept * XRFrameIndex::kVersion3EntrySize)) == 0
                     && ::truncate(videoName.constData(), off_t(recordEnd)) == 0;
    const int fd = ::open(videoName.constData(), O_WRONLY | O_CLOEXEC);
    bool header = false;
    if (fd >= 0) {
        // Little-endian, as the header is written: the frame count, and the duration up to the first frame lost.
        const std::uint32_t count = std::uint32_t(kept);
        unsigned char countBytes[4] = {std::uint8_t(count), std::uint8_t(count >> 8), std::uint8_t(count >> 16),
                                       std::uint8_t(count >> 24)};
        header = ::pwrite(fd, countBytes, 4, 20) == 4;
        if (kept < entries && header) {
            const double duration = onDisk->frameInfoAtIndex(kept).timestamp;
            std::uint64_t bits = 0;
            std::memcpy(&bits, &duration, sizeof bits);
            unsigned char durationBytes[8];
            for (int i = 0; i < 8; ++i)
                durationBytes[i] = std::uint8_t(bits >> (8 * i));
            header = ::pwrite(fd, durationBytes, 8, 12) == 8;
        }
        header = ::fsync(fd) == 0 && header;
        ::close(fd);
    }
    MVLog(cut && header ? kMVLogLevelWarning : kMVLogLevelError,
          "%s: %s keeps the %llu of %u frames that reached the disk%s", streamerName(), qUtf8Printable(m_filePath),
          static_cast<unsigned long long>(kept), m_currentFrameIndex, cut && header ? "" : " (the files could not be cut)");
}

void XRFrameStreamerFile::close()
{
    stopFlushing();
    {
        std::lock_guard lock(m_fileLock);
        if (m_fileStream) {
            m_fileStream->close();
            m_fileStream.reset();
        }
    }
    if (m_frameIndex)
        m_frameIndex->close();
    m_cursorStreamer.reset();
    releaseReading();
}

std::uint64_t XRFrameStreamerFile::movieDataSize()
{
    std::lock_guard lock(m_fileLock);
    // While recording, records are only ever appended: the last one ends the file. Asking the stream would seek,
    // which hands stdio's buffer to the kernel at every frame.
    if (m_writing && m_lastRecordEnd > 0)
        return m_lastRecordEnd;
    return m_fileStream ? m_fileStream->length() : 0;
}

void XRFrameStreamerFile::gotoFrameIndex(std::uint32_t frameIndex)
{
    MV_METHOD_ASSERT(m_frameIndex != nullptr, QStringLiteral("mFrameIndex is missing"));
    MV_METHOD_ASSERT(frameIndex < m_frameIndex->numberOfFrames(), QStringLiteral("frameIndex is out of bounds"));
    const XRFrameIndexInfo info = m_frameIndex->frameInfoAtIndex(frameIndex);
    m_fileStream->setPosition(qint64(std::min<std::uint64_t>(info.framePosition, std::uint64_t(INT64_MAX))));
    if (m_cursorStreamer)
        m_cursorStreamer->setPosition(qint64(std::min<std::uint64_t>(info.cursorPosition, std::uint64_t(INT64_MAX))));
}

void XRFrameStreamerFile::readCursorInfo(XRRawVideoFrame& frame)
{
    std::optional<XRCursor> cursor = m_cursorStreamer ? m_cursorStreamer->readCursor() : std::nullopt;
    const bool drawn = cursor && cursor->isDrawnInFramebuffer();
    if (cursor)
        frame.setCursor(std::move(cursor));
    frame.setCursorIsInBuffer(m_cursorIsInFrames || drawn);
}

std::uint64_t XRFrameStreamerFile::bytesLeft()
{
    return XRBoundedReader::bytesLeft(*m_fileStream, m_fileStreamLength);
}

void XRFrameStreamerFile::skip(std::uint64_t length)
{
    XRBoundedReader::skip(*m_fileStream, m_fileStreamLength, length,
                          QStringLiteral("%1 video file ended prematurely.").arg(QLatin1String(streamerName())));
}

bool XRFrameStreamerFile::reindex(platform::Error* error)
{
    const QString index = indexPath(m_filePath);
    const QString newIndex = indexPath(m_filePath, "index-new");
    const QString oldIndex = indexPath(m_filePath, "index-old");
    if (!m_fileStream)
        return platform::fail(error, reindexError(QStringLiteral("The video file is not open."), std::nullopt));

    // Without `CursorImages` the cursor reader does not open, but the records of `Cursor` still say where each
    // frame's cursor record starts; without `Cursor` too, the positions the old index had are kept.
    std::unique_ptr<XRFrameIndex> previous = std::move(m_frameIndex);
    if (!m_cursorStreamer)
        m_cursorStreamer = XRCursorStreamer::createForReadingRecordsOnly(cursorPath(m_filePath));
    XRCursorStreamer* cursors = m_cursorStreamer.get();

    m_fileStream->setPosition(kHeaderSize);
    if (cursors)
        cursors->goToFirstFrame();

    platform::Error fileError;
    std::unique_ptr<XRFrameIndex> writer = XRFrameIndex::createForWriting(newIndex, &fileError);
    if (!writer)
        return platform::fail(error, reindexError(QStringLiteral("Tessaro could not create a new video index file "
                                                                 "because of an error."),
                                                  fileError));
    std::uint64_t entries = 0;
    double lastTimestamp = 0.0;
    for (std::uint64_t n = 0;; ++n) {
        const qint64 framePosition = m_fileStream->position();
        qint64 cursorPosition = cursors ? cursors->position() : 0;
        if (!cursors && previous && n < previous->numberOfFrames() &&
            previous->frameInfoAtIndex(n).framePosition == std::uint64_t(framePosition))
            cursorPosition = qint64(previous->frameInfoAtIndex(n).cursorPosition);
        double timestamp = 0.0;
        std::uint32_t flags = 0;
        if (!reindexReadFrame(n, &timestamp, &flags))
            break;
        if (keepsReindexedEntry(n, timestamp)) {
            writer->addFrameIndex(std::uint32_t(n), timestamp, flags, std::uint64_t(framePosition),
                                  std::uint64_t(std::max<qint64>(cursorPosition, 0)));
            ++entries;
            lastTimestamp = timestamp;
        }
    }
    if (!writer->finish(&fileError)) {
        QFile::remove(newIndex);
        return platform::fail(error, reindexError(QStringLiteral("Tessaro could not create a new video index file "
                                                                 "because of an error."),
                                                  fileError));
    }
    // An index without entries would only list the recording for repair again: say so and change nothing.
    if (entries == 0) {
        QFile::remove(newIndex);
        m_frameIndex = std::move(previous);
        return platform::fail(error, reindexError(QStringLiteral("The video file holds no whole frame, so there is "
                                                                 "nothing to rebuild the recording from."),
                                                  std::nullopt));
    }

    auto failWith = [&](const QString& reason, int errnoValue) {
        QFile::remove(newIndex);
        return platform::fail(error, reindexError(reason, platform::Error::posix(errnoValue)));
    };
    if (QFileInfo::exists(oldIndex) && ::unlink(QFile::encodeName(oldIndex).constData()) != 0)
        return failWith(QStringLiteral("Tessaro could not remove an old video index file because of an error."),
                        errno);
    // The current index stays in place until the new one replaces it in one rename, so a crash at any point
    // leaves a `Video.index` behind and the recording can be repaired again.
    if (QFileInfo::exists(index) &&
        ::link(QFile::encodeName(index).constData(), QFile::encodeName(oldIndex).constData()) != 0 &&
        !QFile::copy(index, oldIndex))
        return failWith(QStringLiteral("Tessaro could not move aside the old video index file because of an error."),
                        errno != 0 ? errno : EIO);
    if (::rename(QFile::encodeName(newIndex).constData(), QFile::encodeName(index).constData()) != 0)
        return failWith(QStringLiteral("Tessaro could not move the new video file into place because of an error. "
                                       "Please contact Morvane Suppor for assistance."),
                        errno);

    // The header follows the index: a cut file whose header was finished would otherwise keep reporting the
    // frames and the time it had before.
    if (const int failure = writeHeaderCounts(std::uint32_t(std::min<std::uint64_t>(entries, UINT32_MAX)), lastTimestamp);
        failure != 0)
        return platform::fail(error, reindexError(QStringLiteral("Tessaro could not write the repaired frame count "
                                                                 "into the video file because of an error."),
                                                  platform::Error::posix(failure)));

    m_frameIndex = XRFrameIndex::createWithFilePath(index, 3, error);
    return m_frameIndex != nullptr;
}

int XRFrameStreamerFile::writeHeaderCounts(std::uint32_t numberOfFrames, double duration)
{
    if (numberOfFrames == m_numberOfFrames && duration == m_duration)
        return 0;
    const int fd = ::open(QFile::encodeName(m_filePath).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // Little-endian, as every field of the file.
    std::uint8_t durationBytes[8];
    std::uint64_t durationBits = 0;
    std::memcpy(&durationBits, &duration, sizeof durationBits);
    for (int i = 0; i < 8; ++i)
        durationBytes[i] = std::uint8_t(durationBits >> (8 * i));
    std::uint8_t countBytes[4];
    for (int i = 0; i < 4; ++i)
        countBytes[i] = std::uint8_t(numberOfFrames >> (8 * i));
    int failure = 0;
    if (::pwrite(fd, durationBytes, sizeof durationBytes, 12) != ssize_t(sizeof durationBytes) ||
        ::pwrite(fd, countBytes, sizeof countBytes, 20) != ssize_t(sizeof countBytes) || ::fsync(fd) != 0)
        failure = errno != 0 ? errno : EIO;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0) {
        m_numberOfFrames = numberOfFrames;
        m_duration = duration;
    }
    return failure;
}

platform::Error XRFrameStreamerFile::unknownFormatError()
{
    return MVMakeError([&](MVNSErrorBuilder& builder) {
        builder.setDomain(platform::kApplicationErrorDomain);
        builder.setCode(0);
        builder.setLocalizedDescription(
            QStringLiteral("Tessaro could not open the video file because it's in an unknown format."));
        builder.setLocalizedFailureReason(QStringLiteral("The file is likely corrupted."));
        builder.setLocalizedRecoverySuggestion(QString(""));
    });
}

platform::Error XRFrameStreamerFile::exceptionError(const platform::Exception& exception)
{
    return MVMakeError([&](MVNSErrorBuilder& builder) {
        builder.setDomain(platform::kApplicationErrorDomain);
        builder.setCode(0);
        builder.setLocalizedDescription(QStringLiteral("Tessaro could not open the video file because of an error."));
        builder.setLocalizedFailureReason(exception.reason());
        builder.setLocalizedRecoverySuggestion(QStringLiteral("Contact Morvane support if needed."));
    });
}

bool XRFrameStreamerFile::openFilesForWriting(const QString& filePath, XRVideoDimensions dimensions,
                                              bool cursorIsInFrames, platform::Error* error)
{
    m_filePath = filePath;
    m_dimensions = dimensions;
    m_cursorIsInFrames = cursorIsInFrames;
    m_writing = true;

    // Opening for reading and writing creates the file or empties an existing one.
    m_fileStream = MVBinaryStream::createWithFilePath(filePath);
    platform::Error openError;
    if (!m_fileStream->open(MVBinaryStreamOpenRead | MVBinaryStreamOpenWrite, &openError)) {
        MVLog(kMVLogLevelError, "%s: cannot create %s: %s", streamerName(), qUtf8Printable(filePath),
              qUtf8Printable(openError.description()));
        return platform::fail(error, openError);
    }
    m_frameIndex = XRFrameIndex::createForWriting(indexPath(filePath), error);
    if (!m_frameIndex)
        return false;
    m_cursorStreamer = XRCursorStreamer::createForWriting(cursorPath(filePath));
    if (!m_cursorStreamer)
        return platform::fail(error, platform::Error::posix(errno != 0 ? errno : EIO));

    m_fileStream->setLittleEndian(true);
    m_fileStream->setPosition(0);
    adviseNoCache();
    // Tells the library that this package is being recorded, so that it neither lists it for repair nor takes it
    // for an empty one left by a crash. The lock goes with the descriptor, also when the process is killed.
    if (::flock(descriptorOf(*m_fileStream), LOCK_EX | LOCK_NB) != 0)
        MVLog(kMVLogLevelWarning, "%s: %s is being written by another writer", streamerName(), qUtf8Printable(filePath));
    return true;
}

bool XRFrameStreamerFile::createFiles(const QString& filePath, XRVideoDimensions dimensions, bool cursorIsInFrames,
                                      platform::Error* error)
{
    if (!openFilesForWriting(filePath, dimensions, cursorIsInFrames, error))
        return false;
    writeHeader();
    startFlushing();
    return true;
}

void XRFrameStreamerFile::writeHeader()
{
    MVBinaryStream& stream = *m_fileStream;
    stream.writeUInt32(XRCapturedVideoMagic);
    stream.writeUInt32(std::uint32_t(version()));
    stream.writeUInt16(std::uint16_t(m_dimensions.width));
    stream.writeUInt16(std::uint16_t(m_dimensions.height));
    stream.writeDouble(0.0);  // duration and frame count: written at the stop
    stream.writeUInt32(0);
    writeVersionHeaderFields(stream);
    const qint64 written = stream.position();
    MV_ASSERT(written <= kHeaderSize);
    const char zeros[kHeaderSize] = {};
    stream.writeData(zeros, std::uint64_t(kHeaderSize - written));
}

void XRFrameStreamerFile::adviseNoCache()
{
    posix_fadvise(descriptorOf(*m_fileStream), 0, 0, POSIX_FADV_DONTNEED);
}

bool XRFrameStreamerFile::readFrameIndex(platform::Error* error)
{
    const QString index = indexPath(m_filePath);
    // A repair rebuilds a missing index like a damaged one.
    if (m_ignoreReindexingError && !QFileInfo::exists(index) && !QFileInfo(index).isSymLink()) {
        m_frameIndex = XRFrameIndex::createEmpty();
        return true;
    }
    m_frameIndex = XRFrameIndex::createWithFilePath(index, 3, error);
    if (!m_frameIndex)
        return false;
    if (m_ignoreReindexingError)
        return true;
    const std::uint64_t count = m_frameIndex->numberOfFrames();
    if (count == 0)
        return platform::fail(error, XRFrameIndex::inconsistencyError(QString()));
    const XRFrameIndexInfo last = m_frameIndex->frameInfoAtIndex(count - 1);
    if (last.framePosition > m_fileStreamLength)
        return platform::fail(error, XRFrameIndex::inconsistencyError(
                                         QStringLiteral("This last index position is past the end of the video data.")));
    // A finished header counts every frame written; an index that disagrees lost entries (or the header was
    // damaged). 0 is a header the recording never finished, which the index stands in for.
    if (m_numberOfFrames != 0 && m_numberOfFrames != count)
        return platform::fail(error, XRFrameIndex::inconsistencyError(
                                         QStringLiteral("The number of frames in the video file's header does not "
                                                        "match its index.")));
    try {
        gotoFrameIndex(std::uint32_t(count - 1));
        if (!readFrameInfoOnly())
            return platform::fail(error, XRFrameIndex::inconsistencyError(QString()));
        // Whole records past the last indexed one are frames that reached the disk before their index entries
        // (a killed recording): they are there to be shown, so the recording needs its index rebuilt.
        double timestamp = 0.0;
        std::uint32_t flags = 0;
        if (bytesLeft() > 0 && reindexReadFrame(count, &timestamp, &flags))
            return platform::fail(error, XRFrameIndex::inconsistencyError(
                                             QStringLiteral("The video file holds frames past the end of its index.")));
    } catch (const platform::Exception& exception) {
        return platform::fail(error, XRFrameIndex::inconsistencyError(
                                         QStringLiteral("This last frame could not be read because of an exception. \n%1")
                                             .arg(exception.reason())));
    }
    gotoFrameIndex(0);
    // A recording that ended without finishing its header still has every frame in its index.
    if (m_numberOfFrames == 0) {
        m_numberOfFrames = std::uint32_t(count);
        m_duration = last.timestamp;
    }
    return true;
}

bool XRFrameStreamerFile::holdsWholeRecord()
{
    if (!m_fileStream || m_writing)
        return false;
    const qint64 position = m_fileStream->position();
    const qint64 cursorPosition = m_cursorStreamer ? m_cursorStreamer->position() : 0;
    m_fileStream->setPosition(kHeaderSize);
    if (m_cursorStreamer)
        m_cursorStreamer->goToFirstFrame();
    double timestamp = 0.0;
    std::uint32_t flags = 0;
    const bool whole = bytesLeft() > 0 && reindexReadFrame(0, &timestamp, &flags);
    m_fileStream->setPosition(position);
    if (m_cursorStreamer)
        m_cursorStreamer->setPosition(cursorPosition);
    return whole;
}
