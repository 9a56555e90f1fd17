#pragma once

#include "appkit/MVGrayButtons.h"
#include "foundation/BezierPathAdditions.h"
#include "foundation/GradientAdditions.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>

// Controls for dark, translucent heads-up-display panels: a text field, a box whose separator is a light line, a
// push button, a check box and a pop-up button, all in translucent whites over whatever the panel shows. They count
// y downwards, like the platform's controls. Main thread only.

namespace appkit {

namespace hud {
// HUD white (0.94, 0.96, 1.0) at `alpha`.
QColor white(double alpha);
QColor stroke();          // alpha 0.75
QColor disabledStroke();  // alpha 0.35
Gradient normalFillGradient();
Gradient pressedFillGradient();
Gradient disabledFillGradient();
// The fill for a control's state: disabled wins over pressed.
Gradient fillGradientFor(bool enabled, bool pressed);
}  // namespace hud

// Draws only its text, in white; framed by a one-point HUD line only while editable.
class MVHUDTextField : public QLineEdit
{
    Q_OBJECT
public:
    explicit MVHUDTextField(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class MVHUDBox : public QFrame
{
    Q_OBJECT
public:
    enum BoxType { Primary = 0, Secondary = 1, Separator = 2, Custom = 4 };
    explicit MVHUDBox(QWidget* parent = nullptr);
    int boxType() const { return m_boxType; }
    void setBoxType(int type);
    // The separator's line for a box of `bounds`: horizontal (1 high) when the box is under 10 points high, else
    // vertical (1 wide). Decided from the bounds, so a partial redraw draws the same line.
    static QRectF separatorLine(const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_boxType = Primary;
};

class MVHUDButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit MVHUDButton(QWidget* parent = nullptr);
    // The bezel: always 18 points high, at the top of the frame.
    static QRectF buttonRectWithFrame(const QRectF& frame);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class MVHUDCheckbox : public QAbstractButton
{
    Q_OBJECT
public:
    explicit MVHUDCheckbox(QWidget* parent = nullptr);
    ControlSize controlSize() const { return m_controlSize; }
    void setControlSize(ControlSize size);
    Shadow strokeShadow() const;
    QColor textColor() const { return Qt::white; }
    QColor disabledTextColor() const { return QColor::fromRgbF(1, 1, 1, 0.5f); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ControlSize m_controlSize = ControlSize::Regular;
};

class MVHUDPopUpButton : public QComboBox
{
    Q_OBJECT
public:
    explicit MVHUDPopUpButton(QWidget* parent = nullptr);
    ControlSize controlSize() const { return m_controlSize; }
    void setControlSize(ControlSize size);
    bool pullsDown() const { return m_pullsDown; }
    void setPullsDown(bool pullsDown);
    bool isBordered() const { return m_bordered; }
    void setBordered(bool bordered);

    Shadow strokeShadow() const;
    QColor textColor() const { return Qt::white; }
    QColor disabledTextColor() const { return QColor::fromRgbF(1, 1, 1, 0.5f); }
    Gradient fillGradient() const { return hud::normalFillGradient(); }
    Gradient pressedFillGradient() const { return hud::pressedFillGradient(); }
    Gradient disabledFillGradient() const { return hud::disabledFillGradient(); }
    Gradient strokeGradient() const { return Gradient(hud::stroke(), hud::stroke()); }
    Gradient disabledStrokeGradient() const { return Gradient(hud::disabledStroke(), hud::disabledStroke()); }

    // The border for a frame and the cell's natural height; the small size insets it by 3 and 1 points.
    static QRectF frameForBorderAndBackground(const QRectF& frame, double naturalHeight, ControlSize size);
    // The title's rectangle: the border, for the small size moved by (8, 2) and 29 points narrower.
    static QRectF titleRectForBounds(const QRectF& frame, double naturalHeight, ControlSize size);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double naturalHeight() const;
    void drawArrows(QPainter& painter, const QRectF& rect);

    ControlSize m_controlSize = ControlSize::Regular;
    bool m_pullsDown = false;
    bool m_bordered = true;
    bool m_pressed = false;
};

}  // namespace appkit
