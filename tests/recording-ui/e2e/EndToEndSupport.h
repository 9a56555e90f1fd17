#pragma once

// What the end-to-end tests of the recording interface share: a pointer of the test's own on the session's X
// server, the recordings in a folder, ffprobe's view of a file, and screenshots kept for a person to look at.

#include "tests/shell/TessaroSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace e2e {

// The test program's own application object, made once.
inline QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "tests_recording-ui_e2e";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

// The system-audio loopback and a sine microphone ("sine_mic") on the session's sound server; whether both loaded.
inline bool loadLoopbackAndSineMicrophone(TessaroSession& session)
{
    return session.run(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                                 QStringLiteral("sink_name=org.tessaro.Tessaro.loopback")}) == 0
        && session.run(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-sine-source"),
                                                 QStringLiteral("source_name=sine_mic"), QStringLiteral("frequency=440"),
                                                 QStringLiteral("rate=48000")}) == 0;
}

// Mouse input through XTest, on a connection of the test's own to the session's display.
class Pointer
{
public:
    explicit Pointer(const QString& display) : m_x(xcb_connect(qPrintable(display), nullptr)) {}
    ~Pointer() { xcb_disconnect(m_x); }
    Pointer(const Pointer&) = delete;
    Pointer& operator=(const Pointer&) = delete;
    bool isConnected() const { return !xcb_connection_has_error(m_x); }
    void move(QPoint p)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
        xcb_test_fake_input(m_x, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(p.x()), std::int16_t(p.y()), 0);
        sync();
        QThread::msleep(15);
    }
    void button(bool press)
    {
        xcb_test_fake_input(m_x, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
        QThread::msleep(30);
    }
    void click(QPoint p)
    {
        move(p);
        QThread::msleep(60);
        button(true);
        button(false);
    }
    // A drag in small steps, as a hand makes one.
    void drag(QPoint from, QPoint to, int steps = 20)
    {
        move(from);
        QThread::msleep(60);
        button(true);
        for (int step = 1; step <= steps; ++step)
            move(from + (to - from) * step / steps);
        QThread::msleep(60);
        button(false);
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(m_x, xcb_get_input_focus(m_x), nullptr)); }
    xcb_connection_t* m_x;
};

inline QString displayOf(const TessaroSession& session)
{
    return session.environment().value(QStringLiteral("DISPLAY"));
}

// Every viewable window titled `title` (in root coordinates, the client area), top-level windows and the clients
// inside a window manager's frames, smallest first: several of our windows can share a title.
inline std::vector<QRect> visibleWindows(const QString& display, const QString& title)
{
    std::vector<QRect> found;
    xcb_connection_t* c = xcb_connect(qPrintable(display), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return found;
    }
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : 0;
        std::free(reply);
        return value;
    };
    const xcb_atom_t netName = atom("_NET_WM_NAME"), utf8 = atom("UTF8_STRING");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::function<void(xcb_window_t, int)> visit = [&](xcb_window_t window, int depth) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable)
            return;
        xcb_get_property_reply_t* name = xcb_get_property_reply(c, xcb_get_property(c, 0, window, netName, utf8, 0, 256), nullptr);
        const QString windowTitle = name ? QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name)),
                                                             xcb_get_property_value_length(name))
                                         : QString();
        std::free(name);
        if (windowTitle == title) {
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
            xcb_translate_coordinates_reply_t* at =
                xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
            if (geometry && at)
                found.emplace_back(at->dst_x, at->dst_y, geometry->width, geometry->height);
            std::free(geometry);
            std::free(at);
            return;
        }
        if (depth >= 2)
            return;
        xcb_query_tree_reply_t* children = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!children)
            return;
        const xcb_window_t* list = xcb_query_tree_children(children);
        for (int i = 0; i < xcb_query_tree_children_length(children); ++i)
            visit(list[i], depth + 1);
        std::free(children);
    };
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (tree) {
        const xcb_window_t* list = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            visit(list[i], 0);
        std::free(tree);
    }
    xcb_disconnect(c);
    std::sort(found.begin(), found.end(), [](const QRect& a, const QRect& b) { return a.width() * a.height() < b.width() * b.height(); });
    return found;
}

// The smallest viewable window with that title, once there is one within the time.
inline std::optional<QRect> waitForWindow(const TessaroSession& session, const QString& title, int timeoutMs = 10000)
{
    std::optional<QRect> window;
    session.waitFor([&] {
        const std::vector<QRect> windows = visibleWindows(displayOf(session), title);
        if (!windows.empty())
            window = windows.front();
        return window.has_value();
    }, timeoutMs);
    return window;
}

// The recording packages under a folder, oldest first by name.
inline QStringList packagesIn(const QString& folder)
{
    QStringList packages;
    QDirIterator it(folder, {QStringLiteral("*.plmovie")}, QDir::Dirs, QDirIterator::Subdirectories);
    while (it.hasNext())
        packages << it.next();
    packages.sort();
    return packages;
}

// ffprobe's streams of a file (empty when it cannot read it).
inline QJsonArray probeStreams(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                                            QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!probe.waitForFinished(30000))
        return {};
    return QJsonDocument::fromJson(probe.readAllStandardOutput()).object().value(QStringLiteral("streams")).toArray();
}

// The duration ffprobe gives a file (its container's), in seconds; -1 when it cannot read it.
inline double probeDuration(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                            QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!probe.waitForFinished(30000))
        return -1;
    bool ok = false;
    const double seconds = QJsonDocument::fromJson(probe.readAllStandardOutput())
                               .object().value(QStringLiteral("format")).toObject().value(QStringLiteral("duration"))
                               .toString().toDouble(&ok);
    return ok ? seconds : -1;
}

// Under $TESSARO_SCREENSHOT_DIR when set.
inline void saveScreenshot(const QImage& screen, const QString& name)
{
    const QString folder = qEnvironmentVariable("TESSARO_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    screen.save(folder + QLatin1Char('/') + name + QStringLiteral("-")
                + qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")) + QStringLiteral(".png"));
}

}  // namespace e2e
