#include "appkit/MVFlatTabStyle.h"

#include "appkit/MVTabBarAddTabButton.h"
#include "appkit/MVTabBarControl.h"
#include "appkit/MVTabBarOverflowButton.h"
#include "appkit/ResourceBundle.h"
#include "foundation/AppearanceAdditions.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace appkit {
namespace {

QColor grey(double level)
{
    return QColor::fromRgbF(level, level, level, 1.0);
}

Gradient greys(double start, double end)
{
    return Gradient(grey(start), grey(end));
}

// Template pictures take the colour of the text around them.
QImage tinted(const QImage& image, const QColor& color)
{
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), color);
    return result;
}

}  // namespace

MVFlatTabStyle::Colors MVFlatTabStyle::colorsFor(bool dark, bool activeWindow)
{
    if (!dark && activeWindow)
        return {greys(0.895, 0.872), greys(0.828, 0.809), greys(0.75, 0.73), greys(0.828, 0.809),
                grey(0.76), grey(0.698), grey(0.631), grey(0.58), grey(0.761), grey(0.761)};
    if (dark && activeWindow)
        return {greys(0.227, 0.207), greys(0.16, 0.145), greys(0.141, 0.129), greys(0.16, 0.145),
                grey(0.313), grey(0.413), grey(0.219), grey(0.319), grey(0.35), grey(0.0)};
    if (!dark)
        return {greys(0.964, 0.964), greys(0.925, 0.925), greys(0.964, 0.964), greys(0.925, 0.925),
                grey(0.839), grey(0.768), grey(0.839), grey(0.768), grey(0.678), grey(0.678)};
    return {greys(0.176, 0.176), greys(0.121, 0.121), greys(0.109, 0.109), greys(0.121, 0.121),
            grey(0.313), grey(0.413), grey(0.219), grey(0.319), grey(0.266), grey(0.0)};
}

MVFlatTabStyle::MVFlatTabStyle() : m_active(colorsFor(false, true)), m_inactive(colorsFor(false, false))
{
    updateColors();
}

void MVFlatTabStyle::updateColors()
{
    updateColors(mv_isDark());
}

void MVFlatTabStyle::updateColors(bool dark)
{
    m_isDark = dark;
    m_active = colorsFor(dark, true);
    m_inactive = colorsFor(dark, false);
}

const MVFlatTabStyle::Colors& MVFlatTabStyle::colors(const MVTabBarControl* bar) const
{
    return tabstyle::isWindowActive(bar) ? m_active : m_inactive;
}

QRectF MVFlatTabStyle::addTabButtonFrame(const QRectF& barFrame) const
{
    return QRectF(barFrame.width() - rightMarginForTabBar() + 1, 0, rightMarginForTabBar() - 1, barFrame.height());
}

QRectF MVFlatTabStyle::overflowButtonFrame(const QRectF& barFrame) const
{
    return QRectF(addTabButtonFrame(barFrame).x() - overflowButtonWidth(), 0, overflowButtonWidth(), barFrame.height());
}

QRectF MVFlatTabStyle::titleRectForTabCell(MVTabBarCell* cell) const
{
    const QRectF a = cell->animatedFrame();
    return QRectF(a.x() + 6 + 16 + 6, 2, a.width() - 56, a.height() - 4);
}

QRectF MVFlatTabStyle::closeButtonRectForTabCell(MVTabBarCell* cell) const
{
    if (!cell->hasCloseButton())
        return {};
    const QRectF a = cell->animatedFrame();
    return QRectF(a.x() + 6, std::ceil((a.height() - 4) / 2 + 2 - 8), 16, 16);
}

QRectF MVFlatTabStyle::progressIndicatorRectForTabCell(MVTabBarCell* cell) const
{
    if (cell->isProgressIndicatorHidden())
        return {};
    const QRectF a = cell->animatedFrame();
    return QRectF(a.x() + a.width() - 6 - 16, std::ceil((a.height() - 4) / 2 + 2 - 8), 16, 16);
}

const MVFlatTabStyle::TitleAttributes& MVFlatTabStyle::titleAttributes(const MVTabBarControl* bar)
{
    const QPalette palette = bar ? bar->palette() : QApplication::palette();
    const QColor text = palette.color(QPalette::WindowText);
    const bool dark = mv_isDark(palette);
    if (!m_haveTitleAttributes || text != m_titleAttributesText || dark != m_titleAttributesDark) {
        QFont font = QApplication::font();
        font.setPixelSize(11);
        QColor secondary = text;
        secondary.setAlphaF(0.55);
        m_titleAttributes = {font, text, dark ? secondary : QColor::fromRgbF(0.4, 0.4, 0.4, 1.0)};
        m_titleAttributesText = text;
        m_titleAttributesDark = dark;
        m_haveTitleAttributes = true;
    }
    return m_titleAttributes;
}

TabTitle MVFlatTabStyle::attributedStringValueForTabCell(MVTabBarCell* cell)
{
    MVTabBarControl* bar = cell->controlView();
    if (!bar)
        return {};
    const TitleAttributes& attributes = titleAttributes(bar);
    TabTitle title;
    title.font = attributes.font;
    title.foreground = attributes.unselected;
    if (tabstyle::isWindowActive(bar)) {
        if (cell->state())
            title.foreground = attributes.selected;
        if ((cell->state() || cell->isHighlighted()) && cell->hasVisibleBackgroundColor())
            title.foreground = cell->backgroundColor().valueF() > 0.5 ? Qt::black : Qt::white;
    }
    title.text = tabstyle::titleText(cell, bar);
    if (!cell->image().isNull())
        title.image = cell->image().scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return title;
}

void MVFlatTabStyle::drawTabBar(MVTabBarControl* bar, QPainter& painter, const QRectF&)
{
    if (mv_isDark(bar->palette()) != m_isDark)
        updateColors(mv_isDark(bar->palette()));
    const Colors& c = colors(bar);
    const QRectF bounds = bar->rect();
    c.backgroundGradient.drawInRect(painter, bounds, 270);
    painter.fillRect(QRectF(0, bounds.height() - 1, bounds.width(), 1), c.bottomBorderColor);
    tabstyle::drawTabCells(*this, bar, painter);
}

void MVFlatTabStyle::drawTabCell(MVTabBarCell* cell, MVTabBarControl* bar, QPainter& painter)
{
    if (cell->isPlaceholder())
        return;
    const Colors& c = colors(bar);
    const QRectF a = cell->animatedFrame();
    const QRectF t(a.x(), 0, a.width(), a.height());
    if (cell->hasVisibleBackgroundColor()) {
        const QColor color = cell->backgroundColor();
        if (cell->state()) {
            painter.fillRect(t, color);
        } else if (cell->isHighlighted()) {
            c.hoveredTabGradient.drawInRect(painter, t, 270);
            QColor veil = color;
            veil.setAlphaF(0.4);
            painter.fillRect(t, veil);
        } else {
            c.inactiveTabGradient.drawInRect(painter, t, 270);
        }
    } else if (cell->state()) {
        c.activeTabGradient.drawInRect(painter, t, 270);
    } else if (cell->isHighlighted()) {
        c.hoveredTabGradient.drawInRect(painter, t, 270);
    } else {
        c.inactiveTabGradient.drawInRect(painter, t, 270);
    }
    painter.fillRect(QRectF(t.x(), t.y() + t.height() - 1, t.width(), 1), c.bottomBorderColor);
    painter.fillRect(QRectF(t.x() + t.width() - 1, t.y() + 1, 1, t.height() - 2), c.bordersColor);
    if (!cell->isInPlace())
        painter.fillRect(QRectF(t.x(), t.y() + 1, 1, t.height() - 2), c.bordersColor);
    drawTabCellInterior(cell, bar, painter);
}

void MVFlatTabStyle::drawTabCellInterior(MVTabBarCell* cell, MVTabBarControl* bar, QPainter& painter)
{
    const Colors& c = colors(bar);
    const QRectF a = cell->animatedFrame();
    if (cell->hasCloseButton() && !cell->isCloseButtonSuppressed()) {
        const QRectF box = closeButtonRectForTabCell(cell);
        QPainterPath path;
        path.addRoundedRect(box, 2, 2);
        if (cell->closeButtonPressed())
            painter.fillPath(path, cell->state() ? c.activeTabCloseButtonBackgroundClickedColor
                                                 : c.inactiveTabCloseButtonBackgroundClickedColor);
        else if (cell->closeButtonOver())
            painter.fillPath(path, cell->state() ? c.activeTabCloseButtonBackgroundColor
                                                 : c.inactiveTabCloseButtonBackgroundColor);
        QColor icon = bar->palette().color(QPalette::WindowText);
        icon.setAlphaF(0.7);
        // On a coloured selected tab the icon contrasts with the colour.
        if (cell->state() && !cell->closeButtonPressed() && !cell->closeButtonOver() && cell->hasVisibleBackgroundColor())
            icon = cell->backgroundColor().valueF() <= 0.5 ? QColor(Qt::white) : QColor(0, 0, 0, 178);
        tabstyle::drawStopTemplate(painter, QRectF(box.x() + box.width() / 2 - 4, box.y() + box.height() / 2 - 4, 8, 8), icon);
    }
    tabstyle::drawProgressIndicator(*this, cell, painter);
    drawTitle(cell, painter, titleRectForTabCell(cell), a.height());
}

void MVFlatTabStyle::drawTitle(MVTabBarCell* cell, QPainter& painter, const QRectF& titleRect, double shownHeight)
{
    const TabTitle title = cell->attributedStringValue();
    const double h = std::ceil(title.size().height());
    title.draw(painter, tabstyle::titleRectAt(titleRect, std::floor((shownHeight - 4) / 2 - h / 2) + 2, h));
}

void MVFlatTabStyle::drawAddTabButton(MVTabBarControl* bar, MVTabBarAddTabButton* button, QPainter& painter, const QRectF&)
{
    const Colors& c = colors(bar);
    const QRectF b = button->rect();
    c.backgroundGradient.drawInRect(painter, b, 270);
    painter.fillRect(QRectF(b.x(), b.y() + b.height() - 1, b.width(), 1), c.bottomBorderColor);
    QColor icon = bar->palette().color(QPalette::WindowText);
    icon.setAlphaF(0.7);
    tabstyle::drawAddTemplate(painter, QRectF(std::floor(b.x() + b.width() / 2 - 5.5), std::ceil(b.y() + b.height() / 2 - 5.5), 11, 11), icon);
}

bool MVFlatTabStyle::drawOverflowButton(MVTabBarControl* bar, MVTabBarOverflowButton* button, QPainter& painter, const QRectF&)
{
    const Colors& c = colors(bar);
    const QRectF b = button->rect();
    painter.fillRect(QRectF(b.x() + b.width() - 1, b.y(), 1, b.height()), c.bottomBorderColor);
    const platform::Image image = kitImageNamed(QStringLiteral("MVTabBar_Flat_OverflowThinTemplate"));
    if (!image.isNull()) {
        QColor ink = bar->palette().color(QPalette::WindowText);
        ink.setAlphaF(0.7);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(std::floor(b.x() + b.width() / 2 - 6), std::ceil(b.y() + b.height() / 2 - 6), 12, 12),
                          tinted(image.representations().last(), ink));
    }
    return true;
}

QImage MVFlatTabStyle::pulledImageForTabCell(MVTabBarCell* cell)
{
    const QRectF a = cell->animatedFrame();
    QImage image = tabstyle::pulledTabCanvas(a);
    QPainter painter(&image);
    const QRectF bounds(0, 0, a.width(), a.height());
    // Always the active-window look, without close button or spinner.
    const Colors active = colorsFor(m_isDark, true);
    active.activeTabGradient.drawInRect(painter, bounds, 270);
    painter.setPen(active.bordersColor);
    painter.drawRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
    drawTitle(cell, painter, titleRectForTabCell(cell).translated(-a.x(), -a.y()), a.height());
    return image;
}

}  // namespace appkit
