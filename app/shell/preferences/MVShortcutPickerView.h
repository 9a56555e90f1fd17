#pragma once

// The control in which the user records a keyboard shortcut: a click makes it ready, the next key combination
// becomes its MVShortcut (virtual key code, the four shortcut modifiers, the layout's characters), it shows the
// shortcut's display form and sends shortcutChanged(). The small clear button at its right end removes the
// shortcut. Main thread.
//
// A strict picker takes a key without modifiers only when it is a function key (F-keys, arrows, Return, Escape,
// ...), so a plain letter can never become a global hot key.

#include "app/store/options/MVShortcut.h"

#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <memory>

class QPainter;

class MVShortcutPickerView : public QWidget
{
    Q_OBJECT

public:
    explicit MVShortcutPickerView(QWidget* parent = nullptr);

    std::shared_ptr<MVShortcut> shortcut() const { return m_shortcut; }
    // Stores the shortcut without sending the action.
    void setShortcut(std::shared_ptr<MVShortcut> shortcut) { setShortcut(std::move(shortcut), false); }
    void setShortcut(std::shared_ptr<MVShortcut> shortcut, bool sendAction);
    void clearShortcut();

    bool isStrict() const { return m_isStrict; }
    void setIsStrict(bool strict) { m_isStrict = strict; }

    // The text shown: the shortcut's display string, empty without one.
    QString stringValue() const;
    bool isRecording() const { return hasFocus(); }
    bool isClearButtonHighlighted() const { return m_clearHighlighted; }

    // In the widget's own coordinates: 14 × 14, 4 points from the right edge, centred vertically.
    static QRect rectForClearButton(const QRect& bounds);

    // What a key press records: the shortcut of an X11 key code, the Qt modifiers held and the event's text, or
    // null for a key the platform has no code for. Modifier keys alone record nothing (null as well).
    static std::shared_ptr<MVShortcut> shortcutFromKey(quint32 x11Keycode, Qt::KeyboardModifiers modifiers,
                                                       const QString& text);
    // Whether a strict picker refuses the shortcut.
    static bool strictPickerRefuses(const MVShortcut& shortcut);

    QSize sizeHint() const override;

signals:
    // After each recorded or cleared shortcut, once; never for setShortcut() without the flag.
    void shortcutChanged(MVShortcutPickerView* picker);

protected:
    void paintEvent(QPaintEvent* event) override;
    void drawPicker(QPainter& painter);
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    void endRecording();
    void setClearHighlighted(bool highlighted);

    std::shared_ptr<MVShortcut> m_shortcut;
    bool m_isStrict = false;
    bool m_clearHighlighted = false;
    // The last painting and what it showed: each opening of Preferences repaints every picker, and the picture
    // stays right while nothing below changed.
    QPixmap m_picture;
    QString m_pictureKey;
    bool m_pressStartedInClearButton = false;
};
