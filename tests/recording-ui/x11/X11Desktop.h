#pragma once

// The test's X server laid out as a desktop of two monitors of different sizes, the primary one not at the
// root's origin, with a picture on the root that encodes every pixel's position, a test client of its own, XTest
// input and root grabs. One per program (the launcher gives each program its own server).

#include <xcb/xcb.h>

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>

class QApplication;

namespace recordingui::x11test {

// Root coordinates of the two monitors.
inline const QRect kMainMonitor(1280, 0, 1920, 1080);
inline const QRect kLeftMonitor(0, 176, 1280, 1024);

// The root's picture at a root position: red and green the low bytes of x and y, blue their high nibbles.
inline QRgb patternAt(int x, int y)
{
    return qRgb(x & 255, y & 255, (((x >> 8) & 15) << 4) | ((y >> 8) & 15));
}

// The program's one QApplication on the test's X server (xcb), with the Fusion style and the tests' font, so that
// pixels read back do not depend on the machine's theme.
QApplication& x11TestApplication(const char* programName);

class X11Desktop
{
public:
    static X11Desktop& shared();

    xcb_connection_t* connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    // Real input through XTest at root positions.
    void moveTo(int x, int y);
    void press(int button = 1);
    void release(int button = 1);
    void click(int x, int y, int button = 1);
    // X key codes (evdev + 8).
    void keyDown(int keycode);
    void keyUp(int keycode);
    void tap(int keycode);
    void sync();

    QImage grab(const QRect& rootRect);
    // Saves a root grab as a PNG under $TESSARO_SCREENSHOT_DIR when set.
    void saveScreenshot(const QString& name);

    // A plain managed window of the test client, filled with one colour; it reports its button presses.
    xcb_window_t createClientWindow(const QRect& rootRect, QRgb colour);
    void destroyWindow(xcb_window_t window);
    // Button presses the client's windows received since the last call.
    int takeButtonPresses(xcb_window_t window);
    bool isViewable(xcb_window_t window);
    // A managed window placed by its own request (the window manager puts its frame's corner there).
    xcb_window_t createPlacedClientWindow(const QRect& rootRect, QRgb colour);
    // The frame's rectangle on the root as the window manager reports it (client area plus frame extents).
    QRect frameOf(xcb_window_t window);
    int inputRectangleCount(xcb_window_t window);

private:
    X11Desktop();
    void paintRoot();

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
};

}  // namespace recordingui::x11test
