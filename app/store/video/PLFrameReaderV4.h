#pragma once

#include "app/store/pools/PLBufferPool.h"
#include "app/store/video/PLFrameReader.h"
#include "app/store/video/PLRawPartialSampleFrame.h"
#include "app/store/video/XRFrameRecordReaderV4.h"
#include "app/store/codec/XRVTFormatDescription.h"
#include "app/store/codec/XRVTFrameDecompressor.h"

// The compositing reader of version-4 files (one compressed sample a record). Each record becomes a
// PLRawPartialSampleFrame holding its sample in pooled memory, not decoded; a record stored without an image
// gives a frame without sample.
class PLFrameReaderV4 final : public PLFrameReader
{
public:
    static constexpr std::int32_t kTimescale = XRFrameRecordReaderV4::kTimescale;
    static constexpr double kSampleMemoryMaximumAgeSeconds = 5.0;

    // initWithFilePath:colorProfileData:error: (the colour profile plays no part in version 4).
    static std::unique_ptr<PLFrameReaderV4> create(const QString& filePath, platform::Error* error);
    ~PLFrameReaderV4() override;

    std::shared_ptr<PLRawPartialFrame> readFrame() override;
    std::shared_ptr<PLRawPartialSampleFrame> readSampleFrame();
    bool framesUseDirtyRects() const override { return false; }
    std::uint32_t videoCodec() const { return m_videoCodec; }

private:
    PLFrameReaderV4() = default;
    bool openForReading(platform::Error* error) override;
    const char* readerName() const override { return "PLFrameReaderV4"; }

    std::uint32_t m_videoCodec = 0;
    std::shared_ptr<XRVTFrameDecompressor> m_frameDecompressor;
    std::shared_ptr<PLBufferPool> m_sampleMemoryPool;
    XRFrameRecordReaderV4 m_recordReader;
};
