#include "app/shell/welcome/XRWelcomeButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

std::optional<QPointF> XRWelcomeButton::imageOrigin(int position, const Layout& l)
{
    if (position == NoImage || l.image.isEmpty())
        return std::nullopt;
    const double w = l.button.width(), h = l.button.height(), iw = l.image.width(), ih = l.image.height();
    const double tw = l.title.width(), th = l.title.height(), s = l.spacing;
    switch (position) {
    case ImageOnly:
    case ImageOverlaps: return QPointF((w - iw) / 2, (h - ih) / 2);
    case ImageLeft:
    case ImageLeading: return QPointF(l.hugsTitle ? (w - iw - tw) / 2 - s : s, (h - ih) / 2);
    case ImageRight:
    case ImageTrailing: return QPointF(l.hugsTitle ? (w - iw + tw) / 2 + s : w - iw - s, (h - ih) / 2);
    case ImageBelow: return QPointF((w - iw) / 2, l.hugsTitle ? (h - ih + th) / 2 + s : h - ih - s);
    case ImageAbove: return QPointF((w - iw) / 2, l.hugsTitle ? (h - ih - th) / 2 - s : s);
    default: return QPointF(0, 0);
    }
}

std::optional<QPointF> XRWelcomeButton::titleOrigin(int position, const Layout& l)
{
    if (position == ImageOnly || l.title.isEmpty())
        return std::nullopt;
    const double w = l.button.width(), h = l.button.height(), iw = l.image.width(), ih = l.image.height();
    const double tw = l.title.width(), th = l.title.height(), s = l.spacing;
    switch (position) {
    case NoImage:
    case ImageOverlaps: return QPointF((w - tw) / 2, (h - th) / 2);
    case ImageLeft:
    case ImageLeading: return QPointF(l.hugsTitle ? (w + iw - tw) / 2 + s : w - tw - s, (h - th) / 2);
    case ImageRight:
    case ImageTrailing: return QPointF(l.hugsTitle ? (w - iw - tw) / 2 - s : s, (h - th) / 2);
    case ImageBelow: return QPointF((w - tw) / 2, l.hugsTitle ? (h - ih - th) / 2 - s : s);
    case ImageAbove: return QPointF((w - tw) / 2, l.hugsTitle ? (h + ih - th) / 2 + s : h - th - s);
    default: return QPointF(0, 0);
    }
}

QPointF XRWelcomeButton::roundedOrigin(QPointF origin)
{
    return QPointF(std::round(origin.x()), std::round(origin.y()));
}

XRWelcomeButton::XRWelcomeButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::TabFocus);
    m_normal = {QColor(), QColor(0x1f, 0x6f, 0xeb), Qt::white, Qt::white};
    m_highlight = {QColor(), QColor(0x14, 0x4f, 0xb0), Qt::white, Qt::white};
}

void XRWelcomeButton::setMomentary(bool momentary) { m_momentary = momentary; update(); }
void XRWelcomeButton::setOn(bool on) { m_on = on; update(); }
void XRWelcomeButton::setImagePosition(int position) { m_imagePosition = position; updateGeometry(); update(); }
void XRWelcomeButton::setImageHugsTitle(bool hugs) { m_hugsTitle = hugs; update(); }
void XRWelcomeButton::setSpacing(double spacing) { m_spacing = spacing; updateGeometry(); update(); }
void XRWelcomeButton::setCornerRadius(double radius) { m_cornerRadius = radius; updateGeometry(); update(); }
void XRWelcomeButton::setBorderWidth(double width) { m_borderWidth = width; update(); }
void XRWelcomeButton::setNormalColors(const Colors& colors) { m_normal = colors; update(); }
void XRWelcomeButton::setHighlightColors(const Colors& colors) { m_highlight = colors; update(); }

XRWelcomeButton::Colors XRWelcomeButton::shownColors() const
{
    if (!m_on)
        return m_normal;
    Colors colors = m_highlight;
    if (!colors.background.isValid() && m_normal.background.isValid())
        colors.background = m_normal.background.darker(130);  // the pressed look of the normal background
    return colors;
}

XRWelcomeButton::Layout XRWelcomeButton::currentLayout() const
{
    Layout layout;
    layout.button = size();
    if (!icon().isNull() && m_imagePosition != NoImage)
        layout.image = iconSize();
    if (!text().isEmpty())
        layout.title = QSizeF(std::ceil(fontMetrics().horizontalAdvance(text())), std::ceil(fontMetrics().height()));
    layout.spacing = m_spacing;
    layout.hugsTitle = m_hugsTitle;
    return layout;
}

QSize XRWelcomeButton::sizeHint() const
{
    const QSize title(fontMetrics().horizontalAdvance(text()), fontMetrics().height());
    QSize content = title;
    if (!icon().isNull() && m_imagePosition != NoImage) {
        if (m_imagePosition == ImageOnly)
            content = iconSize();
        else if (m_imagePosition == ImageAbove || m_imagePosition == ImageBelow)
            content = QSize(std::max(title.width(), iconSize().width()), title.height() + iconSize().height() + int(2 * m_spacing));
        else
            content = QSize(title.width() + iconSize().width() + int(2 * m_spacing), std::max(title.height(), iconSize().height()));
    }
    // A button's own padding, then twice the corner radius in width.
    return QSize(content.width() + 24 + int(2 * m_cornerRadius), content.height() + 12);
}

void XRWelcomeButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Colors colors = shownColors();
    const QRectF frame = QRectF(rect()).adjusted(m_borderWidth / 2, m_borderWidth / 2, -m_borderWidth / 2, -m_borderWidth / 2);
    painter.setPen(m_borderWidth > 0 && colors.border.isValid() ? QPen(colors.border, m_borderWidth) : QPen(Qt::NoPen));
    painter.setBrush(colors.background.isValid() ? QBrush(colors.background) : QBrush(Qt::NoBrush));
    painter.drawRoundedRect(frame, kDrawnCornerRadius, kDrawnCornerRadius);

    const Layout layout = currentLayout();
    if (const auto origin = imageOrigin(m_imagePosition, layout)) {
        // The image's own colours are not shown: its shape is filled with the image colour.
        QImage stencil = icon().pixmap(iconSize(), devicePixelRatioF()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter fill(&stencil);
        fill.setCompositionMode(QPainter::CompositionMode_SourceIn);
        fill.fillRect(stencil.rect(), colors.image.isValid() ? colors.image : QColor(Qt::transparent));
        fill.end();
        painter.drawImage(QRectF(roundedOrigin(*origin), layout.image), stencil);
    }
    if (const auto origin = titleOrigin(m_imagePosition, layout)) {
        painter.setPen(colors.title.isValid() ? colors.title : palette().color(QPalette::ButtonText));
        painter.drawText(QRectF(roundedOrigin(*origin), layout.title), Qt::AlignLeft | Qt::AlignTop, text());
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kDrawnCornerRadius, kDrawnCornerRadius);
    }
}

void XRWelcomeButton::toggle()
{
    m_on = !m_on;
    update();
}

void XRWelcomeButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    m_mouseDown = true;
    toggle();
}

void XRWelcomeButton::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_mouseDown || rect().contains(event->position().toPoint()))
        return;
    // Leaving cancels the press: the state goes back to what it was, and the release sends nothing.
    m_mouseDown = false;
    toggle();
}

void XRWelcomeButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_mouseDown)
        return;
    m_mouseDown = false;
    if (m_momentary)
        toggle();
    emit clicked(m_on);
}

void XRWelcomeButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!m_momentary)
            toggle();
        emit clicked(m_on);
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void XRWelcomeButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        // A disabled button lets clicks fall through to what lies behind it.
        setAttribute(Qt::WA_TransparentForMouseEvents, !isEnabled());
        update();
    }
    QAbstractButton::changeEvent(event);
}
