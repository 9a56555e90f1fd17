#pragma once

#include "foundation/BezierPathAdditions.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QStyledItemDelegate>

#include <optional>

// A table and outline cell showing, on one line, an optional image at the left, the title cut at its tail, an
// optional second image at the right and an optional line of small detail text under the title. Three preset
// looks for plain lists and source lists; its own thin focus ring in the source-list looks; the editor covers
// just the title; a title too long for its column shows whole in a tool tip sized by the expansion frame.
//
// Per row, the model's data wins over the delegate's own values: Qt::DecorationRole for the left image,
// kRightImageRole for the right one, kDetailTextRole for the detail text. Images are values here, so the
// platform's keeping of source-list images by reference has no counterpart. Rectangles count y downwards, as in
// the flipped tables the cell is meant for. Main thread only.

namespace appkit {

class MVImageAndTextCell : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRightImageRole = Qt::UserRole + 101;
    static constexpr int kDetailTextRole = Qt::UserRole + 102;
    enum VerticalAlignment { Centre = 0, Top = 1, Bottom = 2 };
    enum FocusRingStyle { NoFocusRing = 0, PlatformFocusRing = 1, ThinFocusRing = 2 };

    // Style 0.
    explicit MVImageAndTextCell(QObject* parent = nullptr);

    // 0 plain, 1 source list, 2 source list with shadow; any other value changes nothing.
    void setCellStyle(int style);

    int verticalAlignment() const { return m_verticalAlignment; }
    void setVerticalAlignment(int alignment) { m_verticalAlignment = alignment; }
    double indentation() const { return m_indentation; }
    void setIndentation(double indentation) { m_indentation = indentation; }
    QImage image() const { return m_image; }
    void setImage(const QImage& image) { m_image = image; }
    QImage rightImage() const { return m_rightImage; }
    void setRightImage(const QImage& image) { m_rightImage = image; }
    QSizeF imagePadding() const { return m_imagePadding; }
    void setImagePadding(QSizeF padding) { m_imagePadding = padding; }
    QSizeF imageSize() const { return m_imageSize; }
    void setImageSize(QSizeF size) { m_imageSize = size; }
    QSizeF rightImageSize() const { return m_rightImageSize; }
    void setRightImageSize(QSizeF size) { m_rightImageSize = size; }
    QString detailText() const { return m_detailText; }
    void setDetailText(const QString& text) { m_detailText = text; }
    std::optional<Shadow> textShadow() const { return m_textShadow; }
    void setTextShadow(const std::optional<Shadow>& shadow) { m_textShadow = shadow; }
    std::optional<Shadow> activeHighlightTextShadow() const { return m_activeHighlightTextShadow; }
    void setActiveHighlightTextShadow(const std::optional<Shadow>& shadow) { m_activeHighlightTextShadow = shadow; }
    std::optional<Shadow> inactiveHighlightTextShadow() const { return m_inactiveHighlightTextShadow; }
    void setInactiveHighlightTextShadow(const std::optional<Shadow>& shadow) { m_inactiveHighlightTextShadow = shadow; }
    QColor activeHighlightTextColor() const { return m_activeHighlightTextColor; }
    void setActiveHighlightTextColor(const QColor& color) { m_activeHighlightTextColor = color; }
    QColor inactiveHighlightTextColor() const { return m_inactiveHighlightTextColor; }
    void setInactiveHighlightTextColor(const QColor& color) { m_inactiveHighlightTextColor = color; }
    int focusRingStyle() const { return m_focusRingStyle; }
    void setFocusRingStyle(int style) { m_focusRingStyle = style; }

    // Only the first line: cut at the first carriage return when there is one, else at the first line feed.
    static QString firstLine(const QString& text);
    // The text colour: the highlight colours while highlighted (by whether the control is active), else `normal`.
    QColor titleColor(bool highlighted, bool controlActive, const QColor& normal) const;
    // Frames within a cell frame; zero rectangles without the image.
    QRectF imageFrame(const QRectF& cellFrame, const QSizeF& imageOwnSize) const;
    QRectF rightImageFrame(const QRectF& cellFrame, bool hasRightImage) const;
    QRectF titleFrame(const QRectF& cellFrame, const QSizeF& titleSize, const QSizeF& leftImageOwnSize, bool hasLeftImage,
                      bool hasRightImage) const;
    // The wider frame a cell offers for its whole title, or a null rectangle when the title fits.
    static QRectF expansionFrame(const QRectF& cellFrame, double naturalWidth);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index) override;

private:
    struct RowContent
    {
        QString title;
        QImage image;
        QImage rightImage;
        QString detail;
        QFont font;
    };
    RowContent contentOf(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    QSizeF leftImageSize(const RowContent& content) const;
    QRectF titleFrameFor(const QRectF& cellFrame, const RowContent& content) const;

    int m_verticalAlignment = Centre;
    double m_indentation = 0.0;
    QImage m_image;
    QImage m_rightImage;
    QSizeF m_imagePadding;
    QSizeF m_imageSize;
    QSizeF m_rightImageSize;
    QString m_detailText;
    std::optional<Shadow> m_textShadow;
    std::optional<Shadow> m_activeHighlightTextShadow;
    std::optional<Shadow> m_inactiveHighlightTextShadow;
    QColor m_activeHighlightTextColor;
    QColor m_inactiveHighlightTextColor;
    int m_focusRingStyle = PlatformFocusRing;
};

}  // namespace appkit
