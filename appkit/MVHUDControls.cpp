#include "appkit/MVHUDControls.h"

#include "appkit/KitPainting.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>

#include <cmath>

namespace appkit {

namespace hud {

QColor white(double alpha)
{
    return QColor::fromRgbF(0.94f, 0.96f, 1.0f, float(alpha));
}

QColor stroke()
{
    return white(0.75);
}

QColor disabledStroke()
{
    return white(0.35);
}

// Made afresh at each use.
Gradient normalFillGradient()
{
    return Gradient(kit::grey(0.46, 0.38), kit::grey(0.12, 0.23));
}

Gradient pressedFillGradient()
{
    return Gradient(white(0.62), white(0.39));
}

Gradient disabledFillGradient()
{
    return Gradient(kit::grey(0.46, 0.18), kit::grey(0.12, 0.03));
}

Gradient fillGradientFor(bool enabled, bool pressed)
{
    return !enabled ? disabledFillGradient() : pressed ? pressedFillGradient() : normalFillGradient();
}

}  // namespace hud

namespace {

QFont fontForControlSize(ControlSize size)
{
    switch (size) {
    case ControlSize::Small:
        return kit::systemFont(11);
    case ControlSize::Mini:
        return kit::systemFont(9);
    default:
        return kit::systemFont(13);
    }
}

}  // namespace

MVHUDTextField::MVHUDTextField(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, Qt::white);
    // Selected text: black on light gray.
    colours.setColor(QPalette::Highlight, kit::grey(0.8));
    colours.setColor(QPalette::HighlightedText, Qt::black);
    setPalette(colours);
    setAttribute(Qt::WA_TranslucentBackground);
}

void MVHUDTextField::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    if (isReadOnly())
        return;
    QPainter painter(this);
    painter.setPen(QPen(hud::stroke(), 1));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

MVHUDBox::MVHUDBox(QWidget* parent) : QFrame(parent)
{
}

void MVHUDBox::setBoxType(int type)
{
    m_boxType = type;
    update();
}

QRectF MVHUDBox::separatorLine(const QRectF& bounds)
{
    QRectF line = bounds;
    if (line.height() < 10)
        line.setHeight(1);
    else
        line.setWidth(1);
    return line;
}

void MVHUDBox::paintEvent(QPaintEvent* event)
{
    if (m_boxType != Separator) {
        QFrame::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.fillRect(separatorLine(QRectF(rect())), kit::grey(0.4));
}

MVHUDButton::MVHUDButton(QWidget* parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

QRectF MVHUDButton::buttonRectWithFrame(const QRectF& frame)
{
    return QRectF(frame.x(), frame.y(), frame.width(), 18);
}

QSize MVHUDButton::sizeHint() const
{
    return QSize(int(std::ceil(kit::textSize(text(), kit::systemFont(11)).width())) + 24, 18);
}

void MVHUDButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bezel = buttonRectWithFrame(QRectF(rect()));
    const bool enabled = isEnabled();
    const Gradient fill = hud::fillGradientFor(enabled, isDown());
    QPainterPath path;
    path.addRoundedRect(bezel.adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    QPainterPathStroker outline;
    outline.setWidth(1);
    drawShadow(painter, outline.createStroke(path).united(path), shadowWithColor(QColor::fromRgbF(0, 0, 0, 0.55f), 1, QSizeF(0, 1)));
    painter.strokePath(path, QPen(enabled ? hud::stroke() : hud::disabledStroke(), 1));
    fill.drawInPath(painter, path, 90);
    const QFont font = kit::systemFont(11);
    const QSizeF size = kit::textSize(text(), font);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(1, 1, 1, enabled ? 1.0f : 0.5f));
    const QPointF origin(std::floor(bezel.center().x() - size.width() / 2), std::floor(bezel.center().y() - size.height() / 2));
    painter.drawText(QRectF(origin, size), Qt::AlignLeft | Qt::AlignTop, text());
}

MVHUDCheckbox::MVHUDCheckbox(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setAttribute(Qt::WA_NoSystemBackground);
}

void MVHUDCheckbox::setControlSize(ControlSize size)
{
    m_controlSize = size;
    updateGeometry();
    update();
}

Shadow MVHUDCheckbox::strokeShadow() const
{
    return shadowWithColor(QColor::fromRgbF(0, 0, 0, 0.7f), 1, QSizeF(0, 1));
}

QSize MVHUDCheckbox::sizeHint() const
{
    return QSize(int(std::ceil(kit::textSize(text(), font()).width())) + 24, 18);
}

void MVHUDCheckbox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    const QRectF box = toggle::frameForButton(frame, m_controlSize);
    QPainterPath path;
    path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    const bool enabled = isEnabled();
    const Gradient fill = hud::fillGradientFor(enabled, isDown());
    drawShadow(painter, path, strokeShadow());
    fill.drawInPath(painter, path, 90);
    painter.strokePath(path, QPen(hud::white(enabled ? 0.75 : 0.35), 1));
    painter.fillPath(toggle::stateMark(frame, m_controlSize, isChecked() ? 1 : 0), enabled ? textColor() : disabledTextColor());
    if (!text().isEmpty()) {
        painter.setPen(enabled ? textColor() : disabledTextColor());
        painter.drawText(toggle::frameForTitle(frame, m_controlSize, 2), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

MVHUDPopUpButton::MVHUDPopUpButton(QWidget* parent) : QComboBox(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void MVHUDPopUpButton::setControlSize(ControlSize size)
{
    m_controlSize = size;
    updateGeometry();
    update();
}

void MVHUDPopUpButton::setPullsDown(bool pullsDown)
{
    m_pullsDown = pullsDown;
    update();
}

void MVHUDPopUpButton::setBordered(bool bordered)
{
    m_bordered = bordered;
    update();
}

Shadow MVHUDPopUpButton::strokeShadow() const
{
    return shadowWithColor(QColor::fromRgbF(0, 0, 0, 0.55f), 1, QSizeF(0, 1));
}

double MVHUDPopUpButton::naturalHeight() const
{
    switch (m_controlSize) {
    case ControlSize::Small:
        return 22;
    case ControlSize::Mini:
        return 15;
    default:
        return 26;
    }
}

QSize MVHUDPopUpButton::sizeHint() const
{
    return QSize(int(std::ceil(kit::textSize(currentText(), fontForControlSize(m_controlSize)).width())) + 40, int(naturalHeight()));
}

QRectF MVHUDPopUpButton::frameForBorderAndBackground(const QRectF& frame, double naturalHeight, ControlSize size)
{
    if (size == ControlSize::Small)
        return QRectF(frame.x() + 3, frame.y() + 1, frame.width() - 7, naturalHeight - 4);
    return QRectF(frame.x(), frame.y(), frame.width(), naturalHeight);
}

QRectF MVHUDPopUpButton::titleRectForBounds(const QRectF& frame, double naturalHeight, ControlSize size)
{
    QRectF title = frameForBorderAndBackground(frame, naturalHeight, size);
    if (size == ControlSize::Small)
        title = QRectF(title.x() + 8, title.y() + 2, title.width() - 29, title.height());
    return title;
}

void MVHUDPopUpButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    const bool enabled = isEnabled();
    const QRectF border = frameForBorderAndBackground(frame, naturalHeight(), m_controlSize);
    if (m_bordered) {
        QPainterPath path;
        path.addRoundedRect(border.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        const Gradient fill = !enabled ? disabledFillGradient() : m_pressed ? pressedFillGradient() : fillGradient();
        const Gradient stroke = enabled ? strokeGradient() : disabledStrokeGradient();
        QPainterPathStroker outline;
        outline.setWidth(1);
        drawShadow(painter, outline.createStroke(path).united(path), strokeShadow());
        // The stroke takes the stroke gradient's colours through source-in on a layer of its own.
        const QImage layer = kit::gradientStrokeLayer(*this, path, stroke, border, QPainter::CompositionMode_SourceIn);
        fill.drawInPath(painter, path, 90);
        painter.drawImage(QPointF(0, 0), layer);
    }
    drawArrows(painter, border);
    const QRectF title = titleRectForBounds(frame, naturalHeight(), m_controlSize).adjusted(m_controlSize == ControlSize::Small ? 0 : 8, 0, -20, 0);
    painter.setFont(fontForControlSize(m_controlSize));
    painter.setPen(QColor::fromRgbF(0, 0, 0, 1.0f / 3.0f));
    painter.drawText(title.translated(0, 1), Qt::AlignLeft | Qt::AlignVCenter, currentText());
    painter.setPen(enabled ? textColor() : disabledTextColor());
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, currentText());
}

void MVHUDPopUpButton::drawArrows(QPainter& painter, const QRectF& rect)
{
    const double areaWidth = m_bordered ? 18 : 8;
    const QRectF area(rect.right() - areaWidth, rect.y(), areaWidth, rect.height());
    const double cx = area.center().x(), cy = area.center().y();
    QPainterPath arrows;
    if (m_pullsDown) {
        arrows.addPolygon(QPolygonF({QPointF(cx - 3.5, cy - 2.5), QPointF(cx + 3.5, cy - 2.5), QPointF(cx, cy + 2.5)}));
    } else {
        arrows.addPolygon(QPolygonF({QPointF(cx - 2.5, cy - 1), QPointF(cx, cy - 5), QPointF(cx + 2.5, cy - 1)}));
        arrows.closeSubpath();
        arrows.addPolygon(QPolygonF({QPointF(cx - 2.5, cy + 1), QPointF(cx, cy + 5), QPointF(cx + 2.5, cy + 1)}));
    }
    arrows.closeSubpath();
    painter.fillPath(arrows.translated(0, 1), Qt::black);
    painter.fillPath(arrows, isEnabled() ? textColor() : disabledTextColor());
}

void MVHUDPopUpButton::mousePressEvent(QMouseEvent* event)
{
    m_pressed = true;
    update();
    QComboBox::mousePressEvent(event);
}

void MVHUDPopUpButton::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressed = false;
    update();
    QComboBox::mouseReleaseEvent(event);
}

}  // namespace appkit
