#include "app/compositing/visualizers/XRMouseVisualizerClassic.h"

#include "app/compositing/visualizers/XRDrawing.h"
#include "app/compositing/visualizers/XRVisualizerStyleManager.h"
#include "platform/Assert.h"
#include "platform/DispatchQueue.h"
#include "platform/KeyedArchiver.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <list>

namespace {

constexpr std::uint32_t kModifierMask = XREventModifierShift | XREventModifierControl | XREventModifierOption |
                                        XREventModifierCommand;

double roundHalfAway(double value)
{
    return std::round(value);
}

bool isPressedType(std::uint64_t type)
{
    return type == XREventTypeLeftMouseDown || type == XREventTypeRightMouseDown ||
           type == XREventTypeLeftMouseDragged || type == XREventTypeRightMouseDragged ||
           type == XREventTypeOtherMouseDown || type == XREventTypeOtherMouseDragged;
}

bool isReleasedType(std::uint64_t type)
{
    return type == XREventTypeLeftMouseUp || type == XREventTypeRightMouseUp || type == XREventTypeOtherMouseUp;
}

std::uint32_t flagsOfCombination(int combination)
{
    std::uint32_t flags = 0;
    if (combination & 1)
        flags |= XREventModifierCommand;
    if (combination & 2)
        flags |= XREventModifierOption;
    if (combination & 4)
        flags |= XREventModifierControl;
    if (combination & 8)
        flags |= XREventModifierShift;
    return flags;
}

// A rectangle with its origin at the lower left, in points, to canvas pixels of the cropped frame.
QRectF toCanvas(const QRectF& points, double backingScale, const XRCropRect& crop)
{
    return QRectF(points.x() * backingScale - crop.x, points.y() * backingScale - crop.y,
                  points.width() * backingScale, points.height() * backingScale);
}

// The sheets last drawn, for every visualizer of the same style at the same scales: each recording selected in
// the movies window makes a compositor of its own, and drawing the sheets anew made its first still wait for them.
// Sheets are only read once drawn, so visualizers on any thread share them.
class SheetCache
{
public:
    struct Sheets {
        QByteArray key;
        std::array<QImage, 3> clicks;
        QImage modifiers;
        QSizeF modifiersCellSize;
    };
    static constexpr std::size_t kMaxEntries = 3;  // a few styles or scales; a 2x set is some 16 MB

    static SheetCache& shared()
    {
        static SheetCache cache;
        return cache;
    }
    bool find(const QByteArray& key, Sheets* sheets)
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->key == key) {
                m_entries.splice(m_entries.begin(), m_entries, it);
                *sheets = m_entries.front();
                return true;
            }
        return false;
    }
    void insert(Sheets sheets)
    {
        std::lock_guard lock(m_mutex);
        m_entries.remove_if([&](const Sheets& entry) { return entry.key == sheets.key; });
        m_entries.push_front(std::move(sheets));
        while (m_entries.size() > kMaxEntries)
            m_entries.pop_back();
    }

private:
    std::mutex m_mutex;
    std::list<Sheets> m_entries;  // most recently used first
};

}  // namespace

XRMouseVisualizerClassic::XRMouseVisualizerClassic(const std::shared_ptr<XRMouseOptions>& options)
    : m_options(options ? options->copy() : std::make_shared<XRMouseOptions>())
{
    m_styleOptions = XRVisualizerStyleManager::shared().copiedStyleOptions<XRMouseVisualizerClassicStyleOptions>(
        m_options->visualizerStyleID(), XRVisualizerStyleMouseType);
    m_styleOptions->mouseClickDuration = std::min(m_styleOptions->mouseClickDuration, kMaximumClickDuration);
}

double XRMouseVisualizerClassic::clickOpacity(double progress)
{
    return progress < 0.3 ? 1.0 : 1.0 - (progress - 0.3) / 0.7;
}

int XRMouseVisualizerClassic::ringDiameter(double progress)
{
    return 2 * int(std::floor((20.0 * progress + 9.0) / 2.0)) + 1;
}

int XRMouseVisualizerClassic::modifierCellIndex(std::uint32_t flags)
{
    return ((flags & XREventModifierCommand) ? 1 : 0) + ((flags & XREventModifierOption) ? 2 : 0) +
           ((flags & XREventModifierControl) ? 4 : 0) + ((flags & XREventModifierShift) ? 8 : 0);
}

QString XRMouseVisualizerClassic::modifierText(std::uint32_t flags)
{
    QString text;
    if (flags & XREventModifierCommand)
        text += QChar(0x2318);
    if (flags & XREventModifierOption)
        text += QChar(0x2325);
    if (flags & XREventModifierControl)
        text += QChar(0x2303);
    if (flags & XREventModifierShift)
        text += QChar(0x21E7);
    return text;
}

bool XRMouseVisualizerClassic::needsToDrawEvents(const XRUncompositedFrame& frame) const
{
    return !frame.events().empty() && (m_options->showMouseClicks() || m_options->showModifiersHeldDuringClick());
}

bool XRMouseVisualizerClassic::needsToDrawCursor(const XRUncompositedFrame& frame) const
{
    return m_options->showMouseCursor() && frame.cursor().isVisible() && !frame.cursorIsInBuffer();
}

bool XRMouseVisualizerClassic::needsCompositing(const XRUncompositedFrame& frame) const
{
    if (!m_options->showMouseCursor() && !m_options->showMouseClicks())
        return false;
    return needsToDrawCursor(frame) || needsToDrawEvents(frame);
}

void XRMouseVisualizerClassic::generate(double scale, bool immediate)
{
    auto work = [self = shared_from_this(), scale] {
        std::lock_guard lock(self->m_genMutex);
        if (!self->m_generated.load())
            self->generateEventImages(scale);
    };
    if (immediate)
        work();
    else
        platform::DispatchQueue::global().async(work);
}

QSizeF XRMouseVisualizerClassic::maxSizeForModifiers(std::uint32_t flags) const
{
    QImage probe = XRMakeBitmap(1, 1);
    const QFontMetricsF metrics(XRSystemFont(m_styleOptions->modifierTextSize, QFont::Bold), &probe);
    const QString text = modifierText(flags);
    const double blur = m_styleOptions->modifiersShadowBlurRadius;
    return {blur + std::ceil(metrics.horizontalAdvance(text) + 8.0),
            std::abs(blur * -0.25) + blur + std::ceil(metrics.height() + 8.0)};
}

void XRMouseVisualizerClassic::generateEventImages(double scale)
{
    const double c = m_options->overrideMouseCursorScale() ? m_options->mouseCursorScale() : 1.0;
    // What the sheets are drawn from: the style, the cursor scale and the backing scale.
    platform::Error archiveError;
    QByteArray key = platform::KeyedArchiver::archivedData(m_styleOptions, &archiveError);
    if (!key.isEmpty()) {
        key.append(QByteArray::number(c, 'g', 17)).append(' ').append(QByteArray::number(scale, 'g', 17));
        SheetCache::Sheets found;
        if (SheetCache::shared().find(key, &found)) {
            m_clickSheets = std::move(found.clicks);
            m_modifiersSheet = std::move(found.modifiers);
            m_modifiersCellSize = found.modifiersCellSize;
            m_generatedScale = scale;
            m_generated.store(true);
            return;
        }
    }
    const double sheetScale = c * scale;
    const int sheetWidth = int(6 * kCellSide * sheetScale);
    const int sheetHeight = int(4 * kCellSide * sheetScale);
    for (int button = 1; button <= 3; ++button) {
        QImage sheet = XRMakeBitmap(sheetWidth, sheetHeight);
        for (int k = 0; k <= 20; ++k)
            drawButton(sheet, button, QPointF(kCellSide * (k % 6), kCellSide * (k / 6)), 9 + k, scale, sheetScale);
        m_clickSheets[std::size_t(button - 1)] = std::move(sheet);
    }

    m_modifiersCellSize = maxSizeForModifiers(kModifierMask);
    const double cellWidth = m_modifiersCellSize.width();
    const double cellHeight = m_modifiersCellSize.height();
    QImage badges = XRMakeBitmap(int(4 * cellWidth * scale), int(4 * cellHeight * scale));
    {
        QPainter painter(&badges);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(scale, scale);
        for (int i = 1; i <= 15; ++i)
            drawModifiers(painter, flagsOfCombination(i), QPointF(cellWidth * (i % 4), cellHeight * (i / 4)),
                          4 * cellHeight);
    }
    m_modifiersSheet = std::move(badges);
    m_generatedScale = scale;
    if (!key.isEmpty())
        SheetCache::shared().insert({key, m_clickSheets, m_modifiersSheet, m_modifiersCellSize});
    m_generated.store(true);
}

void XRMouseVisualizerClassic::drawButton(QImage& sheet, int button, QPointF cellOrigin, int diameter, double scale,
                                          double sheetScale)
{
    const auto& style = *m_styleOptions;
    const int side = std::max(1, int(std::ceil(kCellSide * sheetScale)));
    QImage ring = XRMakeBitmap(side, side);
    const double inset = (kCellSide - diameter) / 2.0;
    const QRectF circleRect(inset, inset, diameter, diameter);
    QPainterPath circle;
    circle.addEllipse(circleRect);
    const QColor fill = button == 1   ? style.mouseClickFillColor
                        : button == 2 ? style.rightMouseClickFillColor
                                      : style.otherMouseClickFillColor;
    {
        QPainter painter(&ring);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(sheetScale, sheetScale);
        painter.fillPath(circle, fill);
        if (style.showMouseClickShadow && style.mouseClickStrokeColor.alphaF() > 0.0) {
            // A blurred rim inside the circle: the shadow of a stroke along the edge, clipped to the circle.
            QImage rim = XRMakeBitmap(side, side);
            {
                QPainter rimPainter(&rim);
                rimPainter.setRenderHint(QPainter::Antialiasing);
                rimPainter.scale(sheetScale, sheetScale);
                rimPainter.strokePath(circle, QPen(style.mouseClickShadowColor, 3));
            }
            XRBlurImage(rim, 2.0 * sheetScale);
            painter.save();
            painter.setClipPath(circle);
            painter.resetTransform();
            painter.drawImage(0, 0, rim);
            painter.restore();
        }
        painter.strokePath(circle, QPen(style.mouseClickStrokeColor, 3));
    }
    // Cells are counted from the sheet's lower-left corner.
    const QRectF cell = XRCanvas::flipped(
        QRectF(cellOrigin.x() * sheetScale, cellOrigin.y() * sheetScale, side, side), sheet.height());
    QPainter painter(&sheet);
    if (style.showMouseClickShadow) {
        const QImage shadow = XRShadowOfImage(ring, style.mouseClickShadowColor,
                                              style.mouseClickShadowBlurRadius * sheetScale);
        painter.drawImage(cell.topLeft(), shadow);
    }
    painter.drawImage(cell.topLeft(), ring);
    (void)scale;
}

void XRMouseVisualizerClassic::drawModifiers(QPainter& painter, std::uint32_t flags, QPointF origin,
                                             double sheetHeight)
{
    const auto& style = *m_styleOptions;
    const QFont font = XRSystemFont(style.modifierTextSize, QFont::Bold);
    const QFontMetricsF metrics(font, painter.device());
    const QString text = modifierText(flags);
    const QSizeF textSize(metrics.horizontalAdvance(text), metrics.height());
    const double r = std::abs(style.modifiersShadowBlurRadius * -0.25);
    const QRectF pill(origin.x(), origin.y() + r, std::ceil(textSize.width() + 8), std::ceil(textSize.height() + 8));
    const QRectF pillTop = XRCanvas::flipped(pill, sheetHeight);
    QPainterPath path;
    path.addRoundedRect(pillTop, 4, 4);
    if (style.showModifiersShadow && style.modifiersShadowColor.alphaF() > 0.0) {
        // The pill's shadow, drawn from a blurred copy, offset downwards by a quarter of the blur.
        const QRectF device = painter.transform().mapRect(pillTop);
        const double blur = style.modifiersShadowBlurRadius * painter.transform().m11();
        const int pad = int(std::ceil(blur * 2)) + 2;
        QImage shadow = XRMakeBitmap(int(device.width()) + 2 * pad, int(device.height()) + 2 * pad);
        {
            QPainter shadowPainter(&shadow);
            shadowPainter.setRenderHint(QPainter::Antialiasing);
            QPainterPath local;
            local.addRoundedRect(QRectF(pad, pad, device.width(), device.height()), 4 * painter.transform().m11(),
                                 4 * painter.transform().m11());
            shadowPainter.fillPath(local, style.modifiersShadowColor);
        }
        XRBlurImage(shadow, blur);
        painter.save();
        painter.resetTransform();
        painter.drawImage(QPointF(device.x() - pad, device.y() - pad + 0.25 * blur), shadow);
        painter.restore();
    }
    painter.fillPath(path, style.modifierBackgroundColor);
    const QPointF textOrigin(pill.x() + pill.width() / 2 - std::floor(textSize.width() / 2),
                             pill.y() + pill.height() / 2 - std::floor(textSize.height() / 2));
    const QRectF textRect = XRCanvas::flipped(QRectF(textOrigin, textSize), sheetHeight);
    painter.setFont(font);
    painter.setPen(style.modifierTextColor);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
}

void XRMouseVisualizerClassic::composite(XRCanvas& canvas, const XRCropRect& crop, const XRUncompositedFrame& frame)
{
    std::lock_guard lock(m_compositeMutex);
    const bool drawEvents = needsToDrawEvents(frame);
    // The sheets are rendered on this thread even for a frame without clicks: a render left running in the
    // background could still be drawing text while an export process that has just finished exits.
    generate(frame.backingScaleFactor(), true);
    if (drawEvents)
        for (const XREvent& event : frame.events())
            drawEvent(canvas, crop, frame, event);
    drawCursor(canvas, crop, frame);
}

void XRMouseVisualizerClassic::drawEvent(XRCanvas& canvas, const XRCropRect& crop, const XRUncompositedFrame& frame,
                                         const XREvent& event)
{
    const QRectF capture = frame.globalCaptureRect();
    const QPointF point(roundHalfAway(event.absoluteLocation.x() - capture.x()),
                        roundHalfAway(event.absoluteLocation.y() - capture.y()));
    if (isPressedType(event.type))
        drawButtonOnFrame(canvas, crop, frame, event.buttonNumber, event.modifierFlags, point, 0.0);
    else if (isReleasedType(event.type))
        drawButtonOnFrame(canvas, crop, frame, event.buttonNumber, event.modifierFlags, point,
                          (frame.timestampInUserEventTime() - event.timestamp) / m_styleOptions->mouseClickDuration);
}

void XRMouseVisualizerClassic::drawButtonOnFrame(XRCanvas& canvas, const XRCropRect& crop,
                                                 const XRUncompositedFrame& frame, int button, std::uint32_t flags,
                                                 QPointF p, double progress)
{
    const double alpha = clickOpacity(progress);
    if (alpha <= 0.0)
        return;
    const double backingScale = frame.backingScaleFactor();
    const double g = m_generatedScale;
    const QRectF bounds(0, 0, crop.width, crop.height);
    if (m_options->showMouseClicks()) {
        const double k = m_options->overrideMouseCursorScale() ? m_options->mouseCursorScale() : frame.cursor().scale();
        const int diameter = ringDiameter(progress);
        const int j = std::clamp(diameter - 9, 0, 20);
        const QRectF destination(p.x() - kCellSide / 2 * k, p.y() - kCellSide / 2 * k, kCellSide * k, kCellSide * k);
        const double c = m_options->overrideMouseCursorScale() ? m_options->mouseCursorScale() : 1.0;
        const QRectF source(kCellSide * (j % 6) * c * g, kCellSide * (j / 6) * c * g, kCellSide * c * g,
                            kCellSide * c * g);
        const int sheet = std::clamp(int(button), 1, 3) - 1;
        const QRectF pixels = toCanvas(destination, backingScale, crop);
        if (k > 0.0 && pixels.intersects(bounds))
            canvas.compositeImage(m_clickSheets[std::size_t(sheet)], source, pixels, alpha);
    }
    const int cell = modifierCellIndex(flags);
    if (m_options->showModifiersHeldDuringClick() && cell != 0) {
        const QSizeF size = m_modifiersCellSize;
        const QRectF destination(p.x() + 23, p.y() + 0.5 - std::floor(size.height() / 2), size.width(),
                                 size.height());
        const QRectF source(size.width() * (cell % 4) * g, size.height() * (cell / 4) * g, size.width() * g,
                            size.height() * g);
        const QRectF pixels = toCanvas(destination, backingScale, crop);
        if (pixels.intersects(bounds))
            canvas.compositeImage(m_modifiersSheet, source, pixels, alpha);
    }
}

void XRMouseVisualizerClassic::drawCursor(XRCanvas& canvas, const XRCropRect& crop, const XRUncompositedFrame& frame)
{
    if (!needsToDrawCursor(frame))
        return;
    const XRCursor& cursor = frame.cursor();
    if (!cursor.image() || cursor.image()->isNull())
        return;
    QRectF rect = cursor.rect();
    rect.moveTopLeft(QPointF(roundHalfAway(rect.x()), roundHalfAway(rect.y())));
    const double k = m_options->overrideMouseCursorScale() ? m_options->mouseCursorScale() : cursor.scale();
    if (k > 1.0) {
        const QPointF location = cursor.location();
        const QPointF hotspot = cursor.hotspot();
        const QSizeF size(rect.width() * k, rect.height() * k);
        rect = QRectF(roundHalfAway(location.x() - hotspot.x() * k),
                      roundHalfAway(location.y() + hotspot.y() * k - size.height()), size.width(), size.height());
    }
    // The sharpest of the cursor's images.
    const QImage* best = nullptr;
    for (const QImage& representation : cursor.image()->representations())
        if (!best || representation.width() > best->width())
            best = &representation;
    if (!best || best->isNull())
        return;
    const QImage image = best->format() == QImage::Format_ARGB32_Premultiplied
                             ? *best
                             : best->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRectF pixels = toCanvas(rect, frame.backingScaleFactor(), crop);
    if (pixels.intersects(QRectF(0, 0, crop.width, crop.height)))
        canvas.compositeImage(image, pixels, 1.0);
}
