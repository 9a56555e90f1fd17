#include "app/compositing/visualizers/XRKeyboardVisualizerKeys.h"

#include "app/compositing/visualizers/XRDrawing.h"
#include "app/compositing/visualizers/XRKeyboardVisualizerClassic.h"
#include "app/compositing/visualizers/XRVisualizerStyleManager.h"
#include "foundation/BezierPathAdditions.h"
#include "platform/Assert.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

struct Appearance {
    bool hasFace = true;
    QColor face;
    QColor faceTop, faceBottom;
    bool hasRim = true;
    QColor rimTop, rimBottom;
    QColor label;
};

Appearance appearanceFor(quint64 appearance)
{
    const auto rgba = XRStyleColor::rgba;
    Appearance a;
    switch (appearance) {
    case 0:
        a.face = rgba(1, 1, 1, 1);
        a.faceTop = rgba(1, 1, 1, 1);
        a.faceBottom = rgba(0.92, 0.92, 0.92, 1);
        a.rimTop = rgba(1, 1, 1, 0);
        a.rimBottom = rgba(1, 1, 1, 1);
        a.label = rgba(0.233, 0.233, 0.233, 1);
        return a;
    case 1:
        a.face = rgba(0.38, 0.38, 0.38, 1);
        a.faceTop = rgba(0.38, 0.38, 0.38, 1);
        a.faceBottom = rgba(0.208, 0.208, 0.208, 1);
        a.rimTop = rgba(0, 0, 0, 0);
        a.rimBottom = rgba(0, 0, 0, 1);
        a.label = rgba(0.8, 0.8, 0.8, 1);
        return a;
    default:
        break;
    }
    static const double faces[8][3] = {{0.38, 0.678, 1},  {0.447, 0.439, 1}, {0.682, 0.38, 1},
                                       {0.973, 0.369, 1}, {1, 0.349, 0.349}, {1, 0.671, 0.208},
                                       {0.988, 0.898, 0.051}, {0.612, 0.89, 0.4}};
    a.label = rgba(1, 1, 1, 1);
    if (appearance > 9) {
        a.hasFace = false;
        a.hasRim = false;
        return a;
    }
    const double* face = faces[appearance - 2];
    a.face = rgba(face[0], face[1], face[2], 1);
    a.faceTop = rgba(0, 0, 0, 0);
    a.faceBottom = rgba(0, 0, 0, 0.3);
    a.rimTop = rgba(0, 0, 0, 0);
    a.rimBottom = rgba(0, 0, 0, 0.22);
    return a;
}

QFont labelFont(double size, bool isGlyph, const QString& text)
{
    QFont font = XRSystemFont(size, isGlyph ? QFont::Light : QFont::Medium);
    // A lighter or heavier face of the family may lack a symbol its regular face has (DejaVu Sans ExtraLight has
    // no ⌘): the regular face draws it then, not whatever other family this machine happens to have.
    const QFontMetricsF metrics(font);
    for (const char32_t character : text.toUcs4()) {
        if (!metrics.inFontUcs4(character)) {
            font.setWeight(QFont::Normal);
            break;
        }
    }
    return font;
}

// Glyph-path bounds of a text, y up from its baseline: width = ceil(x + w), height = ceil(y + h).
QSizeF glyphBounds(const QString& text, const QFont& font)
{
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF bounds = path.boundingRect();
    if (bounds.isEmpty())
        return {0, 0};
    return {std::ceil(bounds.right()), std::ceil(-bounds.top())};
}

}  // namespace

XRKeyboardVisualizerKeys::XRKeyboardVisualizerKeys(const std::shared_ptr<XRKeyboardOptions>& options)
    : m_options(options ? options->copy() : std::make_shared<XRKeyboardOptions>())
{
    m_styleOptions = XRVisualizerStyleManager::shared().copiedStyleOptions<XRKeyboardVisualizerKeysStyleOptions>(
        m_options->visualizerStyleID(), XRVisualizerStyleKeyboardType);
}

XRKeyboardVisualizerKeys::Metrics XRKeyboardVisualizerKeys::metricsForSize(quint64 size)
{
    switch (size) {
    case 0: return {44, 5, 8, 8, 4, 13};
    case 1: return {32, 4, 8, 6, 3, 12};
    case 2: return {24, 4, 6, 6, 3, 11};
    case 3: return {52, 6, 8, 8, 5, 14};
    default: return {52, 6, 8, 8, 5, 13};  // the system's default size
    }
}

double XRKeyboardVisualizerKeys::modifierRatio(quint64 size)
{
    return size == 1 ? 3.0 : size == 2 ? 3.5 : 2.0;
}

double XRKeyboardVisualizerKeys::keyRatio(const XRKeystroke& k, quint64 size)
{
    const int column = size <= 2 ? int(size) : 0;
    if (k.isSpace())
        return 3.0;
    if (k.isReturn() || k.isEnter() || k.isTab() || k.isDelete() || k.isEscape())
        return 2.0;
    static constexpr double kForwardDelete[] = {2.0, 2.5, 3.0};
    static constexpr double kPage[] = {1.5, 2.0, 2.5};
    static constexpr double kHome[] = {1.0, 1.5, 2.0};
    if (k.isForwardDelete())
        return kForwardDelete[column];
    if (k.isPageUp() || k.isPageDown())
        return kPage[column];
    if (k.isHome())
        return kHome[column];
    return 1.0;
}

double XRKeyboardVisualizerKeys::visibility(double now, double t0, double duration)
{
    if (t0 > now)
        return 0.0;
    if (now - t0 > duration)
        return 1.0 - std::clamp((now - (t0 + duration)) / 0.1, 0.0, 1.0);
    return std::clamp((now - t0) / 0.0833334, 0.0, 1.0);
}

std::vector<std::pair<double, std::vector<XRKeyboardVisualizerKeys::Label>>>
XRKeyboardVisualizerKeys::capsForKeystroke(const XRKeystroke& keystroke) const
{
    const quint64 size = m_styleOptions->size;
    std::vector<std::pair<double, std::vector<Label>>> caps;
    const std::uint32_t order[] = {XREventModifierCommand, XREventModifierOption, XREventModifierControl,
                                   XREventModifierShift};
    for (std::uint32_t modifier : order) {
        if (!(keystroke.modifiers() & modifier))
            continue;
        int titlePosition = 7, glyphPosition = 6;
        if (size == 1 || size == 2) {
            titlePosition = 4;
            glyphPosition = 2;
        } else if (modifier == XREventModifierShift) {
            titlePosition = 8;
            glyphPosition = 7;
        }
        caps.push_back({modifierRatio(size),
                        {Label{false, titlePosition, XRKeystroke::titleForModifier(modifier)},
                         Label{true, glyphPosition, XRKeystroke::glyphForModifier(modifier)}}});
    }
    QString name = keystroke.stringWithoutModifiers();
    if (!name.isEmpty()) {
        if (name.size() == 1)
            name = name.toUpper();
        int position = 0;
        if (keystroke.isTab() || keystroke.isEscape())
            position = 8;
        else if (keystroke.isDelete() || keystroke.isReturn() || keystroke.isEnter())
            position = 7;
        caps.push_back({keyRatio(keystroke, size), {Label{false, position, name}}});
    }
    return caps;
}

QImage XRKeyboardVisualizerKeys::drawKeystroke(const XRKeystroke& keystroke, double scale) const
{
    const auto caps = capsForKeystroke(keystroke);
    if (caps.empty())
        return QImage();
    std::vector<QImage> images;
    int width = 0, height = 0;
    for (const auto& [ratio, labels] : caps) {
        images.push_back(drawKey(m_styleOptions->size, ratio, labels, m_styleOptions->appearance, scale));
        width += images.back().width();
        height = std::max(height, images.back().height());
    }
    QImage row = XRMakeBitmap(width, height);
    QPainter painter(&row);
    int x = 0;
    for (const QImage& cap : images) {
        painter.drawImage(x, height - cap.height(), cap);
        x += cap.width();
    }
    return row;
}

double XRKeyboardVisualizerKeys::fittingFontSize(const QString& text, bool isGlyph, double size, double width)
{
    while (size > kMinimumLabelFontSize && glyphBounds(text, labelFont(size, isGlyph, text)).width() > width)
        size = std::max(kMinimumLabelFontSize, size - 1.0);
    return size;
}

QPointF XRKeyboardVisualizerKeys::labelOrigin(int position, QRectF r, QSizeF t)
{
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    switch (position) {
    case 0: return {x + std::round(w / 2 - t.width() / 2), y + std::round(h / 2 - t.height() / 2)};
    case 2: return {std::floor(x + w - t.width()), y + std::round(h / 2 - t.height() / 2)};
    case 4: return {x, y + std::round(h / 2 - t.height() / 2)};
    case 5: return {x, std::floor(y + h - t.height())};
    case 6: return {std::floor(x + w - t.width()), std::floor(y + h - t.height())};
    case 7: return {std::floor(x + w - t.width()), y};
    case 8: return {x, y};
    default: MV_ASSERT(!"label position 1, 3 or above 8"); return {x, y};
    }
}

QImage XRKeyboardVisualizerKeys::drawKey(quint64 size, double ratio, const std::vector<Label>& labels,
                                         quint64 appearanceCode, double e) const
{
    const Metrics m = metricsForSize(size);
    const double bitmapWidthPoints = ratio * m.unit + 2 * m.margin;
    const double bitmapHeightPoints = m.unit + 2 * m.margin;
    QImage bitmap = XRMakeBitmap(int(bitmapWidthPoints * e), int(bitmapHeightPoints * e));
    const Appearance appearance = appearanceFor(appearanceCode);
    const QRectF cap(m.margin, m.margin, ratio * m.unit, m.unit);  // y up
    const QRectF capTop = XRCanvas::flipped(cap, bitmapHeightPoints);
    QPainterPath path;
    path.addRoundedRect(capTop, m.radius, m.radius);
    const QRectF labelRect = cap.adjusted(m.inset, m.inset, -m.inset, -m.inset);

    if (appearance.hasFace) {
        // The cap's shadow, half a device pixel down.
        QImage shape = XRMakeBitmap(bitmap.width(), bitmap.height());
        {
            QPainter shapePainter(&shape);
            shapePainter.setRenderHint(QPainter::Antialiasing);
            shapePainter.scale(e, e);
            shapePainter.fillPath(path, QColor(0, 0, 0));
        }
        const QImage shadow = XRShadowOfImage(shape, QColor::fromRgbF(0, 0, 0, 0.4f), m.blur * e);
        QPainter painter(&bitmap);
        painter.drawImage(QPointF(0, 0.5 * e), shadow);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(e, e);
        painter.fillPath(path, appearance.face);
        QLinearGradient gradient(capTop.topLeft(), capTop.bottomLeft());
        gradient.setColorAt(0, appearance.faceTop);
        gradient.setColorAt(1, appearance.faceBottom);
        painter.fillPath(path, gradient);
    }

    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(e, e);
    if (appearance.hasRim) {
        // A one-point rim inside the cap: the outline of a 2-point stroke along its edge, clipped to the cap.
        platform::BezierPath edge(path);
        edge.setLineWidth(2);
        const platform::BezierPath rim = appkit::strokedPath(edge);
        QLinearGradient gradient(capTop.topLeft(), capTop.bottomLeft());
        gradient.setColorAt(0, appearance.rimTop);
        gradient.setColorAt(1, appearance.rimBottom);
        painter.save();
        painter.setClipPath(path);
        painter.fillPath(rim.painterPath(), gradient);
        painter.restore();
    }
    for (const Label& label : labels) {
        double fontSize = fittingFontSize(label.string, label.isGlyph, m.fontSize, labelRect.width());
        QFont font = labelFont(fontSize, label.isGlyph, label.string);
        QString text = label.string;
        QSizeF bounds = glyphBounds(text, font);
        if (bounds.width() > labelRect.width()) {
            // Still too wide at the smallest size: cut it short rather than shrink it out of sight.
            text = QFontMetricsF(font, &bitmap).elidedText(text, Qt::ElideRight, labelRect.width());
            bounds = glyphBounds(text, font);
        }
        const QPointF origin = labelOrigin(label.position, labelRect, bounds);
        painter.setFont(font);
        painter.setPen(appearance.label);
        painter.drawText(QPointF(origin.x(), bitmapHeightPoints - origin.y()), text);
    }
    return bitmap;
}

std::shared_ptr<const XRKeyboardFrameState> XRKeyboardVisualizerKeys::setupCompositingForFrame(
    const XRUncompositedFrame& frame, const XRCropRect& crop)
{
    auto state = std::make_shared<State>();
    if (!m_options->showKeyboardEvents())
        return state;
    std::lock_guard lock(m_mutex);
    const double now = frame.timestampInUserEventTime();
    if (now < m_frameTime) {
        m_current.reset();
        m_previous.reset();
        m_timeOfLastKeystroke = 0.0;
    }
    m_frameTime = now;
    const double scale = frame.backingScaleFactor();
    const XREvent* remembered = nullptr;
    for (const XREvent& event : frame.events()) {
        if (!(event.timestamp > m_timeOfLastKeystroke))
            continue;
        if (XRKeystrokeIsException(event, m_styleOptions->exceptions) || event.type != XREventTypeKeyDown)
            continue;
        // The switches of the keyboard options apply here as they do to the classic captions.
        int type = 0;
        XRKeyboardVisualizerClassic::displayStringFromEvent(event, &type);
        if ((type == XRKeyboardVisualizerClassic::Command && !m_options->showCommands()) ||
            (type == XRKeyboardVisualizerClassic::Character && !m_options->showCharacters()) ||
            (type == XRKeyboardVisualizerClassic::OtherKey && !m_options->showOtherKeys()))
            continue;
        m_timeOfLastKeystroke = event.timestamp;
        remembered = &event;
    }
    if (remembered) {
        m_previous = m_current;
        m_current = std::make_shared<Keystroke>();
        m_current->keystroke = XRKeystroke::keystrokeFromEvent(*remembered);
    }
    if (m_current && !m_current->imageMade) {
        m_current->image = drawKeystroke(m_current->keystroke, scale);
        m_current->imageScale = scale;
        m_current->imageMade = true;
    }
    state->current = m_current;
    state->hasPrevious = m_previous != nullptr;
    state->previousTimestamp = m_previous ? m_previous->keystroke.recordingTimestamp() : 0.0;
    state->now = now;
    state->backingScale = scale;
    state->logicalSize = QSizeF(crop.width / scale, crop.height / scale);
    return state;
}

void XRKeyboardVisualizerKeys::composite(XRCanvas& canvas, const XRCropRect& /*crop*/,
                                         const XRUncompositedFrame& /*frame*/, const XRKeyboardFrameState& baseState)
{
    const auto* state = dynamic_cast<const State*>(&baseState);
    if (!state || !state->current || state->current->image.isNull() || !m_options->showKeyboardEvents())
        return;
    const double duration = m_styleOptions->duration;
    const double now = state->now;
    const bool replacing = state->hasPrevious && now - state->previousTimestamp < duration;
    const double v = visibility(now, state->current->keystroke.recordingTimestamp(), duration);
    if (v <= 0.0 && !replacing)
        return;
    const double s = state->backingScale;
    const QImage& row = state->current->image;
    const double imageScale = state->current->imageScale;
    const QSizeF rowSize(row.width() / imageScale, row.height() / imageScale);
    const QRectF rowRect(XRKeyboardBoxOrigin(m_styleOptions->position, rowSize, state->logicalSize), rowSize);
    const QRectF r(rowRect.x() * s, rowRect.y() * s, rowRect.width() * s, rowRect.height() * s);
    const QRectF b = r.adjusted(-4, -4, 4, 4);
    const QRect layerRect = XRCanvas::flipped(b, canvas.height()).toAlignedRect();

    // The frosted backdrop: the picture behind the row, blurred, under a translucent rounded rectangle.
    QImage layer = XRMakeBitmap(layerRect.width(), layerRect.height());
    const QRectF local(b.x() - layerRect.x(), XRCanvas::flipped(b, canvas.height()).y() - layerRect.y(), b.width(),
                       b.height());
    QPainterPath rounded;
    rounded.addRoundedRect(local, 16, 16);
    {
        QImage behind = canvas.image().copy(layerRect);
        behind = behind.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        XRBlurImage(behind, 10.0);
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(rounded);
        painter.drawImage(0, 0, behind);
        painter.setClipping(false);
        painter.fillPath(rounded, m_styleOptions->appearance == 1 ? QColor::fromRgbF(0, 0, 0, 0.45f)
                                                                  : QColor::fromRgbF(1, 1, 1, 0.35f));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(local.x() + 4, local.y() + 4, r.width(), r.height()), row);
    }
    QPainter painter(&canvas.image());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(layerRect).center();
    const double zoom = 0.9 + 0.1 * v;
    painter.translate(centre);
    painter.scale(zoom, zoom);
    painter.translate(-centre);
    if (!replacing)
        painter.setOpacity(v);
    painter.drawImage(QPointF(layerRect.topLeft()), layer);
}
