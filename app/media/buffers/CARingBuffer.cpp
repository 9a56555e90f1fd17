#include "app/media/buffers/CARingBuffer.h"

#include "platform/Assert.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

CARingBuffer::CARingBuffer(int channels, std::uint32_t bytesPerFrame, std::uint32_t capacityFrames)
    : mNumberChannels(channels), mBytesPerFrame(bytesPerFrame)
{
    MV_ASSERT(channels > 0 && capacityFrames <= (1u << 31));
    mCapacityFrames = std::bit_ceil(std::max<std::uint32_t>(capacityFrames, 1));
    mCapacityFramesMask = mCapacityFrames - 1;
    mCapacityBytes = bytesPerFrame * mCapacityFrames;
    // One zeroed allocation: the pointer table, then the channel areas.
    const std::size_t tableBytes = sizeof(unsigned char*) * std::size_t(channels);
    void* p = std::calloc(1, tableBytes + std::size_t(channels) * mCapacityBytes);
    MV_ASSERT(p != nullptr);
    mBuffers = static_cast<unsigned char**>(p);
    unsigned char* areas = static_cast<unsigned char*>(p) + tableBytes;
    for (int i = 0; i < channels; ++i)
        mBuffers[i] = areas + std::size_t(i) * mCapacityBytes;
}

CARingBuffer::~CARingBuffer()
{
    std::free(mBuffers);
}

void CARingBuffer::setStartTime(std::int64_t startTime, std::int64_t endTime)
{
    const std::uint32_t current = mTimeBoundsQueuePtr.load(std::memory_order_relaxed);
    const std::uint32_t next = current + 1;
    TimeBounds& entry = mTimeBoundsQueue[next & kTimeBoundsQueueMask];
    entry.mStartTime.store(startTime, std::memory_order_relaxed);
    entry.mEndTime.store(endTime, std::memory_order_relaxed);
    entry.mUpdateCounter.store(next, std::memory_order_release);
    std::uint32_t expected = current;
    mTimeBoundsQueuePtr.compare_exchange_strong(expected, next, std::memory_order_acq_rel);
}

int CARingBuffer::getStartTime(std::int64_t* startTime, std::int64_t* endTime) const
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::uint32_t counter = mTimeBoundsQueuePtr.load(std::memory_order_acquire);
        const TimeBounds& entry = mTimeBoundsQueue[counter & kTimeBoundsQueueMask];
        const std::int64_t start = entry.mStartTime.load(std::memory_order_relaxed);
        const std::int64_t end = entry.mEndTime.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (entry.mUpdateCounter.load(std::memory_order_relaxed) == counter) {
            *startTime = start;
            *endTime = end;
            return kNoError;
        }
    }
    return kCPUOverload;
}

std::int64_t CARingBuffer::startTime() const
{
    const std::uint32_t counter = mTimeBoundsQueuePtr.load(std::memory_order_acquire);
    return mTimeBoundsQueue[counter & kTimeBoundsQueueMask].mStartTime.load(std::memory_order_relaxed);
}

std::int64_t CARingBuffer::endTime() const
{
    const std::uint32_t counter = mTimeBoundsQueuePtr.load(std::memory_order_acquire);
    return mTimeBoundsQueue[counter & kTimeBoundsQueueMask].mEndTime.load(std::memory_order_relaxed);
}

int CARingBuffer::clipToAvailableTimeBounds(std::int64_t* startTime, std::int64_t* endTime) const
{
    std::int64_t start = 0, end = 0;
    if (const int error = getStartTime(&start, &end))
        return error;
    if (*startTime > end || *endTime < start) {
        *endTime = *startTime;
        return kNoError;
    }
    *startTime = std::max(*startTime, start);
    *endTime = std::min(*endTime, end);
    *endTime = std::max(*endTime, *startTime);
    return kNoError;
}

void CARingBuffer::zeroRange(std::uint32_t offset, std::uint32_t bytes)
{
    for (int i = 0; i < mNumberChannels; ++i)
        std::memset(mBuffers[i] + offset, 0, bytes);
}

void CARingBuffer::storeRange(const AudioBufferList* list, std::uint32_t sourceOffset, std::uint32_t destinationOffset,
                              std::uint32_t bytes)
{
    const int channels = std::min<int>(mNumberChannels, static_cast<int>(list->mNumberBuffers));
    for (int i = 0; i < channels; ++i) {
        const AudioBuffer& buffer = list->mBuffers[i];
        if (!buffer.mData || sourceOffset >= buffer.mDataByteSize)
            continue;
        const std::uint32_t n = std::min(bytes, buffer.mDataByteSize - sourceOffset);
        std::memcpy(mBuffers[i] + destinationOffset, static_cast<const unsigned char*>(buffer.mData) + sourceOffset, n);
    }
}

int CARingBuffer::store(const AudioBufferList* list, std::uint32_t framesCount, std::int64_t atTime)
{
    if (framesCount == 0)
        return kNoError;
    if (framesCount > mCapacityFrames)
        return kTooMuch;

    const std::int64_t endWrite = atTime + framesCount;
    std::int64_t start = startTime();
    const std::int64_t end = endTime();
    if (atTime < end) {
        // The writer went backwards: what is held no longer lines up with the new times.
        setStartTime(atTime, atTime);
        start = atTime;
    } else if (endWrite - start > mCapacityFrames) {
        start = endWrite - mCapacityFrames;
        setStartTime(start, std::max(start, end));
    }

    const std::int64_t currentEnd = endTime();
    if (currentEnd < atTime) {
        // Silence for the frames that never came, so a gap reads back as zeros, not as old audio.
        const std::uint32_t from = frameOffset(currentEnd);
        const std::uint32_t to = frameOffset(atTime);
        if (from < to) {
            zeroRange(from, to - from);
        } else {
            zeroRange(from, mCapacityBytes - from);
            zeroRange(0, to);
        }
    }

    const std::uint32_t offset0 = frameOffset(atTime);
    const std::uint32_t offset1 = frameOffset(endWrite);
    const std::uint32_t bytes = framesCount * mBytesPerFrame;
    if (offset0 < offset1) {
        storeRange(list, 0, offset0, bytes);
    } else {
        const std::uint32_t first = mCapacityBytes - offset0;
        storeRange(list, 0, offset0, first);
        storeRange(list, first, 0, offset1);
    }
    setStartTime(start, endWrite);
    return kNoError;
}

void CARingBuffer::fetchRange(AudioBufferList* list, std::uint32_t destinationOffset, std::uint32_t sourceOffset,
                              std::uint32_t bytes) const
{
    const int channels = std::min<int>(mNumberChannels, static_cast<int>(list->mNumberBuffers));
    for (int i = 0; i < channels; ++i) {
        AudioBuffer& buffer = list->mBuffers[i];
        if (!buffer.mData || destinationOffset >= buffer.mDataByteSize)
            continue;
        const std::uint32_t n = std::min(bytes, buffer.mDataByteSize - destinationOffset);
        std::memcpy(static_cast<unsigned char*>(buffer.mData) + destinationOffset, mBuffers[i] + sourceOffset, n);
    }
}

namespace {

void zeroList(AudioBufferList* list, std::uint32_t offset, std::uint32_t bytes)
{
    for (std::uint32_t i = 0; i < list->mNumberBuffers; ++i) {
        AudioBuffer& buffer = list->mBuffers[i];
        if (!buffer.mData || offset >= buffer.mDataByteSize)
            continue;
        std::memset(static_cast<unsigned char*>(buffer.mData) + offset, 0,
                    std::min(bytes, buffer.mDataByteSize - offset));
    }
}

}  // namespace

int CARingBuffer::fetch(AudioBufferList* list, std::uint32_t framesCount, std::int64_t atTime)
{
    if (framesCount == 0)
        return kNoError;
    atTime = std::max<std::int64_t>(atTime, 0);
    const std::int64_t requestStart = atTime;
    const std::int64_t requestEnd = atTime + framesCount;
    std::int64_t start = requestStart, end = requestEnd;
    if (const int error = clipToAvailableTimeBounds(&start, &end))
        return error;

    const std::uint32_t requestedBytes = framesCount * mBytesPerFrame;
    if (start == end) {
        zeroList(list, 0, requestedBytes);
        for (std::uint32_t i = 0; i < list->mNumberBuffers; ++i)
            list->mBuffers[i].mDataByteSize = requestedBytes;
        return kNoError;
    }

    const std::uint32_t frontBytes = static_cast<std::uint32_t>(start - requestStart) * mBytesPerFrame;
    zeroList(list, 0, frontBytes);
    const std::uint32_t bytes = static_cast<std::uint32_t>(end - start) * mBytesPerFrame;
    const std::uint32_t offset0 = frameOffset(start);
    const std::uint32_t offset1 = frameOffset(end);
    if (offset0 < offset1) {
        fetchRange(list, frontBytes, offset0, bytes);
    } else {
        const std::uint32_t first = mCapacityBytes - offset0;
        fetchRange(list, frontBytes, offset0, first);
        fetchRange(list, frontBytes + first, 0, offset1);
    }
    const std::uint32_t backBytes = static_cast<std::uint32_t>(requestEnd - end) * mBytesPerFrame;
    zeroList(list, frontBytes + bytes, backBytes);
    // The size counts the silence in front and the frames held, so a reader advancing by it stays on the timeline;
    // the silence after the held frames is not counted: those frames may still arrive.
    for (std::uint32_t i = 0; i < list->mNumberBuffers; ++i)
        list->mBuffers[i].mDataByteSize = std::min(list->mBuffers[i].mDataByteSize, frontBytes + bytes);
    return kNoError;
}
