#pragma once

#include "app/compositing/compositor/XRCompositedFrame.h"
#include "platform/MediaTime.h"
#include "platform/SampleBuffer.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

// One compressed frame on its way to the consumer: the encoder's status for it (0, or a failure that ends the
// export), the composited frame it came from, the compressed sample (absent with a failure) and the
// presentation time it was given. Written by the encoder before it is queued, read by the consumer after.
class PLFrameEncoderEncodedEntry
{
public:
    PLFrameEncoderEncodedEntry() = default;
    PLFrameEncoderEncodedEntry(std::int32_t status, std::shared_ptr<XRCompositedFrame> frame,
                               std::shared_ptr<platform::SampleBuffer> sampleBuffer, platform::MediaTime frameTime)
        : m_status(status), m_frame(std::move(frame)), m_sampleBuffer(std::move(sampleBuffer)), m_frameTime(frameTime)
    {
    }

    std::int32_t status() const { return m_status; }
    void setStatus(std::int32_t status) { m_status = status; }
    const std::shared_ptr<XRCompositedFrame>& frame() const { return m_frame; }
    void setFrame(std::shared_ptr<XRCompositedFrame> frame) { m_frame = std::move(frame); }
    const std::shared_ptr<platform::SampleBuffer>& sampleBuffer() const { return m_sampleBuffer; }
    void setSampleBuffer(std::shared_ptr<platform::SampleBuffer> buffer) { m_sampleBuffer = std::move(buffer); }
    platform::MediaTime frameTime() const { return m_frameTime; }
    void setFrameTime(platform::MediaTime time) { m_frameTime = time; }

private:
    std::int32_t m_status = 0;
    std::shared_ptr<XRCompositedFrame> m_frame;
    std::shared_ptr<platform::SampleBuffer> m_sampleBuffer;
    platform::MediaTime m_frameTime;
};

using PLFrameEncoderEncodedEntryRef = std::shared_ptr<PLFrameEncoderEncodedEntry>;

// A blocking first-in first-out queue of entries ended by a null entry (the end marker). Any number of threads
// may append; one consumer pops. The queue itself is unbounded: producers hold back on numberOfEntries() (the
// serial encoder keeps it under 20), and waitUntilFewerThan() lets them sleep until the consumer catches up.
class PLFrameEncoderFrameQueue
{
public:
    explicit PLFrameEncoderFrameQueue(QString name = {});

    // An entry, or null for the end. Entries appended after the end are kept but never popped.
    void appendEntry(PLFrameEncoderEncodedEntryRef entry);
    // Waits as long as it takes (logging every 5 s while it waits); the next entry, or null at the end. After
    // the end every call answers null at once.
    PLFrameEncoderEncodedEntryRef popFrame();
    // Waits at most `timeoutMs`: false when nothing came, else true with the entry (null at the end).
    bool popFrame(PLFrameEncoderEncodedEntryRef* entry, int timeoutMs);

    // Entries waiting (the end marker not counted).
    std::uint64_t numberOfEntries() const;
    bool didAppendEnd() const;
    // Waits up to `timeoutMs` until fewer than `count` entries wait; true when they do.
    bool waitUntilFewerThan(std::uint64_t count, int timeoutMs) const;

    QString name() const;
    void setName(const QString& name);

private:
    mutable std::mutex m_mutex;  // guards everything below
    mutable std::condition_variable m_appended;
    mutable std::condition_variable m_popped;
    std::deque<PLFrameEncoderEncodedEntryRef> m_entries;  // a null element is the end marker
    bool m_didAppendEnd = false;
    bool m_poppedEnd = false;
    std::uint64_t m_numberOfEntries = 0;
    QString m_name;
};
