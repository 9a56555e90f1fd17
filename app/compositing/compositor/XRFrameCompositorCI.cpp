#include "app/compositing/compositor/XRFrameCompositorCI.h"

#include "app/compositing/visualizers/XRCanvas.h"
#include "app/pixels/XRPixelBufferUtilities.h"
#include "platform/Assert.h"
#include "platform/Exception.h"
#include "platform/Log.h"

#include <QCoreApplication>

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const QString kCoreVideoDomain = QStringLiteral("com.apple.CoreVideo");

QString fourCharacterCode(std::uint32_t code)
{
    if (code == 32)
        return QStringLiteral("ARGB");
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += QChar(char((code >> shift) & 0xFF));
    return text;
}

void fillBlack(std::uint8_t* data, std::size_t rowBytes, int width, int height)
{
    for (int row = 0; row < height; ++row) {
        auto* pixel = reinterpret_cast<std::uint32_t*>(data + std::size_t(row) * rowBytes);
        std::fill(pixel, pixel + width, 0xFF000000u);  // B G R A = 0 0 0 255
    }
}

}  // namespace

double XRFrameCompositorCI::effectiveGamma(double gamma)
{
    return std::isnan(gamma) || gamma <= 0.0 ? 1.0 : gamma;
}

XRColorSpaceRef XRFrameCompositorCI::outputSpaceFor(const XRFrameCompositorOptions& options)
{
    const QByteArray data = options.outputColorProfileData();
    if (data.isEmpty())
        throw platform::Exception(platform::NSInternalInconsistencyException,
                                  QStringLiteral("XRFrameCompositor outputColorProfileData is missing."));
    if (auto space = XRCreateColorSpaceWithICCProfile(data))
        return space;
    // An unreadable output profile leaves the output untagged, in device RGB.
    return platform::ColorSpace::deviceRGB();
}

XRColorSpaceRef XRFrameCompositorCI::inputSpaceFor(const XRFrameCompositorOptions& options,
                                                   const XRColorSpaceRef& output)
{
    const QByteArray data = options.inputColorProfileData();
    if (data.isEmpty())
        return output;
    auto space = XRCreateColorSpaceWithICCProfile(data);
    return space ? space : output;
}

XRFrameCompositorCI::XRFrameCompositorCI(XRVideoDimensions inputSize, XRVideoDimensions outputSize,
                                         const std::shared_ptr<XRFrameCompositorOptions>& options)
    : XRFrameCompositor(inputSize, outputSize, options)
{
}

std::shared_ptr<XRFrameCompositorCI> XRFrameCompositorCI::create(XRVideoDimensions inputSize,
                                                                 XRVideoDimensions outputSize,
                                                                 const std::shared_ptr<XRFrameCompositorOptions>& options,
                                                                 std::uint32_t preferredOutputPixelFormat,
                                                                 platform::Error* error)
{
    std::shared_ptr<XRFrameCompositorCI> compositor(new XRFrameCompositorCI(inputSize, outputSize, options));
    auto render = std::make_shared<RenderSetup>();
    render->outputSpace = outputSpaceFor(*options);
    render->inputSpace = inputSpaceFor(*options, render->outputSpace);

    auto format = platform::PixelFormat(preferredOutputPixelFormat ? preferredOutputPixelFormat
                                                                   : std::uint32_t(platform::PixelFormat::BGRA32));
    render->context = PLCCIContext::create(render->outputSpace, format, error);
    if (!render->context && format != platform::PixelFormat::BGRA32) {
        format = platform::PixelFormat::BGRA32;
        render->context = PLCCIContext::create(render->outputSpace, format, error);
    }
    if (!render->context)
        return nullptr;
    compositor->m_outputPixelFormat = format;
    MVLogString(5, QStringLiteral("CIContext rendering to pixel format: '%1'").arg(fourCharacterCode(std::uint32_t(format))));

    compositor->m_crop = options->crop();
    const auto& crop = compositor->m_crop;
    if (crop && crop->mode() != XRMovieCropModeNone) {
        compositor->m_needsCropping = true;
        compositor->m_workingCropRect = crop->cropRect();
        compositor->m_needsResizing = outputSize.width != crop->cropRect().width ||
                                      outputSize.height != crop->cropRect().height;
        compositor->m_cropMovement = options->cropMovement();
    } else {
        compositor->m_workingCropRect = XRCropRect{0, 0, inputSize.width, inputSize.height};
        compositor->m_needsResizing = outputSize != inputSize;
    }

    std::int32_t status = 0;
    platform::PixelBufferPool::Attributes attributes;
    attributes.width = outputSize.width;
    attributes.height = outputSize.height;
    attributes.pixelFormat = format;
    attributes.maximumBufferAgeSeconds = kBufferMaximumAgeSeconds;
    compositor->m_outputPool = platform::PixelBufferPool::create(attributes, &status);
    if (compositor->m_outputPool && compositor->m_workingCropRect.width > 0 && compositor->m_workingCropRect.height > 0) {
        attributes.width = compositor->m_workingCropRect.width;
        attributes.height = compositor->m_workingCropRect.height;
        attributes.pixelFormat = platform::PixelFormat::BGRA32;
        compositor->m_workingPool = platform::PixelBufferPool::create(attributes, &status);
        attributes.width = outputSize.width;
        attributes.height = outputSize.height;
        compositor->m_stagingPool = platform::PixelBufferPool::create(attributes, &status);
    }
    if (!compositor->m_outputPool || !compositor->m_workingPool || !compositor->m_stagingPool) {
        const platform::Error poolError(
            kCoreVideoDomain, status,
            {{platform::NSLocalizedDescriptionKey,
              QCoreApplication::translate("XRFrameCompositorCI", "The frame compositor could not create a pixel buffer pool.")},
             {platform::NSLocalizedFailureReasonErrorKey,
              QStringLiteral("XRFrameCompositorCI makeBufferPool CVPixelBufferPoolCreate failed with error %1").arg(status)},
             {QStringLiteral("attribs"),
              QVariantMap{{QStringLiteral("Width"), outputSize.width}, {QStringLiteral("Height"), outputSize.height},
                          {QStringLiteral("PixelFormatType"), quint32(format)}}}});
        MVLogString(1, poolError.description());
        platform::fail(error, poolError);
        return nullptr;
    }

    const double userGamma = options->userGammaValue();
    const double gamma = effectiveGamma(userGamma);
    if (gamma != userGamma)
        MVLogString(2, QStringLiteral("XRFrameCompositorCI ignores the gamma value %1 and uses 1.0.").arg(userGamma));
    render->shouldAdjustGamma = gamma != 1.0;
    render->gamma = float(gamma);
    if (render->shouldAdjustGamma)
        MVLogString(5, QStringLiteral("XRFrameCompositorCI using color converter for user gamma change."));
    render->matcher = XRColorMatcher::create(render->inputSpace, render->outputSpace, gamma);
    compositor->m_render = std::move(render);
    if (error)
        *error = platform::Error();
    return compositor;
}

std::shared_ptr<const XRFrameCompositorCI::RenderSetup> XRFrameCompositorCI::renderSetup() const
{
    std::lock_guard lock(m_renderMutex);
    return m_render;
}

bool XRFrameCompositorCI::shouldAdjustGamma() const
{
    return renderSetup()->shouldAdjustGamma;
}

float XRFrameCompositorCI::gammaAdjustment() const
{
    return renderSetup()->gamma;
}

XRColorSpaceRef XRFrameCompositorCI::outputColorSpace() const
{
    return renderSetup()->outputSpace;
}

XRColorSpaceRef XRFrameCompositorCI::inputColorSpace() const
{
    return renderSetup()->inputSpace;
}

XRCropRect XRFrameCompositorCI::cropRectForFrame(double timestamp) const
{
    if (!m_needsCropping)
        return m_workingCropRect;
    if (m_crop->mode() == XRMovieCropModeFixed)
        return m_crop->cropRect();
    MV_ASSERT(m_crop->mode() == XRMovieCropModeFollowCursor && m_cropMovement);
    return m_cropMovement->cropRectAtTime(timestamp);
}

QRectF XRFrameCompositorCI::scaledDestinationRect(int cropWidth, int cropHeight, int outputWidth, int outputHeight)
{
    const QRectF fit = XRResizePixelBuffer_Letterbox_Rect(unsigned(cropWidth), unsigned(cropHeight),
                                                          unsigned(outputWidth), unsigned(outputHeight));
    if (std::abs(fit.width() - outputWidth) < kStretchTolerancePixels &&
        std::abs(fit.height() - outputHeight) < kStretchTolerancePixels)
        return QRectF(0, 0, outputWidth, outputHeight);
    return fit;
}

platform::PixelBufferRef XRFrameCompositorCI::makeBuffer(const std::shared_ptr<platform::PixelBufferPool>& pool,
                                                         int width, int height, platform::PixelFormat format,
                                                         std::int32_t* status) const
{
    if (pool && pool->attributes().width == width && pool->attributes().height == height)
        return pool->createPixelBuffer(status);
    return platform::PixelBuffer::create(width, height, format, status);
}

std::shared_ptr<XRCompositedFrame> XRFrameCompositorCI::compositeFrame(const std::shared_ptr<XRUncompositedFrame>& frame,
                                                                      platform::Error* error)
{
    MV_ASSERT(frame && frame->pixelBuffer());
    const auto setup = this->setup();
    const auto render = renderSetup();
    if (!frame->keyboardState())
        prepareFrame(*frame);
    const auto keyboardState = frame->keyboardState();

    const platform::PixelBufferRef& source = frame->pixelBuffer();
    const XRCropRect crop = cropRectForFrame(frame->timestampInUserEventTime());
    const int cw = std::max(crop.width, 1);
    const int ch = std::max(crop.height, 1);
    const int ow = m_outputSize.width;
    const int oh = m_outputSize.height;
    const bool resizing = cw != ow || ch != oh;

    std::int32_t status = 0;
    platform::PixelBufferRef output = m_outputPool->createPixelBuffer(&status);
    if (!output) {
        MVLogString(1, QStringLiteral("XRFrameCompositorCI Could not allocate buffer from pool."));
        platform::fail(error, platform::Error(
                                  kCoreVideoDomain, status,
                                  {{platform::NSLocalizedDescriptionKey,
                                    QCoreApplication::translate("XRFrameCompositorCI", "A video frame could not be composited.")},
                                   {platform::NSLocalizedFailureReasonErrorKey,
                                    QCoreApplication::translate("XRFrameCompositorCI",
                                                                "Allocating a pixel buffer from the compositor pool failed.")},
                                   {QStringLiteral("pixelBufferPool"),
                                    QStringLiteral("<PixelBufferPool %1 x %2>").arg(ow).arg(oh)}}));
        return nullptr;
    }
    const bool directOutput = !resizing && m_outputPixelFormat == platform::PixelFormat::BGRA32;
    platform::PixelBufferRef working =
        directOutput ? output : makeBuffer(m_workingPool, cw, ch, platform::PixelFormat::BGRA32, &status);
    if (!working) {
        platform::fail(error, platform::Error(kCoreVideoDomain, status,
                                              {{platform::NSLocalizedDescriptionKey,
                                                QCoreApplication::translate("XRFrameCompositorCI",
                                                                            "A video frame could not be composited.")}}));
        return nullptr;
    }

    // The crop, top row first: the recorded picture counts its rows from the top, the crop from the bottom.
    const int sw = source->width();
    const int sh = source->height();
    const int left = std::clamp(crop.x, 0, sw);
    const int right = std::clamp(crop.x + cw, 0, sw);
    const int topRow = std::clamp(sh - (crop.y + ch), 0, sh);
    const int bottomRow = std::clamp(sh - crop.y, 0, sh);
    std::uint8_t* work = working->baseAddress();
    const std::size_t workRowBytes = working->bytesPerRow();
    if (left != crop.x || right != crop.x + cw || topRow != sh - (crop.y + ch) || bottomRow != sh - crop.y)
        fillBlack(work, workRowBytes, cw, ch);
    if (right > left && bottomRow > topRow) {
        source->lockBaseAddress(platform::kPixelBufferLockReadOnly);
        const std::uint8_t* from = source->baseAddress() + std::size_t(topRow) * source->bytesPerRow() +
                                   std::size_t(left) * 4;
        std::uint8_t* to = work + std::size_t(topRow - (sh - (crop.y + ch))) * workRowBytes +
                           std::size_t(left - crop.x) * 4;
        render->matcher->copy(from, source->bytesPerRow(), to, workRowBytes, right - left, bottomRow - topRow);
        source->unlockBaseAddress(platform::kPixelBufferLockReadOnly);
    }

    XRCanvas canvas(work, cw, ch, workRowBytes);
    setup->mouse->composite(canvas, crop, *frame);
    if (keyboardState)
        setup->keyboard->composite(canvas, crop, *frame, *keyboardState);
    setup->camera->composite(canvas, crop, *frame, *setup->emblem);
    if (setup->emblem->mustCompositeBeforeScaling())
        setup->emblem->composite(canvas, cw, ch, *frame);

    platform::PixelBufferRef target = working;
    if (resizing) {
        target = m_outputPixelFormat == platform::PixelFormat::BGRA32
                     ? output
                     : makeBuffer(m_stagingPool, ow, oh, platform::PixelFormat::BGRA32, &status);
        if (!target) {
            platform::fail(error, platform::Error(kCoreVideoDomain, status,
                                                  {{platform::NSLocalizedDescriptionKey,
                                                    QCoreApplication::translate("XRFrameCompositorCI",
                                                                                "A video frame could not be composited.")}}));
            return nullptr;
        }
        const QRectF destination = scaledDestinationRect(cw, ch, ow, oh);
        const QRect destinationTop = XRCanvas::flipped(destination, oh).toRect();
        if (destinationTop != QRect(0, 0, ow, oh))
            fillBlack(target->baseAddress(), target->bytesPerRow(), ow, oh);
        libyuv::ARGBScale(work, int(workRowBytes), cw, ch,
                          target->baseAddress() + std::size_t(destinationTop.y()) * target->bytesPerRow() +
                              std::size_t(destinationTop.x()) * 4,
                          int(target->bytesPerRow()), destinationTop.width(), destinationTop.height(),
                          libyuv::kFilterBilinear);
    }
    if (!setup->emblem->mustCompositeBeforeScaling() && setup->emblem->showsEmblem()) {
        std::lock_guard lock(m_afterScalingMutex);
        XRCanvas scaled(target->baseAddress(), ow, oh, target->bytesPerRow());
        setup->emblem->composite(scaled, ow, oh, *frame);
    }
    if (target != output)
        render->context->render(XRImageRegion{target->baseAddress(), ow, oh, target->bytesPerRow()}, output);
    output->setColorSpace(render->outputSpace);
    auto composited = std::make_shared<XRCompositedFrame>(output, frame->timestampInUserEventTime(),
                                                          frame->exportTime(), frame->duration(), frame->timeRange(),
                                                          frame->movieDuration());
    composited->setFrameNumber(frame->frameNumber());
    return composited;
}

bool XRFrameCompositorCI::changeOptions(const std::shared_ptr<XRFrameCompositorOptions>& options)
{
    const auto current = renderSetup();
    auto next = std::make_shared<RenderSetup>(*current);
    next->outputSpace = outputSpaceFor(*options);
    if (!CGColorSpacesEqual(next->outputSpace, current->outputSpace)) {
        platform::Error error;
        auto context = PLCCIContext::create(next->outputSpace, m_outputPixelFormat, &error);
        if (!context)
            return false;
        next->context = std::move(context);
    } else {
        next->outputSpace = current->outputSpace;
    }
    if (!XRFrameCompositor::changeOptions(options))
        return false;
    next->inputSpace = inputSpaceFor(*options, next->outputSpace);
    const double userGamma = options->userGammaValue();
    const double gamma = effectiveGamma(userGamma);
    if (gamma != userGamma)
        MVLogString(2, QStringLiteral("XRFrameCompositorCI ignores the gamma value %1 and uses 1.0.").arg(userGamma));
    next->shouldAdjustGamma = gamma != 1.0;
    next->gamma = float(gamma);
    if (next->shouldAdjustGamma)
        MVLogString(5, QStringLiteral("XRFrameCompositorCI using color converter for user gamma change."));
    next->matcher = XRColorMatcher::create(next->inputSpace, next->outputSpace, gamma);
    std::lock_guard lock(m_renderMutex);
    m_render = std::move(next);
    return true;
}
