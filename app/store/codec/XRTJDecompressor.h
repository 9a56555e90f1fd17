#pragma once

#include "app/store/pools/MVThreadSafePool.h"
#include "app/store/codec/XRFrameDecompressor.h"
#include "platform/Error.h"

#include <memory>
#include <vector>

// Decodes the JPEG rectangles of version-3 video files with TurboJPEG. Up to eight rectangles decode at once,
// one per handle; a ninth caller waits for a handle to come back.
//
// Thread-safe: the readers decode the rectangles of one record in parallel, each into its own part of one
// pixel buffer.
class XRTJDecompressor final : public XRFrameDecompressor
{
public:
    static constexpr int kNumberOfHandles = 8;

    // initWithOptions:width:height:error: null with an error of the application's domain (code 0, "Video
    // decoding cannot continue.") when TurboJPEG cannot make a handle.
    static std::unique_ptr<XRTJDecompressor> create(const QVariantMap& options, std::uint32_t width,
                                                    std::uint32_t height, platform::Error* error);
    ~XRTJDecompressor() override;

    // `data` is the entry's data as stored: the JPEG length (u32), then the JPEG. An entry whose JPEG length
    // does not fit in `dataLength` − 4 is refused and logged; the destination is then left as it was. Other
    // problems (a damaged JPEG, a size other than width × height) are logged at level 1 and set as the crash
    // annotation, and the destination holds whatever TurboJPEG produced: it never writes outside width ×
    // height pixels at `bytesPerRow`. `format` must be 'ARGB' or 'BGRA' and `into` not null (broken invariants).
    int decompress(const std::uint8_t* data, std::uint64_t dataLength, int width, int height, std::uint8_t* into,
                   std::size_t bytesPerRow, platform::PixelFormat format) override;
    using XRFrameDecompressor::decompress;
    // tjBufSize at 4:4:4: the largest rectangle data the readers accept for a frame of that size.
    std::uint64_t maxCompressedLengthForWidth(int width, int height) const override;

private:
    struct Handle;
    XRTJDecompressor(const QVariantMap& options, std::uint32_t width, std::uint32_t height);

    std::vector<std::shared_ptr<Handle>> m_tjs;
    MVThreadSafePool<Handle> m_tjPool;
};
