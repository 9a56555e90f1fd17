#include "app/compositing/visualizers/XRCameraVisualizer.h"

#include "app/compositing/visualizers/XRDrawing.h"
#include "app/compositing/visualizers/XREmblemVisualizer.h"
#include "app/pixels/XRGeometry.h"

#include <QPainter>
#include <QPainterPath>

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>

namespace {

double roundHalfAway(double value)
{
    return std::round(value);
}

}  // namespace

XRCameraVisualizer::XRCameraVisualizer(const std::shared_ptr<XRCameraOptions>& options)
    : m_options(options ? options->copy() : std::make_shared<XRCameraOptions>())
{
}

bool XRCameraVisualizer::needsCompositing(const XRUncompositedFrame& frame) const
{
    return m_options->showsCamera() && frame.cameraFrame() != nullptr;
}

QRectF XRCameraVisualizer::frameForCamera(QSizeF camera, QSizeF destination, int position, double s, double p)
{
    const double cw = camera.width(), ch = camera.height();
    const double dw = destination.width(), dh = destination.height();
    if (cw <= 0 || ch <= 0)
        return QRectF();
    const double a = cw / ch;
    const double w0 = std::min(std::floor(0.1 * dw), 120.0);
    const double h0 = std::min(std::floor(0.1 * dh), 120.0 / a);
    const QSizeF smallest = h0 < roundHalfAway(w0 / a) ? QSizeF(roundHalfAway(a * h0), h0)
                                                       : QSizeF(w0, roundHalfAway(w0 / a));
    const double w1 = std::min(cw, std::floor(0.5 * dw));
    const double h1 = std::min(ch, std::floor(0.5 * dh));
    const QSizeF largest = h1 < roundHalfAway(w1 / a) ? QSizeF(roundHalfAway(a * h1), h1)
                                                      : QSizeF(w1, roundHalfAway(w1 / a));
    const QSizeF size(smallest.width() + s * (largest.width() - smallest.width()),
                      smallest.height() + s * (largest.height() - smallest.height()));
    const double padding = std::min(50.0, 0.05 * dw) * p;
    return XRRectPositionedInRect(position, padding, QRectF(QPointF(0, 0), size), QRectF(0, 0, dw, dh));
}

QRectF XRCameraVisualizer::imageRectForCameraSize(QSizeF cameraSize, const XRCropRect& crop) const
{
    return frameForCamera(cameraSize, QSizeF(crop.width, crop.height), m_options->position(), m_options->size(),
                          m_options->edgePadding());
}

double XRCameraVisualizer::cornerRadiusForSide(double side)
{
    return std::max(8.0, std::ceil(0.04 * side));
}

QRectF XRCameraVisualizer::premaskCropRect(int width, int height)
{
    const int side = std::min(width, height);
    return QRectF((width - side) / 2.0, (height - side) / 2.0, side, side);
}

void XRCameraVisualizer::generateCameraMask(int width, int height)
{
    m_hasGeneratedCameraMask = true;
    const quint64 shape = m_options->cropShape();
    if (shape == 0)
        return;
    const int side = std::min(width, height);
    QPainterPath path;
    if (shape == 1) {
        const double radius = cornerRadiusForSide(side);
        path.addRoundedRect(QRectF(0, 0, side, side), radius, radius);
    } else {
        path.addEllipse(QRectF(0, 0, side, side));
    }
    m_mask = XRMakeBitmap(side, side);
    QPainter painter(&m_mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, Qt::white);
    m_applyCameraCroppingMask = true;
    m_applyPremaskCropRect = true;
    m_premaskCropRect = premaskCropRect(width, height);
}

double XRCameraVisualizer::alphaForCameraAtTime(double t, double duration, const XREmblemVisualizer& emblem)
{
    const auto options = emblem.options();
    const double f = options->fadeDuration();
    auto afterStart = [&](double n) {
        if (t <= n + f)
            return 0.0;
        if (t <= n + 2 * f)
            return (t - n - f) / f;
        return 1.0;
    };
    auto beforeEnd = [&](double n) {
        const double fadeStart = duration - n - 2 * f;
        if (t < fadeStart)
            return 1.0;
        if (t <= duration - n - f)
            return 1.0 - (t - fadeStart) / f;
        return 0.0;
    };
    switch (options->emblemDuration()) {
    case 5: return afterStart(5);
    case 10: return afterStart(10);
    case 105: return beforeEnd(5);
    case 110: return beforeEnd(10);
    case 205: return t >= duration - 5 - 2 * f ? beforeEnd(5) : afterStart(5);
    case 210: return t >= duration - 10 - 2 * f ? beforeEnd(10) : afterStart(10);
    default: return 1.0;
    }
}

double XRCameraVisualizer::alphaAlsoConsideringEmblemForFrame(const XRUncompositedFrame& frame,
                                                              const XREmblemVisualizer& emblem) const
{
    if (emblem.showsEmblem() && emblem.options()->emblemPosition() == m_options->position())
        return alphaForCameraAtTime(frame.exportTime(), frame.movieDuration(), emblem);
    return 1.0;
}

void XRCameraVisualizer::composite(XRCanvas& canvas, const XRCropRect& crop, const XRUncompositedFrame& frame,
                                   const XREmblemVisualizer& emblem)
{
    const platform::PixelBufferRef& camera = frame.cameraFrame();
    if (!m_options->showsCamera() || !camera || camera->pixelFormat() != platform::PixelFormat::BGRA32)
        return;
    const double alpha = alphaAlsoConsideringEmblemForFrame(frame, emblem);
    if (alpha <= 0.0)
        return;
    std::lock_guard lock(m_mutex);
    const int w = camera->width();
    const int h = camera->height();
    if (m_options->cropShape() != 0 && !m_hasGeneratedCameraMask)
        generateCameraMask(w, h);
    QRectF source(0, 0, w, h);
    if (m_applyPremaskCropRect)
        source = m_premaskCropRect;
    const QRectF rect = imageRectForCameraSize(source.size(), crop);
    const QRect target(int(std::lround(rect.x())), int(std::lround(rect.y())), int(std::lround(rect.width())),
                       int(std::lround(rect.height())));
    if (target.width() < 1 || target.height() < 1)
        return;
    if (m_scratch.width() != target.width() || m_scratch.height() != target.height())
        m_scratch = XRMakeBitmap(target.width(), target.height());
    const QRect sourceTop = XRCanvas::flipped(source, h).toRect();
    camera->lockBaseAddress(platform::kPixelBufferLockReadOnly);
    const std::uint8_t* from = camera->baseAddress() + std::size_t(sourceTop.y()) * camera->bytesPerRow() +
                               std::size_t(sourceTop.x()) * 4;
    libyuv::ARGBScale(from, int(camera->bytesPerRow()), sourceTop.width(), sourceTop.height(), m_scratch.bits(),
                      int(m_scratch.bytesPerLine()), target.width(), target.height(), libyuv::kFilterBilinear);
    camera->unlockBaseAddress(platform::kPixelBufferLockReadOnly);
    if (m_applyCameraCroppingMask) {
        if (m_scaledMask.size() != m_scratch.size())
            m_scaledMask = m_mask.scaled(m_scratch.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&m_scratch);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, m_scaledMask);
    }
    canvas.compositeImage(m_scratch, QRectF(target), alpha);
}
