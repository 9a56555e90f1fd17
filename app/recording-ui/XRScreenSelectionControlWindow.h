#pragma once

#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QAbstractButton;
class QComboBox;
class QKeyEvent;
namespace appkit {
class MVNSSegmentedControl;
}

// What the control window hands to the selection controller.
class XRScreenSelectionControlWindowDelegate
{
public:
    virtual ~XRScreenSelectionControlWindowDelegate() = default;
    virtual void okButton() = 0;
    virtual void cancelButton() = 0;
    virtual void selectFullscreen() = 0;
    virtual void screenSelectionWindowWasClosed(QWidget* window) = 0;
    virtual void controlWindowDidChangeScreen() = 0;
    // An arrow key the control window took outside an edited field.
    virtual void nudgeSelection(QKeyEvent* event) { (void)event; }
};

// The small panel beside the chosen screen's centre: position and size fields, the sizing and size-preset
// pop-ups, the capture scale, the resolution it gives, and the record button with its options menu. Return or
// Enter without modifiers confirms even while a field is being edited (Shift-Return does not), Escape cancels,
// Ctrl-F takes the whole screen, and the arrows move the area unless a field is being typed into (where the
// compositor keeps the keyboard from the selection windows, this window has it). A frameless tool window kept
// above the chosen selection window; in a Wayland session an override-redirect window mapped after them. Main
// thread only.
class XRScreenSelectionControlWindow : public QWidget
{
    Q_OBJECT
public:
    explicit XRScreenSelectionControlWindow(XRScreenSelectionControlWindowDelegate* delegate);
    void setDelegate(XRScreenSelectionControlWindowDelegate* delegate) { m_delegate = delegate; }

    // The interface's controls, as the controller wires them.
    QAbstractButton* recordButton = nullptr;
    QAbstractButton* cancelButton = nullptr;
    QLineEdit* xField = nullptr;
    QLineEdit* yField = nullptr;
    QLineEdit* widthField = nullptr;
    QLineEdit* heightField = nullptr;
    QLabel* widthSuffixField = nullptr;
    QLabel* heightSuffixField = nullptr;
    QComboBox* selectionTypePopup = nullptr;     // item data: the sizing
    QComboBox* selectionPresetsPopup = nullptr;  // item data: the preset tag
    QAbstractButton* retinaCheckbox = nullptr;
    QLabel* resolutionField = nullptr;
    QComboBox* captureScalePopup = nullptr;  // item data: the scale tag
    appkit::MVNSSegmentedControl* recordButtonSegmentedControl = nullptr;
    QMenu* recordOptionsMenu = nullptr;
    QAction* recordTimerItem = nullptr;
    QAction* recordFullscreenAfterItem = nullptr;
    QAction* recordWithRemoteItem = nullptr;

    // In a Wayland session (XWayland) the window lies over the override-redirect selection windows as one of them
    // and holds the keyboard by a grab while shown: neither it nor they may be activated there.
    static bool holdsKeyboardByGrab();

    // True when the key is the dialogue's: confirm or full screen.
    bool handleShortcut(QKeyEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void holdKeyboard();

    XRScreenSelectionControlWindowDelegate* m_delegate = nullptr;
};
