#include "app/store/video/PLRawPartialFrame.h"

#include "foundation/MVCrashReporter.h"
#include "platform/Assert.h"
#include "platform/Log.h"

PLRawPartialFrame::PLRawPartialFrame(std::shared_ptr<platform::PixelBufferPool> pool)
    : m_pixelBufferPool(std::move(pool))
{
}

PLRawPartialFrame::~PLRawPartialFrame() = default;

platform::PixelBufferRef PLRawPartialFrame::makePixelBuffer(platform::Error* error)
{
    MV_ASSERT(m_pixelBufferPool != nullptr);
    std::int32_t status = platform::kPixelBufferSuccess;
    platform::PixelBufferRef buffer = m_pixelBufferPool->createPixelBuffer(&status);
    if (buffer)
        return buffer;
    const platform::Error failure(
        QStringLiteral("com.apple.CoreVideo"), status,
        {{platform::NSLocalizedDescriptionKey,
          QStringLiteral("The pixel buffer for PLRawPartialFrame could not be created.")},
         {platform::NSLocalizedFailureReasonErrorKey,
          QStringLiteral("CVPixelBufferPoolCreatePixelBuffer failed with error %1.").arg(status)}});
    MVLogString(kMVLogLevelError, failure.description());
    OSXCrashReporterInfoSet(failure.description());
    platform::fail(error, failure);
    return nullptr;
}

#define PL_FRAME_ACCESSORS(Type, getter, setter, field)                                                         \
    Type PLRawPartialFrame::getter() const                                                                     \
    {                                                                                                          \
        std::lock_guard lock(m_recordMutex);                                                                   \
        return field;                                                                                          \
    }                                                                                                          \
    void PLRawPartialFrame::setter(Type value)                                                                 \
    {                                                                                                          \
        std::lock_guard lock(m_recordMutex);                                                                   \
        field = std::move(value);                                                                              \
    }

PL_FRAME_ACCESSORS(std::uint64_t, frameIndex, setFrameIndex, m_frameIndex)
PL_FRAME_ACCESSORS(double, timestamp, setTimestamp, m_timestamp)
PL_FRAME_ACCESSORS(std::uint32_t, flags, setFlags, m_flags)
PL_FRAME_ACCESSORS(QRectF, globalCaptureRect, setGlobalCaptureRect, m_globalCaptureRect)
PL_FRAME_ACCESSORS(XRCursor, cursor, setCursor, m_cursor)
PL_FRAME_ACCESSORS(bool, cursorIsInBuffer, setCursorIsInBuffer, m_cursorIsInBuffer)

#undef PL_FRAME_ACCESSORS
