#include "appkit/MVGrayButtons.h"

#include "appkit/KitPainting.h"

#include <QPainterPathStroker>

#include <cmath>

namespace appkit {

namespace toggle {

QRectF frameForButton(const QRectF& frame, ControlSize size)
{
    double x = frame.x(), width = frame.width(), height = frame.height(), half = frame.height() / 2.0;
    switch (size) {
    case ControlSize::Regular:
    case ControlSize::Large:
        x += 2;
        width = height = 13;
        half = 6.5;
        break;
    case ControlSize::Small:
        x += 3;
        width = height = 12;
        half = 6;
        break;
    case ControlSize::Mini:
        x += 4;
        width = 9;
        height = 8;
        half = 4;
        break;
    }
    return QRectF(x, std::floor(frame.y() + frame.height() / 2.0 - half), width, height);
}

QRectF frameForTitle(const QRectF& frame, ControlSize size, int imagePosition)
{
    if (imagePosition == 1)
        return QRectF();
    if (imagePosition != 2)
        return frame;
    const QRectF box = frameForButton(frame, size);
    double x = 0, y = 0;
    switch (size) {
    case ControlSize::Regular:
    case ControlSize::Large:
        x = box.right() + 5;
        y = frame.y() - 2;
        break;
    case ControlSize::Small:
        x = box.right() + 6;
        y = frame.y() - 1;
        break;
    case ControlSize::Mini:
        x = box.right() + 4;
        y = frame.y();
        break;
    }
    return QRectF(x, y, frame.width() - x, frame.height());
}

QRectF frameForRadioStateOnInRect(const QRectF& rect, ControlSize size)
{
    const double inset = size == ControlSize::Regular ? 4 : size == ControlSize::Small ? 3.5 : 3;
    return rect.adjusted(inset, inset, -inset, -inset);
}

QPainterPath stateMark(const QRectF& frame, ControlSize size, int state)
{
    const QRectF box = frameForButton(frame, size);
    const double midX = box.center().x(), midY = box.center().y();
    QPainterPath line;
    if (state == 1) {
        line.moveTo(box.x() + 3, midY - 2);
        line.lineTo(midX, midY + 2);
        line.lineTo(midX, midY + 2);
        line.lineTo(box.right() - 1, box.y() - 2);
    } else if (state == -1) {
        line.moveTo(box.x() + 3, midY);
        line.lineTo(box.right() - 3, midY);
    } else {
        return {};
    }
    QPainterPathStroker stroker;
    stroker.setWidth(size == ControlSize::Mini && state == 1 ? 1.5 : 2.0);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    return stroker.createStroke(line);
}

}  // namespace toggle

MVGrayButton::MVGrayButton(QWidget* parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void MVGrayButton::setControlSize(ControlSize size)
{
    m_controlSize = size;
    updateGeometry();
    update();
}

void MVGrayButton::setState(int state)
{
    setChecked(state == 1);
    m_mixed = state == -1;
    update();
}

MVGrayPushButton::MVGrayPushButton(QWidget* parent)
    : MVGrayButton(parent),
      m_normalFill(kit::grey255(215), kit::grey255(254)),
      m_pressedFill(kit::grey255(234), kit::grey255(192)),
      m_disabledTopStroke(kit::grey255(183)),
      m_disabledBottomStroke(kit::grey255(183)),
      m_enabledTopStroke(kit::grey255(161)),
      m_enabledBottomStroke(kit::grey255(157))
{
}

QRectF MVGrayPushButton::bezelRect(const QRectF& frame)
{
    return QRectF(frame.x() + 4, std::ceil(frame.y() + frame.height() / 2.0 - 9) - 1, frame.width() - 8, 18);
}

QSize MVGrayPushButton::sizeHint() const
{
    return QSize(int(std::ceil(kit::textSize(text(), font()).width())) + 32, 22);
}

void MVGrayPushButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const Gradient& fill = enabled && isDown() ? m_pressedFill : m_normalFill;
    const QColor top = enabled ? m_enabledTopStroke : m_disabledTopStroke;
    const QColor bottom = enabled ? m_enabledBottomStroke : m_disabledBottomStroke;
    const QRectF bezel = bezelRect(QRectF(rect()));
    QPainterPath path;
    path.addRoundedRect(bezel.adjusted(0, 0.5, 0, -0.5), 8, 8);
    // The shadow falls on the finished bezel as a whole: light, below and to the right.
    drawShadow(painter, path, shadowWithColor(kit::grey(1.0, 0.8), 1, QSizeF(2, 2)));
    fill.drawInPath(painter, path, 270);
    painter.strokePath(path, QPen(bottom, 1));
    painter.fillRect(QRectF(bezel.x() + 10, bezel.y() + 17, bezel.width() - 20, 1), top);
    painter.setPen(palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(bezel, Qt::AlignCenter, text());
}

MVGrayToggleButton::MVGrayToggleButton(QWidget* parent) : MVGrayButton(parent)
{
    setCheckable(true);
    connect(this, &QAbstractButton::toggled, this, [this] { m_mixed = false; });
}

QSize MVGrayToggleButton::sizeHint() const
{
    return QSize(int(std::ceil(kit::textSize(text(), font()).width())) + 24, 18);
}

Gradient MVGrayToggleButton::fillGradient() const { return Gradient(kit::grey(1.0), kit::grey(0.83)); }
QPainter::CompositionMode MVGrayToggleButton::fillGradientBlendMode() const { return QPainter::CompositionMode_SourceOver; }
Gradient MVGrayToggleButton::strokeGradient() const { return Gradient(kit::grey(0.55), kit::grey(0.55)); }
QPainter::CompositionMode MVGrayToggleButton::strokeBlendMode() const { return QPainter::CompositionMode_SourceIn; }
Gradient MVGrayToggleButton::pressedFillGradient() const { return Gradient(kit::grey(0.76), kit::grey(0.91)); }
QPainter::CompositionMode MVGrayToggleButton::pressedFillGradientBlendMode() const { return QPainter::CompositionMode_SourceOver; }
Gradient MVGrayToggleButton::pressedStrokeGradient() const { return Gradient(kit::grey(0.47), kit::grey(0.47)); }
QPainter::CompositionMode MVGrayToggleButton::pressedStrokeBlendMode() const { return QPainter::CompositionMode_SourceIn; }
Gradient MVGrayToggleButton::disabledFillGradient() const { return Gradient(kit::grey(1.0), kit::grey(0.83)); }
QPainter::CompositionMode MVGrayToggleButton::disabledFillGradientBlendMode() const { return QPainter::CompositionMode_SourceOver; }
Gradient MVGrayToggleButton::disabledStrokeGradient() const { return Gradient(kit::grey(0.71), kit::grey(0.71)); }
QPainter::CompositionMode MVGrayToggleButton::disabledStrokeBlendMode() const { return QPainter::CompositionMode_SourceIn; }
Shadow MVGrayToggleButton::strokeShadow() const { return shadowWithColor(kit::grey(1.0, 0.5), 1, QSizeF(0, 1)); }
QColor MVGrayToggleButton::textColor() const { return palette().color(QPalette::Active, QPalette::ButtonText); }
QColor MVGrayToggleButton::disabledTextColor() const { return palette().color(QPalette::Disabled, QPalette::ButtonText); }

Gradient MVDarkGrayToggleButton::strokeGradient() const { return Gradient(kit::grey(0.12), kit::grey(0.12)); }
Gradient MVDarkGrayToggleButton::pressedFillGradient() const { return Gradient(kit::grey(0.57), kit::grey(0.83)); }
Gradient MVDarkGrayToggleButton::pressedStrokeGradient() const { return Gradient(kit::grey(0.12), kit::grey(0.12)); }
Gradient MVDarkGrayToggleButton::disabledFillGradient() const { return Gradient(kit::grey(1.0), kit::grey(0.88)); }
Gradient MVDarkGrayToggleButton::disabledStrokeGradient() const { return Gradient(kit::grey(0.22), kit::grey(0.22)); }

void MVGrayToggleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    const QRectF box = toggle::frameForButton(frame, m_controlSize);
    QPainterPath path;
    path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    const bool enabled = isEnabled();
    const bool pressed = enabled && isDown();
    const Gradient fill = pressed ? pressedFillGradient() : enabled ? fillGradient() : disabledFillGradient();
    const QPainter::CompositionMode fillMode = pressed ? pressedFillGradientBlendMode() : enabled ? fillGradientBlendMode() : disabledFillGradientBlendMode();
    const Gradient stroke = pressed ? pressedStrokeGradient() : enabled ? strokeGradient() : disabledStrokeGradient();
    const QPainter::CompositionMode strokeMode = pressed ? pressedStrokeBlendMode() : enabled ? strokeBlendMode() : disabledStrokeBlendMode();

    painter.setCompositionMode(fillMode);
    fill.drawInPath(painter, path, 90);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // The stroke takes the gradient's colour on a layer of its own (source-in keeps only its pixels) and casts
    // the shadow.
    QPainterPathStroker outline;
    outline.setWidth(1);
    drawShadow(painter, outline.createStroke(path), strokeShadow());
    painter.drawImage(QPointF(0, 0), kit::gradientStrokeLayer(*this, path, stroke, frame, strokeMode));

    painter.fillPath(toggle::stateMark(frame, m_controlSize, state()), enabled ? textColor() : disabledTextColor());
    if (!text().isEmpty()) {
        const QRectF title = toggle::frameForTitle(frame, m_controlSize, 2);
        painter.setPen(enabled ? textColor() : disabledTextColor());
        painter.setFont(font());
        painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

}  // namespace appkit
