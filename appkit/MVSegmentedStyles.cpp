#include "appkit/MVSegmentedStyles.h"

#include "appkit/KitPainting.h"
#include "appkit/MVSegmentedControl.h"
#include "appkit/ResourceBundle.h"
#include "foundation/AppearanceAdditions.h"
#include "foundation/GradientAdditions.h"
#include "platform/Assert.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace appkit {

QSizeF StyledTitle::size() const
{
    return kit::textSize(text, font);
}

StyledTitle MVSegmentedStyleDelegate::attributedStringForSegment(const MVSegmentedCell& segment, const MVSegmentedControl&) const
{
    return StyledTitle{segment.title(), kit::systemFont(11), kit::grey(segment.isEnabled() ? 0.03 : 0.5)};
}

double toolbarSegmentWidth(double desiredWidth)
{
    const double width = desiredWidth + 20.0;
    return width < 60.0 ? 80.0 : width;
}

QList<double> largeFlatSegmentWidths(double controlWidth, int count)
{
    QList<double> widths;
    if (count <= 0)
        return widths;
    const double each = std::floor(controlWidth / count);
    for (int index = 0; index < count; ++index)
        widths.append(index == count - 1 ? controlWidth - each * index : each);
    return widths;
}

namespace {

QImage firstRepresentation(const platform::Image& image)
{
    return image.isNull() ? QImage() : image.representations().constLast();
}

void drawTitle(QPainter& painter, const StyledTitle& title, QPointF origin)
{
    const QSizeF size = title.size();
    kit::drawText(painter, QRectF(origin, size), title.text, title.font, title.color);
}

// Shadows of one-line titles: a copy of the text in the shadow's colour at its offset, under the text.
void drawTitleWithShadow(QPainter& painter, const StyledTitle& title, QPointF origin, const QColor& shadow, QPointF offset)
{
    StyledTitle shade = title;
    shade.color = shadow;
    drawTitle(painter, shade, origin + offset);
    drawTitle(painter, title, origin);
}

void registerFrame(MVSegmentedControl& control, MVSegmentedCell* segment, const QRectF& frame)
{
    segment->setCellFrame(frame);
    control.addToolTipRect(frame, segment);
}

class MVSegmentedAquaStyle : public MVSegmentedStyleDelegate
{
public:
    bool autoresizes() const override { return false; }
    QSizeF minimumSize() const override { return QSizeF(0, 20); }
    void drawSegment(QPainter&, const MVSegmentedCell&, int, const QRectF&, const MVSegmentedControl&) override {}
};

class MVSegmentedSmallGrayStyle : public MVSegmentedStyleDelegate
{
public:
    bool autoresizes() const override { return true; }
    QSizeF minimumSize() const override { return QSizeF(0, 20); }

    void drawSegment(QPainter& painter, const MVSegmentedCell& segment, int position, const QRectF& frame,
                     const MVSegmentedControl&) override
    {
        const bool enabled = segment.isEnabled();
        const Gradient fill = enabled && segment.isHighlighted() ? m_pressedFill : m_normalFill;
        const QColor top = enabled ? m_enabledTopStroke : m_disabledTopStroke;
        const QColor bottom = enabled ? m_enabledBottomStroke : m_disabledBottomStroke;

        double x = frame.x(), w = frame.width();
        const double y = frame.y() + 1, h = frame.height() - 1;
        if (position == kSegmentPositionLast) {
            w -= 1;
        } else if (position == kSegmentPositionFirst) {
            x += 1;
            w -= 1;
        }
        QRectF cap, straight, body, text;
        if (position == kSegmentPositionFirst) {
            cap = QRectF(x, y, 10, 18);
            straight = QRectF(x + 10, y, w - 10, 18);
            body = QRectF(x, y, w, 18);
            text = QRectF(x + 5, y, w - 5, h);
        } else if (position == kSegmentPositionLast) {
            straight = QRectF(x, y, w - 10, 18);
            cap = QRectF(x + w - 10, y, 10, 18);
            body = QRectF(x, y, w, 18);
            text = QRectF(x, y, w - 5, h);
        } else if (position == kSegmentPositionMiddle) {
            straight = body = text = QRectF(x, y, w, h);
        }
        const double radius = std::min(8.0, std::min(body.width(), body.height()) / 2.0);
        const QRectF outline = body.adjusted(0, 0.5, 0, -0.5);
        const double minX = outline.left(), maxX = outline.right(), minY = outline.top(), maxY = outline.bottom();
        const QPen stroke(bottom, 1.0);
        auto topLine = [&] { painter.fillRect(QRectF(straight.x(), straight.y() + straight.height() - 1, straight.width(), 1), top); };
        if (position == kSegmentPositionFirst) {
            QPainterPath path;
            path.moveTo(maxX, maxY);
            path.lineTo(minX + radius, maxY);
            kit::appendArcThroughCorner(path, QPointF(minX, maxY), QPointF(minX, minY), radius);
            kit::appendArcThroughCorner(path, QPointF(minX, minY), QPointF(maxX, minY), radius);
            path.lineTo(maxX, minY);
            fill.drawInPath(painter, path, 90);
            painter.strokePath(path, stroke);
            topLine();
        } else if (position == kSegmentPositionLast) {
            QPainterPath path;
            path.moveTo(minX, minY);
            kit::appendArcThroughCorner(path, QPointF(maxX, minY), QPointF(maxX, maxY), radius);
            kit::appendArcThroughCorner(path, QPointF(maxX, maxY), QPointF(minX, maxY), radius);
            path.lineTo(minX, maxY);
            fill.drawInPath(painter, path, 90);
            painter.strokePath(path, stroke);
            topLine();
        } else if (position == kSegmentPositionMiddle) {
            fill.drawInRect(painter, straight, 90);
            topLine();
            painter.fillRect(QRectF(straight.x(), straight.y(), straight.width(), 1), bottom);
        }
        if (position == kSegmentPositionFirst || position == kSegmentPositionMiddle)
            kit::fillPlusDarker(painter, QRectF(body.x() + body.width() - 1, body.y() + 1, 1, straight.height() - 2), m_separatorStroke);

        const StyledTitle title{segment.title(), kit::systemFont(11), kit::grey(enabled ? 0.03 : 0.5)};
        const QSizeF size = title.size();
        const QPointF origin(text.x() + (text.width() - size.width()) * 0.5, text.y() + std::floor(9 - size.height() * 0.5));
        drawTitleWithShadow(painter, title, origin, kit::grey(1.0, 0.8), QPointF(2, -2));
    }

private:
    Gradient m_normalFill{kit::grey255(215), kit::grey255(254)};
    Gradient m_pressedFill{kit::grey255(234), kit::grey255(192)};
    QColor m_disabledTopStroke = kit::grey255(183);
    QColor m_disabledBottomStroke = kit::grey255(183);
    QColor m_enabledTopStroke = kit::grey255(161);
    QColor m_enabledBottomStroke = kit::grey255(157);
    QColor m_separatorStroke = kit::grey255(137, 0.35);
};

class MVSegmentedMetalStyle : public MVSegmentedStyleDelegate
{
public:
    bool autoresizes() const override { return true; }
    QSizeF minimumSize() const override { return QSizeF(0, 20); }

    StyledTitle attributedStringForSegment(const MVSegmentedCell& segment, const MVSegmentedControl&) const override
    {
        return StyledTitle{segment.title(), kit::systemFont(11), kit::grey(segment.isEnabled() ? 0.0 : 0.5)};
    }

    void drawSegment(QPainter& painter, const MVSegmentedCell& segment, int position, const QRectF& frame,
                     const MVSegmentedControl& control) override
    {
        const bool enabled = segment.isEnabled();
        const bool down = enabled && segment.isHighlighted();
        // The platform leaves a disabled segment without background images; ours shows the normal ones faded.
        const platform::Image& left = down ? m_leftDown : m_left;
        const platform::Image& middle = down ? m_middleDown : m_middle;
        const platform::Image& right = down ? m_rightDown : m_right;
        const platform::Image& separator = down ? m_separatorDown : m_separator;
        const double opacity = enabled ? 1.0 : 0.5;
        const double x = frame.x(), y = frame.y(), w = frame.width();
        QRectF text = frame;
        double referenceHeight = middle.size().height();
        if (position == kSegmentPositionFirst) {
            const QSizeF size = left.size();
            kit::drawImage(painter, firstRepresentation(left), QRectF(x, y, size.width(), size.height()), opacity);
            kit::drawImage(painter, firstRepresentation(middle), QRectF(x + size.width(), y, w - size.width(), size.height()), opacity);
            text.setLeft(text.left() + size.width() * 0.5);
            referenceHeight = size.height();
        } else if (position == kSegmentPositionLast) {
            const QSizeF size = right.size();
            kit::drawImage(painter, firstRepresentation(right), QRectF(x + w - size.width(), y, size.width(), size.height()), opacity);
            kit::drawImage(painter, firstRepresentation(middle), QRectF(x, y, w - size.width(), size.height()), opacity);
            text.setRight(text.right() - size.width() * 0.5);
            referenceHeight = size.height();
        } else {
            kit::drawImage(painter, firstRepresentation(middle), frame, opacity);
        }
        if ((position == kSegmentPositionFirst || position == kSegmentPositionMiddle) && control.segmentCount() > 0) {
            const QSizeF size = separator.size();
            kit::drawImagePlusDarker(painter, firstRepresentation(separator), QRectF(x + w - size.width(), y, size.width(), size.height()));
        }
        const StyledTitle title = attributedStringForSegment(segment, control);
        const QSizeF size = title.size();
        drawTitle(painter, title, QPointF(text.x() + (text.width() - size.width()) * 0.5,
                                          text.y() + std::floor(referenceHeight * 0.5 - size.height() * 0.5)));
    }

private:
    platform::Image m_left = kitImageNamed(QStringLiteral("seg_metal_left"));
    platform::Image m_middle = kitImageNamed(QStringLiteral("seg_metal"));
    platform::Image m_right = kitImageNamed(QStringLiteral("seg_metal_right"));
    platform::Image m_leftDown = kitImageNamed(QStringLiteral("seg_metal_left_down"));
    platform::Image m_middleDown = kitImageNamed(QStringLiteral("seg_metal_down"));
    platform::Image m_rightDown = kitImageNamed(QStringLiteral("seg_metal_right_down"));
    platform::Image m_separator = kitImageNamed(QStringLiteral("seg_metal_separator"));
    platform::Image m_separatorDown = kitImageNamed(QStringLiteral("seg_metal_separator_down"));
};

class MVSegmentedSquareGradientStyle : public MVSegmentedStyleDelegate
{
public:
    bool autoresizes() const override { return false; }
    QSizeF minimumSize() const override { return QSizeF(0, 20); }
    bool implementsLayoutSegments() const override { return true; }

    void layoutSegments(const QList<MVSegmentedCell*>& segments, MVSegmentedControl& control) override
    {
        control.removeAllToolTips();
        double x = 0.0;
        for (qsizetype index = 0; index < segments.size(); ++index) {
            const double width = segments[index]->desiredCellWidth() + (index > 0 ? 1.0 : 0.0);
            registerFrame(control, segments[index], QRectF(x, 0, width, control.height()));
            x += width;
        }
    }

    void drawSegment(QPainter& painter, const MVSegmentedCell& segment, int position, const QRectF& frame,
                     const MVSegmentedControl& control) override
    {
        const Gradient* topGradient = &m_normalTop;
        const Gradient* bottomGradient = segment.isEnabled() ? &m_normalBottom : &m_normalDisabledBottom;
        if (segment.state() == 1) {
            topGradient = &m_selectedTop;
            bottomGradient = &m_selectedBottom;
        } else if (segment.isHighlighted()) {
            topGradient = &m_highlightedTop;
            bottomGradient = &m_highlightedBottom;
        }
        const double x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
        const double half = std::floor(h * 0.5);
        topGradient->drawInRect(painter, QRectF(x, y + h - half, w, half), 270);
        bottomGradient->drawInRect(painter, QRectF(x, y, w, h - half), 270);
        if (position != kSegmentPositionLast && control.segmentCount() > 0)
            painter.fillRect(QRectF(x + w - 1, y, 1, h), kit::grey(0.7));
        const platform::Image image = segment.image();
        if (!image.isNull()) {
            const QSizeF size = image.size();
            kit::drawImage(painter, firstRepresentation(image),
                           QRectF(x + std::floor(w * 0.5 - size.width() * 0.5), y + std::floor(h * 0.5 - size.height() * 0.5),
                                  size.width(), size.height()),
                           segment.isEnabled() ? 1.0 : 0.4);
        }
    }

private:
    Gradient m_normalDisabledBottom{kit::grey(0.95), kit::grey(0.97)};
    Gradient m_normalTop{kit::grey(0.98), kit::grey(0.98)};
    Gradient m_normalBottom{kit::grey(0.93), kit::grey(0.97)};
    Gradient m_selectedTop{kit::grey(0.78), kit::grey(0.82)};
    Gradient m_selectedBottom{kit::grey(0.72), kit::grey(0.78)};
    Gradient m_highlightedTop{kit::grey(0.88), kit::grey(0.91)};
    Gradient m_highlightedBottom{kit::grey(0.82), kit::grey(0.88)};
};

class MVSegmentedToolbarStyle : public MVSegmentedStyleDelegate
{
public:
    bool autoresizes() const override { return false; }
    QSizeF minimumSize() const override { return QSizeF(0, 71); }
    bool implementsLayoutSegments() const override { return true; }
    bool implementsDrawBackground() const override { return true; }
    bool implementsDesiredSizeOfControl() const override { return true; }

    void layoutSegments(const QList<MVSegmentedCell*>& segments, MVSegmentedControl& control) override
    {
        control.removeAllToolTips();
        double x = 0.0;
        for (MVSegmentedCell* segment : segments) {
            const double width = toolbarSegmentWidth(segment->desiredCellWidth());
            registerFrame(control, segment, QRectF(x, 0, width, control.height()));
            x += width;
        }
    }

    QSizeF desiredSizeOfControl(const MVSegmentedControl& control) const override
    {
        double width = 0.0;
        for (const MVSegmentedCell* segment : control.segments())
            width += toolbarSegmentWidth(segment->desiredCellWidth());
        return QSizeF(width, 71);
    }

    void drawBackground(QPainter& painter, const QRectF&, const MVSegmentedControl& control) override
    {
        painter.fillRect(QRectF(0, 0, control.width(), control.height()), m_background);
        painter.fillRect(QRectF(0, 0, control.width(), 1), m_border);
    }

    void drawSegment(QPainter& painter, const MVSegmentedCell& segment, int, const QRectF& frame,
                     const MVSegmentedControl& control) override
    {
        const double x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
        if (control.indexOfSegment(&segment) == control.selectedSegment()) {
            painter.fillRect(QRectF(x + 3, y + 1, w - 6, h - 1), m_selectedBorder);
            painter.fillRect(QRectF(x + 4, y + 1, w - 8, h - 1), m_selectedBackground);
        }
        const platform::Image image = segment.image();
        if (!image.isNull()) {
            QImage picture = firstRepresentation(image).scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            picture.setDevicePixelRatio(2.0);
            if (segment.isHighlighted()) {
                QImage darker = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                QPainter shade(&darker);
                shade.setCompositionMode(QPainter::CompositionMode_SourceAtop);
                shade.fillRect(QRectF(0, 0, 32, 32), QColor(0, 0, 0, 128));
                shade.end();
                picture = darker;
            }
            kit::drawImage(painter, picture, QRectF(x + std::floor(w * 0.5 - 16), y + 24, 32, 32), segment.isEnabled() ? 1.0 : 0.5);
        }
        const StyledTitle title{segment.title(), kit::systemFont(11), kit::grey(segment.isEnabled() ? 0.03 : 0.5)};
        drawTitle(painter, title, QPointF(x + (w - title.size().width()) * 0.5, y + 7));
    }

private:
    QColor m_background = kit::grey(0.96);
    QColor m_selectedBackground = kit::grey(0.84);
    QColor m_selectedBorder = kit::grey(0.7);
    QColor m_border = kit::grey(0.5);
};

class MVSegmentedLargeFlatStyle : public MVSegmentedStyleDelegate
{
public:
    bool autoresizes() const override { return true; }
    QSizeF minimumSize() const override { return QSizeF(0, 38); }
    bool implementsLayoutSegments() const override { return true; }

    void layoutSegments(const QList<MVSegmentedCell*>& segments, MVSegmentedControl& control) override
    {
        control.removeAllToolTips();
        const QList<double> widths = largeFlatSegmentWidths(control.width(), int(segments.size()));
        double x = 0.0;
        for (qsizetype index = 0; index < segments.size(); ++index) {
            registerFrame(control, segments[index], QRectF(x, 0, widths[index], 38));
            x += widths[index];
        }
    }

    StyledTitle attributedStringForSegment(const MVSegmentedCell& segment, const MVSegmentedControl& control) const override
    {
        const QPalette& palette = control.palette();
        const bool dark = mv_isDark(palette);
        if (!segment.isEnabled())
            return {segment.title(), kit::systemFont(13), dark ? palette.color(QPalette::Disabled, QPalette::WindowText) : kit::grey(0.65)};
        if (segment.state() == 1)
            return {segment.title(), kit::systemFont(13, QFont::Medium), palette.color(QPalette::Active, QPalette::Highlight)};
        return {segment.title(), kit::systemFont(13), dark ? palette.color(QPalette::Active, QPalette::WindowText) : kit::grey(0.35)};
    }

    void drawSegment(QPainter& painter, const MVSegmentedCell& segment, int position, const QRectF& frame,
                     const MVSegmentedControl& control) override
    {
        const bool dark = mv_isDark(control.palette());
        const double x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
        QColor fill = dark ? kit::grey(0.149) : kit::grey(0.82);
        if (segment.state() == 1)
            fill = dark ? kit::grey(0.216) : kit::grey(0.96);
        else if (segment.isHighlighted())
            fill = dark ? kit::grey(0.189) : kit::grey(0.9);
        painter.fillRect(frame, fill);
        if (position != kSegmentPositionLast && control.segmentCount() > 0) {
            const QColor separator = dark ? kit::grey(0.357) : QColor::fromRgbF(0, 0, 0, segment.state() == 1 ? 0.2f : 0.1f);
            painter.fillRect(QRectF(x + w - 1, y, 1, h), separator);
        }
        painter.fillRect(QRectF(x, y, w, 1), dark ? QColor(Qt::black) : kit::grey(0.74));
        const StyledTitle title = attributedStringForSegment(segment, control);
        if (!title.text.isEmpty()) {
            const QSizeF size = title.size();
            drawTitle(painter, title, QPointF(x + std::floor((w - size.width()) * 0.5), y + std::floor((h - size.height()) * 0.5)));
        }
    }
};

}  // namespace

std::unique_ptr<MVSegmentedStyleDelegate> createSegmentedStyle(int style)
{
    switch (style) {
    case 0:
        return std::make_unique<MVSegmentedAquaStyle>();
    case 1:
        return nullptr;
    case 2:
        return std::make_unique<MVSegmentedMetalStyle>();
    case 3:
        return std::make_unique<MVSegmentedSmallGrayStyle>();
    case 4:
        return std::make_unique<MVSegmentedSquareGradientStyle>();
    case 5:
        return std::make_unique<MVSegmentedToolbarStyle>();
    case 6:
        return std::make_unique<MVSegmentedLargeFlatStyle>();
    default:
        platform::assertionFailure(__func__, "MVSegmentedControl", __LINE__, "Unknown style");
    }
}

}  // namespace appkit
