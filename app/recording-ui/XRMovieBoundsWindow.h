#pragma once

#include "app/recording-ui/XROverlayWindow.h"

#include <QRectF>

class XRMovieBoundsView;

// The window of the frame around the recorded area: override-redirect, never focused, every click passing
// through; without a compositing manager shaped to the ring alone. Shown and hidden by the recording interface;
// main thread, but for setScreenSelectionRect(), which any thread may call.
class XRMovieBoundsWindow : public XROverlayWindow
{
    Q_OBJECT
public:
    // `frame`: the recording's screen in screen coordinates; the window has no rectangle until it gets one.
    static XRMovieBoundsWindow* windowWithFrame(const QRectF& frame);

    void setScreenSelectionRect(const QRectF& rect);
    XRMovieBoundsView* boundsView() const { return m_view; }

    // Maps the window with its first frame fully drawn; hides it.
    void orderFront();
    void orderOut();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    XRMovieBoundsWindow();
    XRMovieBoundsView* m_view = nullptr;
};
