#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QRegion>

class QWidget;

// What windows floating over other programs need of the X server beyond Qt's window flags: EWMH states set on
// the unmapped window, input regions set directly (Qt's own route re-creates the window), bounding shapes for
// servers without a compositing manager, and a pointer grab that leaves our own windows their clicks.
// Each call does nothing when Qt does not run on xcb. Main thread only.

namespace appkit::x11 {

bool isAvailable();

// Call before each show: a window manager drops the states of a withdrawn window. Above ordinary windows,
// skipping the task bar and the pager; sticky puts it on every desktop.
void prepareFloatingWindow(QWidget* window, bool sticky);
// Keeps `window` above `parent` (WM_TRANSIENT_FOR), also while both are shown; null parent clears it.
void setTransientFor(QWidget* window, QWidget* parent);
// An empty input region lets every click through to the windows below; false gives the window its whole area
// back (or its bounding shape, when it has one).
void setInputPassthrough(QWidget* window, bool passthrough);
// The window's visible shape in its own logical coordinates; an empty region hides every pixel. clearBoundingShape
// gives back the whole rectangle.
void setBoundingShape(QWidget* window, const QRegion& region);
void clearBoundingShape(QWidget* window);
// The pointer's events outside our windows go to `window`; our other windows keep their own. False when the
// server refused (another client holds a grab).
bool grabPointer(QWidget* window);
void ungrabPointer();

// Whether a compositing manager runs on the default screen (someone owns _NET_WM_CM_S<n>), followed through
// XFixes selection events. Off X11: false.
class CompositorWatch : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    static CompositorWatch& shared();
    bool isCompositing() const { return m_compositing; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void compositingChanged(bool compositing);

private:
    CompositorWatch();
    bool queryOwner() const;

    unsigned m_selectionAtom = 0;
    int m_xfixesFirstEvent = -1;
    bool m_compositing = false;
};

// A region of the rounded rectangle over `size`, for windows whose corners must stay out without a compositor.
QRegion roundedRectRegion(QSize size, int radius);
// Without a compositing manager a translucent window's transparent corners would show black: the window is cut
// to its rounded outline then, and shown whole under one. Call at each resize and when the manager comes or goes.
void updateRoundedOutline(QWidget* window, int radius);

}  // namespace appkit::x11
