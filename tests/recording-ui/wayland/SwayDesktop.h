#pragma once

// The real Tessaro program in the private headless sway session of scripts/with-wayland-session, where it runs on
// XWayland as it does on a Wayland desktop, records through the ScreenCast portal, and is driven through XTest on
// XWayland's display (the seat has no pointer and no keyboard: sway feeds XWayland nothing itself).

#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class XRCapturedMovie;
class XRFrameRetriever;
struct xcb_connection_t;

#define SKIP_WITHOUT_SWAY()                                                                                         \
    do {                                                                                                            \
        if (qEnvironmentVariableIntValue("TESSARO_WAYLAND_SESSION") != 1)                                           \
            GTEST_SKIP() << "no headless Wayland session (run through scripts/with-wayland-session)";             \
    } while (0)

class SwayDesktop
{
public:
    SwayDesktop();
    ~SwayDesktop();

    // False when XWayland's display could not be found or reached.
    bool ready() const { return m_x != nullptr; }
    QString whyNotReady() const { return m_whyNotReady; }
    // Sets every output's scale; XWayland's root then has the output's size in points.
    static bool setOutputScale(double scale);
    // Shows `image` over the whole output, stretched to its pixels (swaybg draws it at the output's scale).
    bool showOnOutput(const QImage& image);

    // Starts the program as a person's desktop starts it there: XWayland's DISPLAY, the session's WAYLAND_DISPLAY
    // and bus, no QT_QPA_PLATFORM. It counts as having run before, so it opens no welcome.
    // `platform` is QT_QPA_PLATFORM for it, unset when empty.
    void start(const QStringList& arguments, const QString& platform = QString());
    QProcess& process() { return m_app; }
    // Runs another program in the program's environment; its exit status, -1 when it did not end in time.
    int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr, int timeoutMs = 20000);
    // HandleURL over the bus; the reply as gdbus prints it.
    QString automation(const QString& url);
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 15000) const;

    // The sway tree's window named `name`, in points on the output, with what sway says of it.
    std::optional<QJsonObject> swayWindow(const QString& name) const;
    // Every window of sway's tree, tiled and floating.
    std::vector<QJsonObject> swayWindows() const;
    // A viewable X window titled `title` (override-redirect ones too, which sway's tree leaves out), in root pixels.
    std::optional<QRect> xWindow(const QString& title) const;
    // The X window's own picture (XWayland keeps every window's contents apart from the screen); of several of
    // that title, the largest.
    QImage xWindowPicture(const QString& title) const;

    // Every viewable top-level X window, bottom to top in X's stacking, override-redirect ones too.
    struct XWindow
    {
        std::uint32_t id = 0;
        QString title;
        QRect geometry;  // root pixels
    };
    std::vector<XWindow> xWindows() const;
    // The window's own picture; null when it cannot be read.
    QImage xPicture(std::uint32_t window) const;

    QSize rootSize() const;
    void moveTo(int x, int y) const;
    void press() const;
    void release() const;
    void tap(int keycode) const;

    QString moviesFolder() const { return m_movies; }
    // The program's defaults file.
    static QString defaultsPath();
    // The one package in the movies folder, opened; null when there is not exactly one or it does not open.
    std::shared_ptr<XRCapturedMovie> onlyMovie(QString* why) const;

private:
    QProcessEnvironment m_environment;
    QProcess m_app;
    xcb_connection_t* m_x = nullptr;
    QString m_movies;
    QString m_scratch;
    QString m_whyNotReady;
    int m_backgrounds = 0;
};

// A small override-redirect X window of the test's own that changes colour each time it is told to: the portal
// sends pictures only when something on the screen changes.
class Blinker
{
public:
    Blinker(const QString& display, const QRect& where);
    ~Blinker();
    void blink();

private:
    xcb_connection_t* m_x = nullptr;
    std::uint32_t m_window = 0;
    int m_count = 0;
};
