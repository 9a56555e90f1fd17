#include "app/compositing/reader/PLBufferedFrameReader.h"

#include "app/store/library/XRCapturedMovie.h"
#include "app/store/video/PLRawPartialDirtyRectFrame.h"
#include "app/store/video/PLRawPartialSampleFrame.h"
#include "app/pixels/XRRectSubtraction.h"
#include "foundation/MVCrashReporter.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// The frames from `start` to `last` were wanted and the file gave out at `stoppedAt`.
platform::Error readingEndedUnexpectedly(std::uint64_t start, std::uint64_t last, std::uint64_t stoppedAt,
                                         std::uint64_t framesInIndex)
{
    return platform::Error(
        platform::kApplicationErrorDomain, PLBufferedFrameReader::kErrorReadingEndedUnexpectedly,
        {{platform::NSLocalizedDescriptionKey,
          QCoreApplication::translate("PLBufferedFrameReader", "Reading from the video file ended unexpectedly.")},
         {platform::NSLocalizedFailureReasonErrorKey,
          QStringLiteral("Intended to read {from: %1, to: %2}. Stopped at %3. Num frames in index: %4")
              .arg(start)
              .arg(last)
              .arg(stoppedAt)
              .arg(framesInIndex)}});
}

}  // namespace

std::unique_ptr<PLBufferedFrameReader> PLBufferedFrameReader::create(const std::shared_ptr<XRCapturedMovie>& movie,
                                                                     const std::shared_ptr<XRFrameCompositorOptions>& options,
                                                                     platform::Error* error)
{
    MV_ASSERT(movie != nullptr);
    const QString videoPath = movie->videoDataPath();
    if (!QFileInfo::exists(videoPath)) {
        platform::fail(error,
                       platform::Error(platform::kApplicationErrorDomain, kErrorMovieDoesNotExist,
                                       {{platform::NSLocalizedDescriptionKey,
                                         QCoreApplication::translate("PLBufferedFrameReader",
                                                                     "The recording \u201C%1\u201D could not be found.")
                                             .arg(movie->name())},
                                        {platform::NSLocalizedFailureReasonErrorKey,
                                         QCoreApplication::translate("PLBufferedFrameReader",
                                                                     "Its video data file is no longer in its folder.")},
                                        {platform::NSLocalizedRecoverySuggestionErrorKey,
                                         QCoreApplication::translate("PLBufferedFrameReader",
                                                                     "The recording may have been moved, renamed or "
                                                                     "deleted in another program.")}}));
        return nullptr;
    }
    std::unique_ptr<PLBufferedFrameReader> reader(new PLBufferedFrameReader);
    reader->m_colorProfileData = movie->colorProfileData();
    reader->m_reader = PLFrameReader::readerWithFilePath(videoPath, reader->m_colorProfileData, error);
    if (!reader->m_reader)
        return nullptr;
    XREventProviderOptions providerOptions;
    providerOptions.setMouseOptions(options ? options->mouseOptions() : nullptr);
    providerOptions.setKeyboardOptions(options ? options->keyboardOptions() : nullptr);
    reader->m_eventProvider = std::make_unique<XREventProvider>(movie->eventsPath(), movie->eventsIndexPath(),
                                                                providerOptions);
    if (options && options->cameraOptions() && options->cameraOptions()->showsCamera()) {
        platform::Error cameraError;
        reader->m_cameraSource = XRCameraFrameSource::create(movie, platform::PixelFormat::BGRA32, &cameraError);
        if (!reader->m_cameraSource && !cameraError.isNull()) {
            platform::fail(error, cameraError);
            return nullptr;
        }
    }
    return reader;
}

PLBufferedFrameReader::~PLBufferedFrameReader()
{
    // Frames still listed may be waited for: their pictures come out before the file closes.
    if (m_decodingQueue)
        m_decodingQueue->finish();
    if (m_reader)
        m_reader->close();
}

void PLBufferedFrameReader::setDecodesAhead(bool decodesAhead)
{
    MV_ASSERT(m_readerPosition == kNotFound && m_framesRead == 0);
    if (decodesAhead && !m_reader->framesUseDirtyRects())
        m_decodingQueue = std::make_shared<XRVTDecodingQueue>();
    else
        m_decodingQueue.reset();
}

void PLBufferedFrameReader::finishDecodingAhead()
{
    if (m_decodingQueue)
        m_decodingQueue->finish();
}

std::shared_ptr<PLRawPartialFrame> PLBufferedFrameReader::readFrameAhead()
{
    if (m_readingEnded)
        return nullptr;
    std::shared_ptr<PLRawPartialFrame> frame = m_reader->readFrame();
    auto sampleFrame = std::dynamic_pointer_cast<PLRawPartialSampleFrame>(frame);
    if (!sampleFrame) {
        // The end of the file, or a record that does not read: what was handed over comes out.
        m_readingEnded = true;
        m_decodingQueue->finish();
        return nullptr;
    }
    ++m_framesRead;
    sampleFrame->setFrameIndex(m_readerPosition);
    ++m_readerPosition;
    sampleFrame->decodeAhead(m_decodingQueue);
    return frame;
}

bool PLBufferedFrameReader::addFramesDecodingAhead(std::uint64_t start, std::uint64_t c, std::uint64_t n,
                                                   std::uint64_t* outIndex, std::shared_ptr<PLRawPartialFrame>* outFrame,
                                                   bool* wasNewlyAdded, platform::Error* error)
{
    // Reading on from where the file stands reaches `start` unless it is a key frame further on: then the decoder
    // lets out what it holds and starts again there.
    if (m_readerPosition == kNotFound || start > m_readerPosition) {
        m_decodingQueue->finish();
        m_ahead.clear();
        m_reader->gotoFrameIndex(std::uint32_t(start));
        m_readerPosition = start;
        m_readingEnded = false;
    }
    std::shared_ptr<PLRawPartialFrame> shown;
    while (!m_ahead.empty() && m_ahead.front()->frameIndex() <= c) {
        shown = std::move(m_ahead.front());
        m_ahead.pop_front();
    }
    while (m_readerPosition <= c) {
        auto frame = readFrameAhead();
        if (!frame)
            break;
        shown = std::move(frame);
    }
    // Its picture comes out once enough frames after it are in the queue, or the file has ended.
    while (int(m_ahead.size()) < XRVTDecodingQueue::readAhead()) {
        auto frame = readFrameAhead();
        if (!frame)
            break;
        m_ahead.push_back(std::move(frame));
    }
    if (!shown) {
        return platform::fail(error, readingEndedUnexpectedly(start, c, m_readerPosition, m_reader->numberOfFrames()));
    }
    shown->setTrackingFrameIndex(n);
    std::vector<std::shared_ptr<const XREvent>> events;
    for (XREvent& event : m_eventProvider->eventsForFrameAtTime(shown->timestamp()))
        events.push_back(std::make_shared<const XREvent>(std::move(event)));
    shown->setEvents(std::move(events));
    if (m_cameraSource)
        shown->setCameraFrame(m_cameraSource->frameAtTime(shown->timestamp()));
    shown->startDecompression();
    addFrames({shown});
    *outFrame = shown;
    *wasNewlyAdded = true;
    // The frame read last when the file ended before `c`.
    *outIndex = shown->frameIndex();
    return true;
}

std::uint64_t PLBufferedFrameReader::keyframeIndexAtOrBeforeFrameIndex(std::uint64_t index) const
{
    const XRFrameIndex* frameIndex = m_reader->frameIndex();
    return frameIndex ? frameIndex->indexOfKeyframeBeforeFrameIndex(index) : 0;
}

bool PLBufferedFrameReader::addFramesForTime(double r, std::uint64_t n, std::uint64_t* outIndex,
                                             std::shared_ptr<PLRawPartialFrame>* outFrame, bool* wasNewlyAdded,
                                             platform::Error* error)
{
    std::uint64_t first = kNotFound, last = kNotFound;
    {
        std::lock_guard lock(m_listMutex);
        first = m_firstIndexInList;
        last = m_lastIndexInList;
    }
    outFrame->reset();
    *wasNewlyAdded = false;
    const XRFrameIndex* frameIndex = m_reader->frameIndex();
    MV_ASSERT(frameIndex);
    const std::uint64_t c = frameIndex->indexOfFrameNearestTime(r, last == kNotFound ? 0 : last, nullptr);
    const std::uint64_t k = keyframeIndexAtOrBeforeFrameIndex(c);
    std::uint64_t start = 0;
    if (last == kNotFound || last < k) {
        start = k;
        MV_ASSERT(start <= c);
    } else {
        start = std::min(last + 1, c);
    }
    if (last != kNotFound)
        MV_ASSERT(c >= last);

    if (last != kNotFound && c == last) {
        std::lock_guard lock(m_listMutex);
        for (auto it = m_list.rbegin(); it != m_list.rend(); ++it)
            if ((*it)->frameIndex() == c) {
                *outFrame = *it;
                break;
            }
        if (!*outFrame) {
            OSXCrashReporterInfoSet(QStringLiteral("Failed to find in existing frames. frameIndexForTimestamp: %1. {%2, %3}")
                                        .arg(c)
                                        .arg(m_firstIndexInList)
                                        .arg(m_lastIndexInList));
            MV_ASSERT(*outFrame != nullptr);
        }
        *outIndex = c;
        return true;
    }

    if (m_decodingQueue)
        return addFramesDecodingAhead(start, c, n, outIndex, outFrame, wasNewlyAdded, error);
    if (m_readerPosition != start) {
        m_reader->gotoFrameIndex(std::uint32_t(start));
        m_readerPosition = start;
    }
    std::vector<std::shared_ptr<PLRawPartialFrame>> batch;
    std::uint64_t stoppedAt = start;
    for (std::uint64_t index = start; index <= c; ++index) {
        auto frame = m_reader->readFrame();
        if (!frame) {
            m_readerPosition = kNotFound;
            stoppedAt = index;
            break;
        }
        ++m_framesRead;
        m_readerPosition = index + 1;
        stoppedAt = index + 1;
        frame->setTrackingFrameIndex(n);
        frame->setFrameIndex(index);
        if (index == c) {
            std::vector<std::shared_ptr<const XREvent>> events;
            for (XREvent& event : m_eventProvider->eventsForFrameAtTime(frame->timestamp()))
                events.push_back(std::make_shared<const XREvent>(std::move(event)));
            frame->setEvents(std::move(events));
            if (m_cameraSource)
                frame->setCameraFrame(m_cameraSource->frameAtTime(frame->timestamp()));
        }
        batch.push_back(frame);
        *outFrame = frame;
        *wasNewlyAdded = true;
    }

    if (batch.empty()) {
        return platform::fail(error, readingEndedUnexpectedly(start, c, stoppedAt, m_reader->numberOfFrames()));
    }
    if (batch.size() > 1 && m_reader->framesUseDirtyRects()) {
        // Newest to oldest: a frame keeps only what the frames after it leave visible.
        std::vector<std::shared_ptr<PLRawPartialFrame>> kept{batch.back()};
        QList<QRectF> covered;
        if (auto newest = std::dynamic_pointer_cast<PLRawPartialDirtyRectFrame>(batch.back()))
            for (const QRectF& rect : newest->compressedDirtyRects())
                covered.append(rect);
        for (auto it = batch.rbegin() + 1; it != batch.rend(); ++it) {
            auto frame = std::dynamic_pointer_cast<PLRawPartialDirtyRectFrame>(*it);
            if (!frame)
                continue;
            QList<QRectF> own;
            for (const QRectF& rect : frame->compressedDirtyRects())
                own.append(rect);
            const QList<QRectF> needed = PLGetSubRectsOfRectListWhichDoNotIntersectRectsFromList(own, covered);
            if (needed.isEmpty())
                continue;
            frame->setNeededRectsForOverlay(std::vector<QRectF>(needed.begin(), needed.end()));
            kept.insert(kept.begin(), frame);
            covered.append(needed);
        }
        batch = std::move(kept);
    }
    if (!m_reader->framesUseDirtyRects()) {
        // Whole frames: only the one to show is listed and converted; those before it since the last one shown
        // (an export whose grid is coarser than the recording's) only move the decoder on.
        for (std::size_t i = 0; i + 1 < batch.size(); ++i) {
            auto sampleFrame = std::dynamic_pointer_cast<PLRawPartialSampleFrame>(batch[i]);
            if (!sampleFrame)
                continue;
            sampleFrame->decompressWithoutImage();
            batch[i].reset();
        }
        std::erase(batch, nullptr);
    }
    for (const auto& frame : batch)
        frame->startDecompression();
    addFrames(batch);
    *outIndex = c;
    if (!*outFrame) {
        OSXCrashReporterInfoSet(QStringLiteral("frameIndexForTimestamp: %1").arg(c));
        MV_ASSERT(*outFrame != nullptr);
    }
    return true;
}

void PLBufferedFrameReader::addFrames(const std::vector<std::shared_ptr<PLRawPartialFrame>>& frames)
{
    std::lock_guard lock(m_listMutex);
    for (const auto& frame : frames) {
        if (m_list.empty())
            m_firstIndexInList = frame->frameIndex();
        m_lastIndexInList = frame->frameIndex();
        m_list.push_back(frame);
    }
}

std::vector<std::shared_ptr<PLRawPartialFrame>> PLBufferedFrameReader::framesInRange(std::uint64_t location,
                                                                                     std::uint64_t length)
{
    std::lock_guard lock(m_listMutex);
    std::vector<std::shared_ptr<PLRawPartialFrame>> frames;
    std::size_t lastPosition = 0;
    for (std::size_t position = 0; position < m_list.size(); ++position) {
        const std::uint64_t index = m_list[position]->frameIndex();
        if (index >= location + length)
            break;
        if (index >= location) {
            frames.push_back(m_list[position]);
            lastPosition = position;
        }
    }
    MV_ASSERT(frames.size() > 0);
    if (lastPosition > 0) {
        m_list.erase(m_list.begin(), m_list.begin() + std::ptrdiff_t(lastPosition));
        MV_ASSERT(m_list.size() > 0);
        m_firstIndexInList = m_list.front()->frameIndex();
    }
    return frames;
}

std::vector<std::uint64_t> PLBufferedFrameReader::listedIndexes() const
{
    std::lock_guard lock(m_listMutex);
    std::vector<std::uint64_t> indexes;
    for (const auto& frame : m_list)
        indexes.push_back(frame->frameIndex());
    return indexes;
}
