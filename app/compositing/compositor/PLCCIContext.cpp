#include "app/compositing/compositor/PLCCIContext.h"

#include "platform/Assert.h"
#include "platform/Bundle.h"

#include <QCoreApplication>

#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>

bool PLCCIContext::canRenderPixelFormat(platform::PixelFormat format)
{
    return format == platform::PixelFormat::BGRA32 || format == platform::PixelFormat::ARGB32 ||
           format == platform::PixelFormat::NV12VideoRange;
}

std::unique_ptr<PLCCIContext> PLCCIContext::create(XRColorSpaceRef outputColorSpace,
                                                   platform::PixelFormat pixelFormat, platform::Error* error)
{
    if (!canRenderPixelFormat(pixelFormat)) {
        platform::fail(error,
                       platform::Error(platform::kApplicationErrorDomain, kErrorCannotCreateContext,
                                       {{platform::NSLocalizedDescriptionKey,
                                         QCoreApplication::translate("PLCCIContext", "Cannot create a PLCCIContext.")},
                                        {platform::NSLocalizedFailureReasonErrorKey,
                                         QCoreApplication::translate("PLCCIContext",
                                                                     "The frame compositor cannot render into pixel "
                                                                     "buffers of this format.")}}));
        return nullptr;
    }
    std::unique_ptr<PLCCIContext> context(new PLCCIContext);
    context->m_outputSpace = std::move(outputColorSpace);
    context->m_outputPixelFormat = pixelFormat;
    if (error)
        *error = platform::Error();
    return context;
}

PLCCIContext::~PLCCIContext()
{
    for (SwsContext* context : m_freeScalers)
        sws_freeContext(context);
}

void PLCCIContext::render(const XRImageRegion& image, const platform::PixelBufferRef& destination,
                          const Completion& completion, std::uint32_t /*frameNumber*/)
{
    render(image, destination);
    if (completion)
        completion(destination);
}

void PLCCIContext::render(const XRImageRegion& image, const platform::PixelBufferRef& destination)
{
    MV_ASSERT(destination);
    MV_ASSERT(image.width == destination->width() && image.height == destination->height());
    destination->lockBaseAddress(0);
    switch (destination->pixelFormat()) {
    case platform::PixelFormat::BGRA32:
        if (image.data != destination->baseAddress())
            libyuv::CopyPlane(image.data, int(image.rowBytes), destination->baseAddress(),
                              int(destination->bytesPerRow()), image.width * 4, image.height);
        break;
    case platform::PixelFormat::ARGB32:
        // B G R A to A R G B is a reversal of each pixel's four bytes.
        libyuv::ARGBToBGRA(image.data, int(image.rowBytes), destination->baseAddress(),
                           int(destination->bytesPerRow()), image.width, image.height);
        break;
    case platform::PixelFormat::NV12VideoRange:
        renderToVideoRange(image, *destination);
        break;
    default:
        MV_ASSERT(!"a render context renders into BGRA, ARGB and 420v buffers only");
    }
    destination->unlockBaseAddress(0);
}

SwsContext* PLCCIContext::takeScaler(int width, int height)
{
    SwsContext* context = nullptr;
    {
        std::lock_guard lock(m_scalerMutex);
        if (!m_freeScalers.empty()) {
            context = m_freeScalers.back();
            m_freeScalers.pop_back();
        }
    }
    SwsContext* cached = sws_getCachedContext(context, width, height, AV_PIX_FMT_BGRA, width, height,
                                              AV_PIX_FMT_NV12, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr,
                                              nullptr, nullptr);
    if (cached != context || context == nullptr) {
        // A new context: full-range RGB in, BT.709 studio range out.
        sws_setColorspaceDetails(cached, sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709),
                                 0, 0, 1 << 16, 1 << 16);
    }
    return cached;
}

void PLCCIContext::returnScaler(SwsContext* context)
{
    std::lock_guard lock(m_scalerMutex);
    m_freeScalers.push_back(context);
}

void PLCCIContext::renderToVideoRange(const XRImageRegion& image, platform::PixelBuffer& destination)
{
    SwsContext* scaler = takeScaler(image.width, image.height);
    MV_ASSERT(scaler);
    const std::uint8_t* source[4] = {image.data, nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {int(image.rowBytes), 0, 0, 0};
    std::uint8_t* planes[4] = {destination.baseAddress(0), destination.baseAddress(1), nullptr, nullptr};
    const int strides[4] = {int(destination.bytesPerRow(0)), int(destination.bytesPerRow(1)), 0, 0};
    sws_scale(scaler, source, sourceStrides, 0, image.height, planes, strides);
    returnScaler(scaler);
}
