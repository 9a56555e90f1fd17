#include "app/store/library/XRCustomFrameRetriever.h"

#include "app/store/library/XRCapturedMovie.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/Exception.h"
#include "platform/Log.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// The texts behind the string-table keys of the two package errors.
QString movieDoesNotExistDescription(const QString& name)
{
    return QStringLiteral("The recording \u201C%1\u201D could not be found.").arg(name);
}
const QString kMovieDoesNotExistReason = QStringLiteral("Its folder is no longer where Tessaro expects it.");
const QString kMovieDoesNotExistSuggestion =
    QStringLiteral("The recording may have been moved, renamed or deleted in another program.");
QString movieHasNoVideoDataFileDescription(const QString& name)
{
    return QStringLiteral("The recording \u201C%1\u201D has no video.").arg(name);
}
QString movieHasNoVideoDataFileSuggestion(const QString& folderPath)
{
    return QStringLiteral("The folder \u201C%1\u201D holds no video data file.").arg(folderPath);
}

}  // namespace

XRCustomFrameRetriever::XRCustomFrameRetriever(const std::shared_ptr<XRCapturedMovie>& movie)
    : XRFrameRetriever(movie)
{
}

XRCustomFrameRetriever::~XRCustomFrameRetriever()
{
    if (m_frameStreamer)
        m_frameStreamer->close();
}

std::unique_ptr<XRCustomFrameRetriever> XRCustomFrameRetriever::create(const std::shared_ptr<XRCapturedMovie>& movie,
                                                                       platform::Error* error)
{
    MV_ASSERT(movie != nullptr && "movie");
    std::unique_ptr<XRCustomFrameRetriever> retriever(new XRCustomFrameRetriever(movie));
    if (!retriever->openVideo(*movie, error) || !retriever->createBufferPool(error))
        return nullptr;
    return retriever;
}

bool XRCustomFrameRetriever::openVideo(XRCapturedMovie& movie, platform::Error* error)
{
    const QString folderPath = movie.movieFolderPath();
    if (!QFileInfo(folderPath).isDir()) {
        return platform::fail(error, MVMakeError([&](MVNSErrorBuilder& builder) {
                                  builder.setDomain(platform::kApplicationErrorDomain);
                                  builder.setCode(kErrorMovieDoesNotExist);
                                  builder.setLocalizedDescription(movieDoesNotExistDescription(movie.name()));
                                  builder.setLocalizedFailureReason(kMovieDoesNotExistReason);
                                  builder.setLocalizedRecoverySuggestion(kMovieDoesNotExistSuggestion);
                              }));
    }
    const QString videoPath = movie.videoDataPath();
    if (QFileInfo::exists(videoPath)) {
        m_frameStreamer = XRFrameStreamer::streamerWithFilePathForReading(videoPath, false, error);
        return m_frameStreamer != nullptr;
    }

    const QDir folder(folderPath);
    QVariantList contents;
    if (folder.exists() && folder.isReadable()) {
        for (const QString& name : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            contents.append(name);
    } else {
        contents.append(QStringLiteral("error retrieving contents"));
    }
    platform::Error infoError;
    const std::shared_ptr<XRCapturedMovieInfo> info = movie.info();
    const std::optional<QVariantMap> infoDictionary = info ? info->infoFromFile(&infoError) : std::nullopt;
    return platform::fail(error, MVMakeError([&](MVNSErrorBuilder& builder) {
                              builder.setDomain(platform::kApplicationErrorDomain);
                              builder.setCode(kErrorMovieHasNoVideoDataFile);
                              builder.setLocalizedDescription(
                                  movieHasNoVideoDataFileDescription(QFileInfo(folderPath).completeBaseName()));
                              builder.setLocalizedFailureReason(movieHasNoVideoDataFileSuggestion(folderPath));
                              builder.setFilePath(folderPath);
                              builder.setUserInfo({
                                  {QStringLiteral("exists"), true},
                                  {QStringLiteral("contents"), contents},
                                  {QStringLiteral("info"), infoDictionary ? QVariant(*infoDictionary)
                                                                          : QVariant(QStringLiteral("error getting info"))},
                              });
                          }));
}

std::uint64_t XRCustomFrameRetriever::numberOfFrames() const
{
    // A header that claims more frames than the index holds would send a request past the index.
    const XRFrameIndex* index = m_frameStreamer->frameIndex();
    const std::uint64_t indexed = index ? index->numberOfFrames() : 0;
    return std::min<std::uint64_t>(m_frameStreamer->numberOfFrames(), indexed);
}

std::uint64_t XRCustomFrameRetriever::indexOfFrameNearestTime(double time, std::uint64_t hint, double* exactTime) const
{
    const XRFrameIndex* index = m_frameStreamer->frameIndex();
    return index ? index->indexOfFrameNearestTime(time, hint, exactTime) : 0;
}

std::uint64_t XRCustomFrameRetriever::indexOfFrameVisibleAtTime(double time, std::uint64_t) const
{
    const XRFrameIndex* index = m_frameStreamer->frameIndex();
    return index ? index->indexOfFrameVisibleAtTime(time, 0) : 0;
}

std::uint32_t XRCustomFrameRetriever::indexFlags(std::uint64_t index) const
{
    return m_frameStreamer->frameIndex()->frameInfoAtIndex(index).flags;
}

bool XRCustomFrameRetriever::buildFrameAtIndex(std::uint64_t n, const NewerFrameRequest& newer)
{
    const XRFrameIndex* index = m_frameStreamer->frameIndex();
    MV_METHOD_ASSERT(index != nullptr && n < index->numberOfFrames(), QStringLiteral("frameIndex is out of bounds"));
    const std::uint64_t k = index->indexOfKeyframeBeforeFrameIndex(n);
    const std::uint64_t c = m_currentFrameIndex;
    if (c > n)
        m_currentFrame.reset();

    // Version-4 samples on the way to the frame asked for are decoded, but only the last picture is converted:
    // the frame asked for, or the one it shows when its record holds no picture.
    const bool picturesOnTheWayUnmade = m_frameStreamer->version() == XRCapturedVideoVersion_v4;
    // A frame given up on was left with its picture in the decoder: asked for again, it needs no record read.
    if (m_currentFrame && c == n && m_currentPictureUnmade) {
        if (!m_currentFrame->pixelBuffer())
            m_currentFrame->setPixelBuffer(m_frameStreamer->imageOfLastRecord());
        m_currentPictureUnmade = false;
        finishCurrentFrame(n);
        return true;
    }

    // Version-3 records change rectangles of the working buffer, so reading one again gives the same image.
    // A compressed sample depends on the decoder's state after the sample before it: only a key frame may be
    // decoded twice.
    const bool rereadable = m_frameStreamer->version() == XRCapturedVideoVersion_v3 || c == k;
    std::uint64_t first = k;
    if (m_currentFrame && k < c && c < n)
        first = c + 1;
    else if (m_currentFrame && c == n && rereadable)
        first = c;

    const bool wasUnmade = m_currentPictureUnmade;
    bool pictureUnmade = first == c + 1 && wasUnmade;
    m_currentPictureUnmade = false;
    const auto makeUnmadePicture = [&] {
        if (pictureUnmade && m_currentFrame && !m_currentFrame->pixelBuffer())
            m_currentFrame->setPixelBuffer(m_frameStreamer->imageOfLastRecord());
        pictureUnmade = false;
    };
    // The newer request's frame and the key frame it decodes from, looked up once for each frame asked for.
    std::optional<std::uint64_t> newerFrame;
    std::uint64_t newerKeyFrame = 0;
    const auto givesUp = [&](std::uint64_t next) {
        const std::optional<std::uint64_t> wanted = newer ? newer() : std::nullopt;
        if (!wanted)
            return false;
        if (*wanted >= index->numberOfFrames())
            return true;
        if (wanted != newerFrame) {
            newerFrame = wanted;
            newerKeyFrame = index->indexOfKeyframeBeforeFrameIndex(*wanted);
        }
        // Further on in this stretch, at or past the frame asked for: finishing this one is on its way there.
        if (newerKeyFrame == k && *wanted >= n)
            return false;
        // Further on but before it: read up to the newer frame and stop there.
        return newerKeyFrame != k || *wanted < next;
    };

    std::uint64_t last = first;
    bool readAny = false;
    m_frameStreamer->gotoFrameIndex(std::uint32_t(first));
    for (std::uint64_t i = first; i <= n; ++i) {
        if (givesUp(i)) {
            // What was read stays read: the current frame is the last record read, its picture still to make.
            if (readAny)
                m_currentFrameIndex = last;
            m_currentPictureUnmade = readAny ? pictureUnmade : wasUnmade && m_currentFrame;
            return false;
        }
        last = i;
        readAny = true;
        if (picturesOnTheWayUnmade && i < n) {
            bool decoded = false;
            std::shared_ptr<XRRawVideoFrame> frame = m_frameStreamer->readFrameWithoutImage(&decoded);
            if (!frame)
                break;
            frame->setFlags(indexFlags(i));
            if (decoded) {
                pictureUnmade = true;
                m_baseFrameIndexForCurrentFrame = i;
            } else if (!pictureUnmade && m_currentFrame && m_currentFrame->pixelBuffer()) {
                frame->setPixelBuffer(m_currentFrame->pixelBuffer());
            }
            m_currentFrame = std::move(frame);
            continue;
        }
        std::shared_ptr<XRRawVideoFrame> frame = m_frameStreamer->readFrameIntoPixelBuffer(m_fullPixelBuffer);
        if (!frame)
            break;
        frame->setFlags(indexFlags(i));
        // A version-4 record stored without an image shows the image before it.
        if (!frame->pixelBuffer() && !frame->usesDirtyRects()) {
            makeUnmadePicture();
            if (m_currentFrame && m_currentFrame->pixelBuffer())
                frame->setPixelBuffer(m_currentFrame->pixelBuffer());
        } else if (!frame->usesDirtyRects() || frame->numberOfDirtyRects() > 0) {
            m_baseFrameIndexForCurrentFrame = i;
        }
        pictureUnmade = false;
        m_currentFrame = std::move(frame);
    }
    makeUnmadePicture();
    if (!m_currentFrame)
        return true;
    m_currentFrameIndex = last;
    finishCurrentFrame(n);
    return true;
}

void XRCustomFrameRetriever::finishCurrentFrame(std::uint64_t n)
{
    if (m_currentFrame->pixelBuffer() == m_fullPixelBuffer) {
        m_currentFrame->setPixelBuffer(duplicatePixelBuffer(m_fullPixelBuffer, m_convertingColorSpace));
    }
    if (!m_currentFrame->pixelBuffer()) {
        // No image could be made (no sample before it to show, or no buffer for the copy): no frame rather than
        // a frame without pixels.
        MVLog(kMVLogLevelError, "XRFrameRetriever: frame %llu has no image", static_cast<unsigned long long>(n));
        m_currentFrame.reset();
    }
}

void XRCustomFrameRetriever::buildFrameInfoOnlyAtIndex(std::uint64_t n)
{
    const XRFrameIndex* index = m_frameStreamer->frameIndex();
    MV_METHOD_ASSERT(index != nullptr && n < index->numberOfFrames(), QStringLiteral("frameIndex is out of bounds"));
    const std::uint64_t k = index->indexOfKeyframeBeforeFrameIndex(n);
    std::uint64_t r = m_infoOnlyCurrentFrameIndex;
    std::uint64_t first = k;
    if (r > n) {
        m_infoOnlyCurrentFrame.reset();
        r = 0;
    } else if (k < r && r < n) {
        first = r;
    }

    std::uint64_t last = first;
    m_frameStreamer->gotoFrameIndex(std::uint32_t(first));
    for (std::uint64_t i = first; i <= n; ++i) {
        std::shared_ptr<XRRawVideoFrame> frame = m_frameStreamer->readFrameInfoOnly();
        if (!frame)
            break;
        last = i;
        frame->setFlags(indexFlags(i));
        // Version-4 frames carry no rectangles: each record is a whole image.
        if (!frame->usesDirtyRects() || frame->numberOfDirtyRects() > 0) {
            m_infoOnlyCurrentFrame = std::move(frame);
            m_infoOnlyBaseFrameIndexForCurrentFrame = i;
        } else if (m_infoOnlyCurrentFrame) {
            m_infoOnlyCurrentFrame->setTimestamp(frame->timestamp());
            m_infoOnlyCurrentFrame->setFlags(frame->flags());
        }
    }
    if (m_infoOnlyCurrentFrame)
        m_infoOnlyCurrentFrameIndex = last;
}
