#include "app/compositing/visualizers/XREmblemVisualizer.h"

#include "app/pixels/XRGeometry.h"

#include <QPainter>

#include <algorithm>

XREmblemVisualizer::XREmblemVisualizer(const std::shared_ptr<XREmblemOptions>& options)
    : m_options(options ? options->copy() : std::make_shared<XREmblemOptions>())
{
    if (const auto& image = m_options->emblemImage(); image && !image->isNull()) {
        m_widthPoints = unsigned(std::max(0.0, image->size().width()));
        m_heightPoints = unsigned(std::max(0.0, image->size().height()));
    }
}

bool XREmblemVisualizer::showsEmblem() const
{
    const auto& image = m_options->emblemImage();
    return image && !image->isNull();
}

bool XREmblemVisualizer::needsCompositing(const XRUncompositedFrame& frame) const
{
    return showsEmblem() && alphaForEmblemAtTime(frame.exportTime(), frame.movieDuration()) > 0.0;
}

bool XREmblemVisualizer::isShowingEmblemAtTime(double time, double movieDuration) const
{
    return showsEmblem() && alphaForEmblemAtTime(time, movieDuration) > 0.0;
}

double XREmblemVisualizer::alphaForEmblemAtTime(double t, double duration) const
{
    const double f = m_options->fadeDuration();
    const double r = duration - t;
    auto startRule = [&](double n) {
        if (t <= n)
            return 1.0;
        if (t <= n + f)
            return 1.0 - (t - n) / f;
        return 0.0;
    };
    auto endRule = [&](double n) {
        if (r > n + f)
            return 0.0;
        if (r > n)
            return 1.0 - (r - n) / f;
        return 1.0;
    };
    double alpha = 1.0;
    switch (m_options->emblemDuration()) {
    case 5: alpha = startRule(5); break;
    case 10: alpha = startRule(10); break;
    case 105: alpha = endRule(5); break;
    case 110: alpha = endRule(10); break;
    case 205: alpha = r <= 5 + f ? endRule(5) : startRule(5); break;
    case 210: alpha = r <= 10 + f ? endRule(10) : startRule(10); break;
    default: alpha = 1.0; break;
    }
    return std::clamp(alpha, 0.0, 1.0);
}

QRectF XREmblemVisualizer::frameForEmblemWithDestinationDimensions(int width, int height) const
{
    return XRRectPositionedInRect(m_options->emblemPosition(), double(m_options->emblemEdgePadding()),
                                  QRectF(0, 0, m_widthPoints, m_heightPoints), QRectF(0, 0, width, height));
}

void XREmblemVisualizer::composite(XRCanvas& canvas, int width, int height, const XRUncompositedFrame& frame)
{
    if (!showsEmblem() || m_widthPoints == 0 || m_heightPoints == 0)
        return;
    std::lock_guard lock(m_mutex);
    if (m_image.isNull()) {
        // The largest representation, drawn once at the emblem's size in points.
        const QImage* best = nullptr;
        for (const QImage& representation : m_options->emblemImage()->representations())
            if (!best || representation.width() > best->width())
                best = &representation;
        if (!best)
            return;
        m_image = best->convertToFormat(QImage::Format_ARGB32_Premultiplied)
                      .scaled(int(m_widthPoints), int(m_heightPoints), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const double alpha = alphaForEmblemAtTime(frame.exportTime(), frame.movieDuration());
    if (alpha <= 0.0)
        return;
    canvas.compositeImage(m_image, frameForEmblemWithDestinationDimensions(width, height), alpha);
}
