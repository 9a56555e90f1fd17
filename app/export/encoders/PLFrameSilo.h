#pragma once

#include "app/export/encoders/PLEncodedVideo.h"
#include "platform/DispatchQueue.h"
#include "platform/DispatchSource.h"
#include "platform/Error.h"
#include "platform/MediaTime.h"
#include "platform/SampleBuffer.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Compressed video samples parked in a file until their turn: the second half of a split export waits here
// while the first half is delivered. The file is created exclusively (mode 0600) in the temporary folder and
// unlinked at once, so it belongs to this object alone and nothing is left behind by a crash.
//
// Thread-safe: one thread appends, another enumerates; the buffer-available handler runs on the silo's own
// serial queue after appends and at the end of data.
class PLFrameSilo
{
public:
    struct TimeRange {
        platform::MediaTime start;
        platform::MediaTime duration;
        bool isValid() const { return start.isNumeric() && duration.isNumeric(); }
        platform::MediaTime end() const { return start + duration; }
    };

    // Null with an error in "com.apple.VideoToolbox" when the file cannot be made. `folder` empty: the
    // temporary folder.
    static std::unique_ptr<PLFrameSilo> create(const QString& folder, platform::Error* error);
    ~PLFrameSilo();

    // Samples carry a PLEncodedVideoPacket payload; false when the write failed (a full disk) or the payload
    // is not a video packet.
    bool appendSampleBuffer(const std::shared_ptr<platform::SampleBuffer>& sampleBuffer);
    void markEndOfData();
    bool isAtEndOfData() const;
    // The presentation times of the samples added so far: from the first to the last (not past it).
    TimeRange sampleBufferRange() const;
    // Null removes the handler. Setting one runs it once.
    void setBufferAvailableHandler(std::function<void()> handler);
    // Every sample whose presentation time lies in [start, end), in the order added; false when reading failed.
    bool enumerateSampleBuffersInRange(platform::MediaTime start, platform::MediaTime end,
                                       const std::function<void(std::shared_ptr<platform::SampleBuffer>)>& handler);
    // The sample presented at `time` (within one unit of its time scale), or null.
    std::shared_ptr<platform::SampleBuffer> sampleBufferForTime(platform::MediaTime time);

private:
    struct Record {
        std::int64_t offset;
        std::int32_t size;
        std::int64_t pts, dts, duration;
        std::int32_t flags;
        std::int32_t timescale;
    };
    PLFrameSilo() = default;
    std::shared_ptr<platform::SampleBuffer> read(const Record& record);

    int m_fd = -1;
    platform::DispatchQueue m_availableQueue;
    platform::DispatchSource m_availableSource;
    mutable std::mutex m_mutex;  // guards everything below
    std::vector<Record> m_records;
    std::int64_t m_end = 0;
    PLEncodedVideoFormatRef m_format;
    bool m_isAtEndOfData = false;
    TimeRange m_sampleBufferRange;
    std::function<void()> m_bufferAvailableHandler;
};
