#include "platform/SampleBuffer.h"

namespace platform {

SampleBuffer::SampleBuffer(MediaTime presentationTimeStamp, MediaTime duration, std::size_t totalSampleSizeBytes)
    : m_presentationTimeStamp(presentationTimeStamp), m_duration(duration), m_totalSampleSizeBytes(totalSampleSizeBytes)
{
}

bool SampleBuffer::payloadIs(const std::type_info& type) const
{
    return m_payloadType && *m_payloadType == type;
}

}  // namespace platform
