#pragma once

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

// A collapsible section: a header strip at its top with a title and a disclosure triangle, and a content view
// below it that a section view (MVSectionView) collapses and expands. Outside a section view it draws header
// style 1 with an 18-point header and cannot be toggled. Its geometry counts y upwards from its bottom (the
// header's rectangle, the content's frame). Each section has an id of its own for its life, by which section views
// remember its state. Main thread only.

namespace appkit {

class MVDisclosureButton;
class MVSectionView;

class MVSection : public QWidget
{
    Q_OBJECT
public:
    // Width of the content, height of the content plus an 18-point header; title and content set.
    MVSection(const QString& title, QWidget* contentView, QWidget* parent = nullptr);
    // Title "Section", an empty content view as large as the section, collapsible.
    explicit MVSection(QWidget* parent = nullptr);
    ~MVSection() override;

    quint64 sectionId() const { return m_sectionId; }
    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    QWidget* contentView() const { return m_contentView; }
    // Owned; the old one is deleted. Shown only while the section is expanded.
    void setContentView(QWidget* contentView);
    QSizeF contentSize() const { return m_contentSize; }
    bool collapsable() const { return m_collapsable; }
    void setCollapsable(bool collapsable);
    // Shows or removes the content (the section view's call).
    void setIsCollapsed(bool collapsed);
    bool isExpanded() const;
    QSizeF currentSize() const;
    MVSectionView* sectionView() const;
    MVDisclosureButton* disclosureTriangle() const { return m_disclosureTriangle; }

    double headerHeight() const;
    int headerStyle() const;
    // The header strip, y up: (0, height − header height, width, header height).
    QRectF headerRect() const;
    // Places the content view at a frame counted y up in the section.
    void setContentFrame(const QRectF& frame);
    // Where the title's box starts (y up) for the current header style, and whether one is drawn.
    QPointF titleOrigin() const;
    bool isMouseDownInHeader() const { return m_mouseIsDownInHeader; }
    // Places the triangle for the header style (as drawing does).
    void layoutHeader();

public slots:
    void toggleSection(QObject* sender = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool inHeader(QPointF qtPoint) const;
    void drawHeader(QPainter& painter, int style);
    QFont titleFont(int style) const;
    QColor titleColor(int style) const;
    double titleX(int style) const;

    quint64 m_sectionId;
    QPointer<QWidget> m_contentView;
    QSizeF m_contentSize;
    QRectF m_contentFrame;
    MVDisclosureButton* m_disclosureTriangle = nullptr;
    QString m_title;
    bool m_mouseIsDownInHeader = false;
    bool m_collapsable = true;
};

}  // namespace appkit
