#pragma once

#include "app/store/pools/PLBufferPool.h"
#include "app/store/video/PLFrameReader.h"
#include "app/store/video/PLRawPartialDirtyRectFrame.h"
#include "app/store/codec/XRTJDecompressor.h"
#include "platform/PixelBufferPool.h"

// The compositing reader of version-3 files (JPEG dirty rectangles). Each record becomes a
// PLRawPartialDirtyRectFrame holding its rectangles' data in pooled memory; the frame decodes them into a buffer
// from the reader's destination pool.
class PLFrameReaderV3 final : public PLFrameReader
{
public:
    static constexpr double kDirtyRectBufferMaximumAgeSeconds = 5.0;
    static constexpr double kDestinationBufferMaximumAgeSeconds = 0.2;

    // initWithFilePath:colorProfileData:error: the destination buffers are tagged with the profile's colour
    // space (none for missing or unusable data).
    static std::unique_ptr<PLFrameReaderV3> create(const QString& filePath, const QByteArray& colorProfileData,
                                                   platform::Error* error);
    ~PLFrameReaderV3() override;

    std::shared_ptr<PLRawPartialFrame> readFrame() override;
    // The same, typed.
    std::shared_ptr<PLRawPartialDirtyRectFrame> readDirtyRectFrame();
    bool framesUseDirtyRects() const override { return true; }

    // BGRA buffers of the dimensions, tagged with the colour space; null with a "com.apple.CoreVideo" error.
    static std::shared_ptr<platform::PixelBufferPool> createBufferPool(XRVideoDimensions dimensions,
                                                                       std::shared_ptr<const platform::ColorSpace> colorSpace,
                                                                       platform::Error* error);
    const std::shared_ptr<platform::PixelBufferPool>& destinationFramesPool() const { return m_destinationFramesPool; }

private:
    static constexpr std::size_t kRecordHeaderSize = 28;
    static constexpr std::size_t kEntryHeaderSize = 13;

    PLFrameReaderV3() = default;
    bool openForReading(platform::Error* error) override;
    const char* readerName() const override { return "PLFrameReaderV3"; }

    std::shared_ptr<XRTJDecompressor> m_frameDecompressor;
    std::shared_ptr<PLBufferPool> m_dirtyRectBufferPool;
    std::shared_ptr<platform::PixelBufferPool> m_destinationFramesPool;
    bool m_loggedOutsideRect = false;
};
