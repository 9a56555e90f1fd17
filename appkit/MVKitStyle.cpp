#include "appkit/MVKitStyle.h"

#include "foundation/AppearanceAdditions.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

QColor mixed(const QColor& a, const QColor& b, double bShare)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * bShare),
                            float(a.greenF() + (b.greenF() - a.greenF()) * bShare),
                            float(a.blueF() + (b.blueF() - a.blueF()) * bShare));
}

// Fusion lets the menu's arrow overlap the text of a tool button whose menu opens on a click, and draws none on a
// button that opens a popover; a button that splits off its arrow (MenuButtonPopup) or shows only an icon is left
// to Fusion.
const QStyleOptionToolButton* textButtonWithMenu(const QStyleOption* option, const QWidget* widget)
{
    const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
    if (!button || button->text.isEmpty() || button->toolButtonStyle == Qt::ToolButtonIconOnly)
        return nullptr;
    const bool opensMenu = (button->features & QStyleOptionToolButton::HasMenu)
                           && !(button->features & QStyleOptionToolButton::MenuButtonPopup);
    const bool opensPopover = widget && widget->property(MVKitStyle::kPopUpArrowProperty).toBool();
    return opensMenu || opensPopover ? button : nullptr;
}

bool showsKeyboardFocus(const QStyleOption* option)
{
    return (option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_KeyboardFocusChange);
}

}  // namespace

MVKitStyle::MVKitStyle(QStyle* base) : QProxyStyle(base ? base : QStyleFactory::create(QStringLiteral("Fusion"))) {}

QColor MVKitStyle::indicatorEdgeColor(const QPalette& palette, bool enabled)
{
    if (!appkit::mv_isDark(palette))
        return {};
    // Far enough from the window for an empty box to be seen, and short of the text, which the check mark uses; a
    // disabled box follows the dimmer disabled text.
    const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
    return mixed(palette.color(group, QPalette::Window), palette.color(group, QPalette::WindowText), 0.45);
}

int MVKitStyle::menuArrowRoom(const QStyleOption* option, const QWidget* widget) const
{
    return pixelMetric(PM_MenuButtonIndicator, option, widget) + 2;
}

void MVKitStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton)
        return;
    const QColor edge = indicatorEdgeColor(option->palette, option->state & State_Enabled);
    if (!edge.isValid() || showsKeyboardFocus(option))
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(edge, 1));
    painter->setBrush(Qt::NoBrush);
    const QRect rect = option->rect;
    if (element == PE_IndicatorCheckBox) {
        // Over Fusion's own outline, in its place.
        painter->drawRect(QRectF(rect.adjusted(0, 0, -1, -1)).translated(0.5, 0.5));
    } else {
        const QPointF centre = QPointF(rect.center()) + QPointF(1, 1);
        const double radius = (rect.width() + (rect.width() + 1) % 2) / 2.0 - 1;
        painter->drawEllipse(centre, radius, radius);
    }
    painter->restore();
}

void MVKitStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                    const QWidget* widget) const
{
    const QStyleOptionToolButton* button = control == CC_ToolButton ? textButtonWithMenu(option, widget) : nullptr;
    if (!button) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The bevel alone, then the text in the room left of the arrow, then the arrow in its own room.
    QStyleOptionToolButton bevel = *button;
    bevel.features &= ~QStyleOptionToolButton::HasMenu;
    bevel.text.clear();
    bevel.icon = QIcon();
    QProxyStyle::drawComplexControl(control, &bevel, painter, widget);

    const int frame = pixelMetric(PM_DefaultFrameWidth, button, widget);
    const int room = menuArrowRoom(button, widget);
    QRect inside = subControlRect(control, button, SC_ToolButton, widget).adjusted(frame, frame, -frame, -frame);
    QRect text = inside.adjusted(0, 0, -room, 0);
    QRect arrow(text.right() + 1, inside.top(), room, inside.height());
    const int side = std::max(5, room - 7);
    arrow = QRect(arrow.left() + (arrow.width() - side) / 2 - 1, arrow.top() + (arrow.height() - side) / 2, side, side);
    if (button->state & (State_Sunken | State_On)) {
        const int dx = pixelMetric(PM_ButtonShiftHorizontal, button, widget);
        const int dy = pixelMetric(PM_ButtonShiftVertical, button, widget);
        arrow.translate(dx, dy);
    }

    QStyleOptionToolButton label = *button;
    label.rect = visualRect(button->direction, button->rect, text);
    drawControl(CE_ToolButtonLabel, &label, painter, widget);

    QStyleOption indicator = *button;
    indicator.rect = visualRect(button->direction, button->rect, arrow);
    drawPrimitive(PE_IndicatorArrowDown, &indicator, painter, widget);
}

QSize MVKitStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                   const QWidget* widget) const
{
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_ToolButton && textButtonWithMenu(option, widget))
        result.rwidth() += menuArrowRoom(option, widget);
    return result;
}
