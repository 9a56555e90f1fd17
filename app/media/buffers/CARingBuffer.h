#pragma once

// Multichannel audio frames addressed by sample time, between one writer thread (a real-time capture thread)
// and one reader thread, with no lock between them. Time bounds are [start, end); the writer publishes them
// through a queue of 32 entries, each stamped with its update counter, so a reader that is overtaken up to 31
// times still finds a consistent entry.
//
// store() and setStartTime() belong to the writer thread, fetch() to the reader thread; the bounds may be read
// from either. Storing neither allocates nor locks.

#include "app/media/buffers/AudioBufferList.h"

#include <atomic>
#include <cstdint>

class CARingBuffer
{
public:
    enum Error : int { kNoError = 0, kTooMuch = 1, kCPUOverload = 2 };

    // Capacity in frames, raised to the next power of two (at least 1).
    CARingBuffer(int channels, std::uint32_t bytesPerFrame, std::uint32_t capacityFrames);
    ~CARingBuffer();
    CARingBuffer(const CARingBuffer&) = delete;
    CARingBuffer& operator=(const CARingBuffer&) = delete;

    int channelCount() const { return mNumberChannels; }
    std::uint32_t capacityFrames() const { return mCapacityFrames; }

    // `list` holds one non-interleaved buffer per channel, in channel order.
    int store(const AudioBufferList* list, std::uint32_t framesCount, std::int64_t atTime);
    // Frames outside the bounds come back as silence; every buffer's byte size is set to what was filled.
    int fetch(AudioBufferList* list, std::uint32_t framesCount, std::int64_t atTime);

    int getStartTime(std::int64_t* startTime, std::int64_t* endTime) const;
    // The current entry, without the consistency check.
    std::int64_t startTime() const;
    std::int64_t endTime() const;
    void setStartTime(std::int64_t startTime, std::int64_t endTime);
    void reset() { setStartTime(0, 0); }
    int clipToAvailableTimeBounds(std::int64_t* startTime, std::int64_t* endTime) const;

private:
    struct TimeBounds
    {
        std::atomic<std::int64_t> mStartTime{0};
        std::atomic<std::int64_t> mEndTime{0};
        std::atomic<std::uint32_t> mUpdateCounter{0};
    };
    static constexpr std::uint32_t kTimeBoundsQueueSize = 32;
    static constexpr std::uint32_t kTimeBoundsQueueMask = kTimeBoundsQueueSize - 1;

    std::uint32_t frameOffset(std::int64_t time) const
    {
        return static_cast<std::uint32_t>(time & mCapacityFramesMask) * mBytesPerFrame;
    }
    void storeRange(const AudioBufferList* list, std::uint32_t sourceOffset, std::uint32_t destinationOffset,
                    std::uint32_t bytes);
    void zeroRange(std::uint32_t offset, std::uint32_t bytes);
    void fetchRange(AudioBufferList* list, std::uint32_t destinationOffset, std::uint32_t sourceOffset,
                    std::uint32_t bytes) const;

    unsigned char** mBuffers = nullptr;
    int mNumberChannels = 0;
    std::uint32_t mBytesPerFrame = 0;
    std::uint32_t mCapacityFrames = 0;
    std::uint32_t mCapacityFramesMask = 0;
    std::uint32_t mCapacityBytes = 0;
    TimeBounds mTimeBoundsQueue[kTimeBoundsQueueSize];
    std::atomic<std::uint32_t> mTimeBoundsQueuePtr{0};
};
