#pragma once

#include "platform/MediaTime.h"

#include <cstddef>
#include <memory>
#include <typeinfo>

namespace platform {

// One timed media sample: presentation time, duration, size in bytes and the producer's payload (video frame,
// audio samples, encoded packet). Immutable once made, shared by reference count between the producer, the
// queues it passes through and the consumer, so any thread may read it.
//
// The payload is typed but opaque to everything in between: payload<T>() answers it only to a reader that asks
// for the type it was made with, and null otherwise.
class SampleBuffer
{
public:
    SampleBuffer(MediaTime presentationTimeStamp, MediaTime duration, std::size_t totalSampleSizeBytes);

    template <typename T>
    SampleBuffer(MediaTime presentationTimeStamp, MediaTime duration, std::size_t totalSampleSizeBytes,
                 std::shared_ptr<T> payload)
        : SampleBuffer(presentationTimeStamp, duration, totalSampleSizeBytes)
    {
        if (payload) {
            m_payload = std::move(payload);
            m_payloadType = &typeid(T);
        }
    }

    template <typename... Args>
    static std::shared_ptr<SampleBuffer> create(Args&&... args)
    {
        return std::make_shared<SampleBuffer>(std::forward<Args>(args)...);
    }

    MediaTime presentationTimeStamp() const { return m_presentationTimeStamp; }
    MediaTime duration() const { return m_duration; }
    std::size_t totalSampleSize() const { return m_totalSampleSizeBytes; }

    bool hasPayload() const { return m_payload != nullptr; }
    template <typename T>
    std::shared_ptr<T> payload() const
    {
        if (!payloadIs(typeid(T)))
            return nullptr;
        return std::static_pointer_cast<T>(m_payload);
    }

private:
    bool payloadIs(const std::type_info& type) const;

    MediaTime m_presentationTimeStamp;
    MediaTime m_duration;
    std::size_t m_totalSampleSizeBytes = 0;
    std::shared_ptr<void> m_payload;
    const std::type_info* m_payloadType = nullptr;
};

}  // namespace platform
