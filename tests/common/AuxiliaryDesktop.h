#pragma once

// The desktop the auxiliary programs' tests run on (scripts/with-private-desktop): two monitors, a window
// manager and optionally a compositing manager, XTest input and root grabs, and a stand-in for the main
// application that owns its bus name, starts the program as its child and posts and records notifications.

#include "platform/DistributedNotificationCenter.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRect>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/prctl.h>
#include <vector>

namespace auxtest {

inline const QString kBusName = QStringLiteral("org.tessaro.Tessaro");

// The monitors in root coordinates and as screen frames (y up from the primary's bottom left).
inline const QRect kPrimaryRoot(1280, 200, 1600, 900);
inline const QRect kSecondRoot(0, 0, 1280, 1024);
inline const QRectF kPrimaryFrame(0, 0, 1600, 900);
inline const QRectF kSecondFrame(-1280, 76, 1280, 1024);

inline QPoint rootPoint(QPointF yUp)
{
    return {int(std::floor(yUp.x())) + kPrimaryRoot.x(), kPrimaryRoot.bottom() + 1 - int(std::ceil(yUp.y()))};
}
inline QRectF frameFromRoot(const QRect& root)
{
    return {double(root.x() - kPrimaryRoot.x()), double(kPrimaryRoot.bottom() + 1 - (root.y() + root.height())),
            double(root.width()), double(root.height())};
}

struct FreeReply
{
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

struct ClientWindow
{
    xcb_window_t id = 0;
    QRect root;  // root coordinates
    QString title;
};

// The test's own connection to the desktop's X server.
class X11Desktop
{
public:
    X11Desktop()
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~X11Desktop() { xcb_disconnect(m_c); }
    bool isConnected() const { return xcb_connection_has_error(m_c) == 0; }
    xcb_connection_t* connection() const { return m_c; }

    void moveTo(QPoint p) { fake(XCB_MOTION_NOTIFY, 0, p.x(), p.y()); }
    void press(int button = 1) { fake(XCB_BUTTON_PRESS, button); }
    void release(int button = 1) { fake(XCB_BUTTON_RELEASE, button); }
    void click(QPoint p)
    {
        moveTo(p);
        QTest::qWait(50);
        press();
        QTest::qWait(30);
        release();
    }
    // A drag in small steps, as a hand makes one.
    void drag(QPoint from, QPoint to, int steps = 20)
    {
        moveTo(from);
        QTest::qWait(50);
        press();
        for (int i = 1; i <= steps; ++i) {
            QTest::qWait(15);
            moveTo(from + (to - from) * i / steps);
        }
        QTest::qWait(50);
        release();
    }
    // X11 key codes: evdev + 8 (Escape 9, BackSpace 22, e 26, Return 36, Caps Lock 66, Up 111, Down 116).
    void tap(int keycode)
    {
        fake(XCB_KEY_PRESS, keycode);
        fake(XCB_KEY_RELEASE, keycode);
    }

    QImage grab(const QRect& area) const
    {
        Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
            m_c,
            xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, std::int16_t(area.x()), std::int16_t(area.y()),
                          std::uint16_t(area.width()), std::uint16_t(area.height()), ~0u),
            nullptr));
        if (!reply)
            return {};
        QImage image(xcb_get_image_data(reply.get()), area.width(), area.height(), area.width() * 4,
                     QImage::Format_RGB32);
        return image.copy();
    }
    QColor pixel(QPoint p) const { return grab(QRect(p, QSize(1, 1))).pixelColor(0, 0); }

    xcb_atom_t atom(const char* name) const
    {
        Reply<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : 0;
    }
    QString atomName(xcb_atom_t atom) const
    {
        Reply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(m_c, xcb_get_atom_name(m_c, atom), nullptr));
        return r ? QString::fromLatin1(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get()))
                 : QString();
    }
    std::vector<std::uint32_t> property32(xcb_window_t w, const char* name, xcb_atom_t type) const
    {
        Reply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, atom(name), type, 0, 64), nullptr));
        if (!r || r->format != 32)
            return {};
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
        return {data, data + xcb_get_property_value_length(r.get()) / 4};
    }
    QStringList netWmState(xcb_window_t w) const
    {
        QStringList names;
        for (const std::uint32_t a : property32(w, "_NET_WM_STATE", XCB_ATOM_ATOM))
            names << atomName(a);
        return names;
    }
    // The input field of WM_HINTS, when the hints carry one.
    std::optional<bool> inputHint(xcb_window_t w) const
    {
        const std::vector<std::uint32_t> hints = property32(w, "WM_HINTS", XCB_ATOM_WM_HINTS);
        if (hints.size() < 2 || !(hints[0] & 1))
            return std::nullopt;
        return hints[1] != 0;
    }
    xcb_window_t focus() const
    {
        Reply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
        return r ? r->focus : 0;
    }
    // The viewable windows, anywhere in the tree, whose _NET_WM_PID is `pid`.
    std::vector<ClientWindow> windowsOfPid(qint64 pid) const
    {
        std::vector<ClientWindow> found;
        collect(m_root, pid, found);
        return found;
    }
    std::optional<ClientWindow> windowTitled(qint64 pid, const QString& title, int timeoutMs = 10000) const
    {
        QElapsedTimer timer;
        timer.start();
        do {
            for (const ClientWindow& w : windowsOfPid(pid))
                if (w.title == title)
                    return w;
            QTest::qWait(50);
        } while (timer.elapsed() < timeoutMs);
        return std::nullopt;
    }
    bool hasSelectionOwner(const char* selection) const
    {
        Reply<xcb_get_selection_owner_reply_t> r(
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, atom(selection)), nullptr));
        return r && r->owner != 0;
    }

private:
    void fake(std::uint8_t type, int detail, int x = 0, int y = 0)
    {
        xcb_test_fake_input(m_c, type, std::uint8_t(detail), XCB_CURRENT_TIME,
                            type == XCB_MOTION_NOTIFY ? m_root : XCB_NONE, std::int16_t(x), std::int16_t(y), 0);
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }
    void collect(xcb_window_t parent, qint64 pid, std::vector<ClientWindow>& found) const
    {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_c, xcb_query_tree(m_c, parent), nullptr));
        if (!tree)
            return;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const xcb_window_t w = children[i];
            const std::vector<std::uint32_t> pids = property32(w, "_NET_WM_PID", XCB_ATOM_CARDINAL);
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, w), nullptr));
            if (!pids.empty() && pids[0] == pid && attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
                Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, w), nullptr));
                Reply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(
                    m_c, xcb_translate_coordinates(m_c, w, m_root, 0, 0), nullptr));
                Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(
                    m_c, xcb_get_property(m_c, 0, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 256), nullptr));
                ClientWindow client;
                client.id = w;
                if (g && t)
                    client.root = QRect(t->dst_x, t->dst_y, g->width, g->height);
                if (name)
                    client.title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name.get())),
                                                     xcb_get_property_value_length(name.get()));
                found.push_back(client);
            }
            collect(w, pid, found);
        }
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
};

// A helper program of the desktop (window manager, compositing manager), ended with the test.
class DesktopHelper
{
public:
    DesktopHelper(const QString& program, const QStringList& arguments)
    {
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments);
        m_process.waitForStarted(5000);
    }
    ~DesktopHelper()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};

struct RecordedNotification
{
    QString name;  // without the bundle identifier
    QVariantMap userInfo;
};

// The main application as the auxiliary programs see it: the owner of the bus name, which starts the program
// as its child, posts to it, and records what the child posts.
class FakeMainApplication
{
public:
    explicit FakeMainApplication(bool ownName = true)
    {
        if (ownName)
            m_owns = QDBusConnection::sessionBus().registerService(kBusName);
        auto& center = platform::DistributedNotificationCenter::defaultCenter();
        m_token = center.addObserver(QString(), QString(), [this](const platform::DistributedNotification& n) {
            if (m_program.state() != QProcess::NotRunning && n.senderPid == m_program.processId() &&
                n.name.startsWith(kBusName))
                m_received.push_back({n.name.mid(kBusName.size()), n.userInfo});
        });
    }
    ~FakeMainApplication()
    {
        platform::DistributedNotificationCenter::defaultCenter().removeObserver(m_token);
        if (m_program.state() != QProcess::NotRunning) {
            m_program.terminate();
            if (!m_program.waitForFinished(3000))
                m_program.kill();
            m_program.waitForFinished(3000);
        }
        if (m_owns)
            QDBusConnection::sessionBus().unregisterService(kBusName);
    }
    bool ownsName() const { return m_owns; }

    // Starts the program and waits for its launch line.
    bool start(const QString& path, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        m_program.setProcessEnvironment(environment);
        m_program.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_program.start(path, {});
        if (!m_program.waitForStarted(5000))
            return false;
        return waitForLog("launched", 10000);
    }
    QProcess& program() { return m_program; }
    qint64 pid() const { return m_program.processId(); }
    bool waitForLog(const char* text, int timeoutMs)
    {
        return QTest::qWaitFor(
            [&] {
                m_log += m_program.readAllStandardError();
                return m_log.contains(text);
            },
            timeoutMs);
    }
    QByteArray log()
    {
        m_log += m_program.readAllStandardError();
        return m_log;
    }

    void post(const QString& suffix, const QVariantMap& userInfo = {})
    {
        platform::DistributedNotificationCenter::defaultCenter().post(kBusName + suffix, userInfo);
    }
    const std::vector<RecordedNotification>& received() const { return m_received; }
    void clearReceived() { m_received.clear(); }
    bool waitFor(const QString& suffix, int timeoutMs = 5000)
    {
        return QTest::qWaitFor(
            [&] {
                for (const auto& n : m_received)
                    if (n.name == suffix)
                        return true;
                return false;
            },
            timeoutMs);
    }

private:
    bool m_owns = false;
    QProcess m_program;
    QByteArray m_log;
    platform::ObserverToken m_token;
    std::vector<RecordedNotification> m_received;
};

// A window of another application, focused, painting stripes and counting the clicks it gets.
class StripedClient : public QWidget
{
public:
    static inline const QColor kA{0, 0, 255};
    static inline const QColor kB{255, 255, 0};

    explicit StripedClient(const QRect& geometry)
    {
        setWindowTitle(QStringLiteral("client"));
        setGeometry(geometry);
    }
    int presses = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        for (int x = 0; x < width(); x += 16) {
            p.fillRect(x, 0, 8, height(), kA);
            p.fillRect(x + 8, 0, 8, height(), kB);
        }
    }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Roles the test program plays in a process of its own, chosen by its first argument: "--post NAME [KEY VALUE]"
// posts one notification as a stranger would, "--flood NAME COUNT" posts it COUNT times; "--own-name" owns the
// main application's name until killed.
inline int runRole(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (std::strcmp(argv[1], "--post") == 0 && argc >= 3) {
        QVariantMap info;
        if (argc >= 5)
            info.insert(QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]));
        platform::DistributedNotificationCenter::defaultCenter().post(kBusName + QString::fromUtf8(argv[2]), info);
        QDBusConnection::sessionBus().interface()->isServiceRegistered(kBusName);  // a round trip: the signal left
        return 0;
    }
    if (std::strcmp(argv[1], "--flood") == 0 && argc >= 4) {
        for (int i = 0; i < std::atoi(argv[3]); ++i)
            platform::DistributedNotificationCenter::defaultCenter().post(kBusName + QString::fromUtf8(argv[2]));
        QDBusConnection::sessionBus().interface()->isServiceRegistered(kBusName);
        return 0;
    }
    if (std::strcmp(argv[1], "--own-name") == 0) {
        if (!QDBusConnection::sessionBus().registerService(kBusName))
            return 1;
        std::printf("ready\n");
        std::fflush(stdout);
        return app.exec();
    }
    return 2;
}

inline bool isRole(int argc, char** argv)
{
    return argc > 1 && (std::strcmp(argv[1], "--post") == 0 || std::strcmp(argv[1], "--flood") == 0 ||
                        std::strcmp(argv[1], "--own-name") == 0);
}

}  // namespace auxtest
