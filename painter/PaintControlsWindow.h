#pragma once

#include "appkit/MVFadingCloseButton.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

#include <functional>

// The round close button of the palette, faded in after the pointer rests on the panel.
class PaintCloseButton : public appkit::MVFadingCloseButton
{
    Q_OBJECT
public:
    explicit PaintCloseButton(QWidget* parent = nullptr) : appkit::MVFadingCloseButton(false, parent) {}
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
