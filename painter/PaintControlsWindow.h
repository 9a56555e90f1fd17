#pragma once

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

#include <functional>

// The round close button of the palette, faded in after the pointer rests on the panel.
class PaintCloseButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(double alpha READ alpha WRITE setAlpha)
public:
    explicit PaintCloseButton(QWidget* parent = nullptr);
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    void animateAlpha(double alpha);
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_alpha = 1.0;
};

// The palette's panel: dark, rounded, moved by dragging its background; never takes the keyboard focus.
class PaintControlsWindowContentView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHoverDelayMs = 400;

    explicit PaintControlsWindowContentView(QWidget* parent = nullptr);
    void setCloseButton(PaintCloseButton* button) { m_closeButton = button; }
    bool hasPendingDelayTimer() const { return m_delayTimer.isActive(); }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    PaintCloseButton* m_closeButton = nullptr;
    QTimer m_delayTimer;
};

class PaintControlsWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWindowLevel = 103;

    PaintControlsWindow();
    void setWillClose(std::function<void()> willClose) { m_willClose = std::move(willClose); }
    void showFloating();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateOutline();

    std::function<void()> m_willClose;
};
