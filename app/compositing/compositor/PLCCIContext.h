#pragma once

#include "app/pixels/XRColorSpaces.h"
#include "platform/Error.h"
#include "platform/PixelBuffer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct SwsContext;

// A finished picture in memory, 32-bit B G R A bytes, top row first, already in the output colour space: what
// the compositor hands the render context.
struct XRImageRegion {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t rowBytes = 0;
};

// The abstract render context.
class PLCContext
{
public:
    virtual ~PLCContext() = default;
    virtual unsigned destinationWidth() const { return 0; }
    virtual unsigned destinationHeight() const { return 0; }
};

// Writes finished pictures into pixel buffers of the output format, on the processor: 'BGRA' as it is,
// 'ARGB' byte-swapped, '420v' as BT.709 Y'CbCr in video range (luma 16-235, chroma 16-240) through libswscale.
// Rows stay upright in every format. Thread-safe: up to four compositing threads render through one context;
// each conversion takes a scaler context of its own from a small free list.
class PLCCIContext : public PLCContext
{
public:
    static constexpr qint64 kErrorCannotCreateContext = -1501;

    // Null with -1501 for an output format the context cannot write. On success *error is cleared.
    static std::unique_ptr<PLCCIContext> create(XRColorSpaceRef outputColorSpace,
                                                platform::PixelFormat pixelFormat, platform::Error* error);
    ~PLCCIContext() override;

    using Completion = std::function<void(const platform::PixelBufferRef& buffer)>;
    // Fills `destination` (the picture's size; a broken invariant otherwise) and then calls the block once, on
    // the calling thread, with the same buffer. The picture may already be the destination's own memory.
    void render(const XRImageRegion& image, const platform::PixelBufferRef& destination,
                const Completion& completion, std::uint32_t frameNumber);
    void render(const XRImageRegion& image, const platform::PixelBufferRef& destination);

    // There is no graphics device here; the flattener and callers that ask get null.
    void* metalDevice() const { return nullptr; }
    void* metalCommandQueue() const { return nullptr; }
    const XRColorSpaceRef& outputColorSpace() const { return m_outputSpace; }
    platform::PixelFormat outputPixelFormat() const { return m_outputPixelFormat; }

    static bool canRenderPixelFormat(platform::PixelFormat format);

private:
    PLCCIContext() = default;
    void renderToVideoRange(const XRImageRegion& image, platform::PixelBuffer& destination);
    SwsContext* takeScaler(int width, int height);
    void returnScaler(SwsContext* context);

    XRColorSpaceRef m_outputSpace;
    platform::PixelFormat m_outputPixelFormat = platform::PixelFormat::BGRA32;
    std::mutex m_scalerMutex;  // guards m_freeScalers
    std::vector<SwsContext*> m_freeScalers;
};
