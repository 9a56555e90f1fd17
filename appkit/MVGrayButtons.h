#pragma once

#include "foundation/BezierPathAdditions.h"
#include "foundation/GradientAdditions.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QColor>
#include <QRectF>

// Light-gray controls for windows with a gray look: a small rounded push button and check-box style toggle
// buttons in a light and a dark variant. Like the platform's buttons they count y downwards. The toggle's look
// comes from style methods that subclasses override (each call makes a new value). Main thread only.

namespace appkit {

// Control sizes of the kit's buttons.
enum class ControlSize { Regular = 0, Small = 1, Mini = 2, Large = 3 };

// Geometry and marks shared by the gray toggle and the HUD check box, from a cell frame.
namespace toggle {
// The box: 13 × 13 (regular, large), 12 × 12 (small), 9 × 8 (mini), vertically centred.
QRectF frameForButton(const QRectF& frame, ControlSize size);
// The title's rectangle right of the box for image position left (2), zero for image only (1), else the frame.
QRectF frameForTitle(const QRectF& frame, ControlSize size, int imagePosition);
QRectF frameForRadioStateOnInRect(const QRectF& rect, ControlSize size);
// The check mark (state 1) or the mixed line (state −1) as a filled outline; empty when off.
QPainterPath stateMark(const QRectF& frame, ControlSize size, int state);
}  // namespace toggle

class MVGrayButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit MVGrayButton(QWidget* parent = nullptr);
    ControlSize controlSize() const { return m_controlSize; }
    void setControlSize(ControlSize size);
    // −1 mixed, 0 off, 1 on; a click moves between off and on.
    int state() const { return m_mixed ? -1 : (isChecked() ? 1 : 0); }
    void setState(int state);

protected:
    ControlSize m_controlSize = ControlSize::Regular;
    bool m_mixed = false;
};

class MVGrayPushButton : public MVGrayButton
{
    Q_OBJECT
public:
    explicit MVGrayPushButton(QWidget* parent = nullptr);
    // The bezel: 18 points high whatever the frame, vertically centred, 4 points in from each side.
    static QRectF bezelRect(const QRectF& frame);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Gradient m_normalFill;
    Gradient m_pressedFill;
    QColor m_disabledTopStroke, m_disabledBottomStroke, m_enabledTopStroke, m_enabledBottomStroke;
};

class MVGrayToggleButton : public MVGrayButton
{
    Q_OBJECT
public:
    explicit MVGrayToggleButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

    // The look; composition modes stand for the blend modes (normal, source-in).
    virtual Gradient fillGradient() const;
    virtual QPainter::CompositionMode fillGradientBlendMode() const;
    virtual Gradient strokeGradient() const;
    virtual QPainter::CompositionMode strokeBlendMode() const;
    virtual Gradient pressedFillGradient() const;
    virtual QPainter::CompositionMode pressedFillGradientBlendMode() const;
    virtual Gradient pressedStrokeGradient() const;
    virtual QPainter::CompositionMode pressedStrokeBlendMode() const;
    virtual Gradient disabledFillGradient() const;
    virtual QPainter::CompositionMode disabledFillGradientBlendMode() const;
    virtual Gradient disabledStrokeGradient() const;
    virtual QPainter::CompositionMode disabledStrokeBlendMode() const;
    virtual Shadow strokeShadow() const;
    virtual QColor textColor() const;
    virtual QColor disabledTextColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class MVDarkGrayToggleButton : public MVGrayToggleButton
{
    Q_OBJECT
public:
    using MVGrayToggleButton::MVGrayToggleButton;
    Gradient strokeGradient() const override;
    Gradient pressedFillGradient() const override;
    Gradient pressedStrokeGradient() const override;
    Gradient disabledFillGradient() const override;
    Gradient disabledStrokeGradient() const override;
};

}  // namespace appkit
