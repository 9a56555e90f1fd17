#include "appkit/MVImageAndTextCell.h"

#include "appkit/KitPainting.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace appkit {

MVImageAndTextCell::MVImageAndTextCell(QObject* parent) : QStyledItemDelegate(parent)
{
    setCellStyle(0);
}

void MVImageAndTextCell::setCellStyle(int style)
{
    if (style < 0 || style > 2)
        return;
    m_verticalAlignment = Centre;
    m_indentation = 0;
    m_imagePadding = QSizeF(6, 2);
    m_imageSize = QSizeF(16, 16);
    m_rightImageSize = style == 0 ? QSizeF(16, 16) : QSizeF(0, 0);
    m_textShadow.reset();
    if (style == 2) {
        const Shadow shadow = shadowWithColor(QColor::fromRgbF(0, 0, 0, 0.3f), 1.5, QSizeF(1, -1));
        m_activeHighlightTextShadow = shadow;
        m_inactiveHighlightTextShadow = shadow;
    } else {
        m_activeHighlightTextShadow.reset();
        m_inactiveHighlightTextShadow.reset();
    }
    m_activeHighlightTextColor = Qt::white;
    m_inactiveHighlightTextColor = style == 0 ? QColor(Qt::black) : QColor(Qt::white);
    m_focusRingStyle = style == 0 ? PlatformFocusRing : ThinFocusRing;
}

QString MVImageAndTextCell::firstLine(const QString& text)
{
    const qsizetype carriageReturn = text.indexOf(QLatin1Char('\r'));
    if (carriageReturn >= 0)
        return text.left(carriageReturn);
    const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'));
    return lineFeed >= 0 ? text.left(lineFeed) : text;
}

QColor MVImageAndTextCell::titleColor(bool highlighted, bool controlActive, const QColor& normal) const
{
    if (!highlighted)
        return normal;
    return controlActive ? m_activeHighlightTextColor : m_inactiveHighlightTextColor;
}

QRectF MVImageAndTextCell::imageFrame(const QRectF& cellFrame, const QSizeF& imageOwnSize) const
{
    const QSizeF size = m_imageSize.isEmpty() ? imageOwnSize : m_imageSize;
    const double x = cellFrame.x() + m_indentation + m_imagePadding.width();
    double y = 0;
    switch (m_verticalAlignment) {
    case Centre:
        y = cellFrame.y() + std::ceil((cellFrame.height() - size.height()) / 2.0);
        break;
    case Top:
        y = cellFrame.y() + m_imagePadding.height();
        break;
    case Bottom:
        y = cellFrame.y() + cellFrame.height() - m_imagePadding.height() - size.height();
        break;
    default:
        break;
    }
    return QRectF(x, y, size.width(), size.height());
}

QRectF MVImageAndTextCell::rightImageFrame(const QRectF& cellFrame, bool hasRightImage) const
{
    if (!hasRightImage)
        return {};
    const QSizeF size = m_rightImageSize;
    const double offset = std::floor(cellFrame.height() / 2.0 - size.height() / 2.0);
    return QRectF(cellFrame.x() + cellFrame.width() - size.width() - 4, cellFrame.y() + offset, size.width(), size.height());
}

QRectF MVImageAndTextCell::titleFrame(const QRectF& cellFrame, const QSizeF& titleSize, const QSizeF& leftImageOwnSize, bool hasLeftImage,
                                      bool hasRightImage) const
{
    QRectF title(cellFrame.x(), cellFrame.y(), cellFrame.width(), titleSize.height());
    if (hasLeftImage) {
        const QRectF image = imageFrame(cellFrame, leftImageOwnSize);
        title.setX(image.x() + image.width() + m_imagePadding.width());
        title.setWidth(cellFrame.x() + cellFrame.width() - title.x());
    } else {
        const double width = title.width();
        title.setX(cellFrame.x() + m_indentation + 2);
        title.setWidth(width);
    }
    if (hasRightImage) {
        const QRectF right = rightImageFrame(cellFrame, true);
        title.setWidth(right.x() - title.x() - 4);
    }
    if (title.x() + title.width() > cellFrame.x() + cellFrame.width() - 4)
        title.setWidth(cellFrame.x() + cellFrame.width() - 4 - title.x());
    double y = cellFrame.y();
    switch (m_verticalAlignment) {
    case Centre:
        y = cellFrame.y() + std::ceil((cellFrame.height() - titleSize.height()) / 2.0);
        break;
    case Top:
        y = cellFrame.y() + m_imagePadding.height() + 1;
        break;
    case Bottom:
        y = cellFrame.y() + cellFrame.height() - 2 - titleSize.height();
        break;
    default:
        break;
    }
    title.moveTop(y);
    return title;
}

QRectF MVImageAndTextCell::expansionFrame(const QRectF& cellFrame, double naturalWidth)
{
    if (cellFrame.width() < naturalWidth + 12)
        return QRectF(cellFrame.x(), cellFrame.y(), naturalWidth + 12, cellFrame.height());
    return {};
}

namespace {

QImage imageFromData(const QVariant& data)
{
    if (data.canConvert<QImage>() && !data.value<QImage>().isNull())
        return data.value<QImage>();
    if (data.canConvert<QPixmap>() && !data.value<QPixmap>().isNull())
        return data.value<QPixmap>().toImage();
    if (data.canConvert<QIcon>() && !data.value<QIcon>().isNull())
        return data.value<QIcon>().pixmap(32, 32).toImage();
    return {};
}

}  // namespace

MVImageAndTextCell::RowContent MVImageAndTextCell::contentOf(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    RowContent content;
    content.title = firstLine(index.data(Qt::DisplayRole).toString());
    content.image = imageFromData(index.data(Qt::DecorationRole));
    if (content.image.isNull())
        content.image = m_image;
    content.rightImage = imageFromData(index.data(kRightImageRole));
    if (content.rightImage.isNull())
        content.rightImage = m_rightImage;
    const QVariant detail = index.data(kDetailTextRole);
    content.detail = detail.isValid() ? detail.toString() : m_detailText;
    content.font = option.font;
    return content;
}

QSizeF MVImageAndTextCell::leftImageSize(const RowContent& content) const
{
    return content.image.isNull() ? QSizeF() : content.image.deviceIndependentSize();
}

QRectF MVImageAndTextCell::titleFrameFor(const QRectF& cellFrame, const RowContent& content) const
{
    return titleFrame(cellFrame, kit::textSize(content.title, content.font), leftImageSize(content), !content.image.isNull(),
                      !content.rightImage.isNull());
}

void MVImageAndTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const RowContent content = contentOf(option, index);
    const QRectF cell(option.rect);
    const bool highlighted = option.state & QStyle::State_Selected;
    const QWidget* view = option.widget;
    const bool windowActive = view && view->isActiveWindow();
    const bool controlActive = windowActive && view->hasFocus();
    painter->save();
    // The selection behind the cell is the view's (a gradient table draws its own).
    QStyleOptionViewItem background = option;
    background.text.clear();
    background.icon = QIcon();
    background.features &= ~QStyleOptionViewItem::HasDecoration;
    // Only the platform look draws the style's focus frame; the others draw their own ring or none.
    if (m_focusRingStyle != PlatformFocusRing)
        background.state &= ~QStyle::State_HasFocus;
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, view);

    const QRectF title = titleFrameFor(cell, content);
    if ((option.state & QStyle::State_HasFocus) && windowActive && m_focusRingStyle == ThinFocusRing) {
        const QRectF ring(title.x() - 2, title.y() - 2, title.width() + 3, title.height() + 4);
        painter->fillRect(ring, Qt::white);
        painter->setPen(QPen(Qt::black, 1));
        painter->drawRect(ring.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (!content.image.isNull())
        painter->drawImage(imageFrame(cell, leftImageSize(content)), content.image);
    if (!content.rightImage.isNull())
        painter->drawImage(rightImageFrame(cell, true), content.rightImage);

    const QColor normal = option.palette.color(option.state & QStyle::State_Enabled ? QPalette::Active : QPalette::Disabled, QPalette::Text);
    const QColor colour = titleColor(highlighted, controlActive, normal);
    const std::optional<Shadow> shadow = highlighted ? (controlActive ? m_activeHighlightTextShadow : m_inactiveHighlightTextShadow) : m_textShadow;
    auto drawLine = [&](const QRectF& box, const QString& text, const QFont& font) {
        const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(0.0, box.width()));
        painter->setFont(font);
        if (shadow) {
            painter->setPen(shadow->color);
            // Shadow offsets count y up.
            painter->drawText(box.translated(shadow->offset.width(), -shadow->offset.height()), Qt::AlignLeft | Qt::AlignTop, shown);
        }
        painter->setPen(colour);
        painter->drawText(box, Qt::AlignLeft | Qt::AlignTop, shown);
    };
    drawLine(title, content.title, content.font);
    if (!content.detail.isNull()) {
        const QFont small = kit::systemFont(9);
        const double height = std::ceil(kit::textSize(content.detail, small).height());
        drawLine(QRectF(title.x(), title.y() + title.height() + 1, title.width(), height), content.detail, small);
    }
    painter->restore();
}

QSize MVImageAndTextCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const RowContent content = contentOf(option, index);
    double width = std::ceil(kit::textSize(content.title, content.font).width()) + m_indentation;
    if (!content.image.isNull())
        width += m_imageSize.width();
    const double height = std::max(m_imageSize.height(), double(QStyledItemDelegate::sizeHint(option, index).height()));
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

QWidget* MVImageAndTextCell::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor); line && m_focusRingStyle == ThinFocusRing) {
        QPalette palette = line->palette();
        palette.setColor(QPalette::Base, Qt::white);
        line->setPalette(palette);
        line->setAutoFillBackground(true);
    }
    return editor;
}

void MVImageAndTextCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The editor covers the title only, not the images.
    editor->setGeometry(titleFrameFor(QRectF(option.rect), contentOf(option, index)).toRect());
}

bool MVImageAndTextCell::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QRectF expansion = expansionFrame(QRectF(option.rect), sizeHint(option, index).width());
    if (expansion.isNull())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const RowContent content = contentOf(option, index);
    QToolTip::showText(event->globalPos(), content.title, view, expansion.toRect());
    return true;
}

}  // namespace appkit
