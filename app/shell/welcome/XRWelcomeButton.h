#pragma once

// The push or toggle button of the welcome pages. It paints a background and border, its image as a one-colour
// stencil and its title, each in a normal and a highlight colour, and tracks the mouse itself: a press toggles
// it, leaving cancels the press (the state goes back), and the release sends clicked() (a momentary button
// then toggles back). A disabled button lets clicks through to what lies behind it. Main thread.
//
// Geometry is in the button's own coordinates, y down from the top edge.

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QPointF>
#include <QSizeF>

#include <optional>

class XRWelcomeButton : public QAbstractButton
{
    Q_OBJECT

public:
    enum ImagePosition { NoImage = 0, ImageOnly = 1, ImageLeft = 2, ImageRight = 3, ImageBelow = 4, ImageAbove = 5,
                         ImageOverlaps = 6, ImageLeading = 7, ImageTrailing = 8 };
    static constexpr double kDrawnCornerRadius = 4.0;

    struct Layout {
        QSizeF button;
        QSizeF image;
        QSizeF title;
        double spacing = 0;
        bool hugsTitle = false;
    };
    // The image's and the title's origins for a position (any other value: (0, 0)); nothing when that part is not
    // shown.
    static std::optional<QPointF> imageOrigin(int position, const Layout& layout);
    static std::optional<QPointF> titleOrigin(int position, const Layout& layout);
    // Half away from zero, as the layers round their origins.
    static QPointF roundedOrigin(QPointF origin);

    explicit XRWelcomeButton(QWidget* parent = nullptr);

    bool isMomentary() const { return m_momentary; }
    void setMomentary(bool momentary);
    bool isOn() const { return m_on; }
    void setOn(bool on);
    bool isMouseDown() const { return m_mouseDown; }
    int imagePosition() const { return m_imagePosition; }
    void setImagePosition(int position);
    bool imageHugsTitle() const { return m_hugsTitle; }
    void setImageHugsTitle(bool hugs);
    double spacing() const { return m_spacing; }
    void setSpacing(double spacing);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);

    struct Colors {
        QColor border, background, image, title;
    };
    void setNormalColors(const Colors& colors);
    void setHighlightColors(const Colors& colors);
    // What is painted now: the highlight colours while on (the normal background darkened when there is no
    // highlight background), the normal ones otherwise.
    Colors shownColors() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void toggle();
    Layout currentLayout() const;

    bool m_momentary = false;
    bool m_on = false;
    bool m_mouseDown = false;
    int m_imagePosition = NoImage;
    bool m_hugsTitle = false;
    double m_spacing = 0;
    double m_cornerRadius = 0;
    double m_borderWidth = 0;
    Colors m_normal;
    Colors m_highlight;
};
