#pragma once

#include "appkit/MVFadingCloseButton.h"

#include <QAbstractButton>
#include <QPalette>
#include <QTimer>
#include <QWidget>

class XRRecordingControlsWindowController;

// The dark appearance of the controls and their menu.
QPalette darkPalette();

// The round close button in the corner, faded in and out by the content view.
class XRRCCloseButton : public appkit::MVFadingCloseButton
{
    Q_OBJECT
public:
    explicit XRRCCloseButton(QWidget* parent = nullptr) : appkit::MVFadingCloseButton(true, parent) {}
};

// Fills the window: the translucent dark panel under a compositing manager, an opaque one in a rounded outline
// without one.
class XRRCEffectView : public QWidget
{
    Q_OBJECT
public:
    explicit XRRCEffectView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Shows the close button once the pointer has rested over the window for 0.4 s.
class XRRecordingControlsWindowContentView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHoverDelayMs = 400;

    XRRecordingControlsWindowContentView(XRRCCloseButton* closeButton, QWidget* parent = nullptr);
    bool hasPendingDelayTimer() const { return m_delayTimer.isActive(); }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    XRRCCloseButton* m_closeButton;
    QTimer m_delayTimer;
};

// The floating panel: never takes the keyboard focus, stays above other windows on every desktop, and is left
// out of the task bar.
class XRRecordingControlsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit XRRecordingControlsWindow(QWidget* parent = nullptr);

    // Shows without activating, with the X11 states a window manager drops while the window is hidden.
    void showFloating();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateOutline();
};
