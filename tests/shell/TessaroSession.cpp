#include "TessaroSession.h"
#include "../common/RunToEnd.h"
#include "../common/TessaroProgram.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

using testsupport::dieWithParent;
using testsupport::windowTitle;

TessaroSession::TessaroSession(bool windowManager)
{
    for (const char* folder : {"data", "config", "state", "runtime", "home", "home/Desktop"})
        QDir(m_home.path()).mkpath(QLatin1String(folder));
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    dieWithParent(m_xvfb);
    m_xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                                          QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                          QStringLiteral("-noreset"), QStringLiteral("+extension"), QStringLiteral("XTEST"),
                                          QStringLiteral("+extension"), QStringLiteral("RANDR")});
    EXPECT_TRUE(m_xvfb.waitForStarted(5000));
    QElapsedTimer clock;
    clock.start();
    while (!m_xvfb.canReadLine() && clock.elapsed() < 10000)
        m_xvfb.waitForReadyRead(100);
    m_display = QStringLiteral(":") + QString::fromUtf8(m_xvfb.readLine()).trimmed();

    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_environment.insert(QStringLiteral("DISPLAY"), m_display);
    m_environment.insert(QStringLiteral("HOME"), homeDir());
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    m_environment.insert(QStringLiteral("XDG_STATE_HOME"), m_home.filePath(QStringLiteral("state")));
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    m_environment.insert(QStringLiteral("XDG_DESKTOP_DIR"), homeDir() + QStringLiteral("/Desktop"));
    m_environment.insert(QStringLiteral("PULSE_SERVER"), m_pulse.serverAddress());
    m_environment.insert(QStringLiteral("PULSE_COOKIE"), m_pulse.cookie());

    dieWithParent(m_bus);
    m_bus.setProcessEnvironment(m_environment);
    m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                                                QStringLiteral("--address=unix:path=") + runtimeDir() + QStringLiteral("/bus")});
    EXPECT_TRUE(m_bus.waitForStarted(5000));
    clock.restart();
    while (!m_bus.canReadLine() && clock.elapsed() < 10000)
        m_bus.waitForReadyRead(100);
    m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(m_bus.readLine()).trimmed());

    m_x = xcb_connect(qPrintable(m_display), nullptr);
    EXPECT_FALSE(xcb_connection_has_error(m_x));
    if (windowManager) {
        dieWithParent(m_wm);
        m_wm.setProcessEnvironment(m_environment);
        m_wm.start(QStringLiteral("openbox"), {});
        EXPECT_TRUE(m_wm.waitForStarted(5000));
        // The window manager is ready once it owns the screen's manager selection.
        waitFor([this] {
            auto* reply = xcb_get_selection_owner_reply(m_x, xcb_get_selection_owner(m_x, testsupport::internAtom(m_x, "WM_S0")), nullptr);
            const bool owned = reply && reply->owner != 0;
            std::free(reply);
            return owned;
        }, 10000);
    }
    m_app.setProcessEnvironment(m_environment);
    m_app.setProcessChannelMode(QProcess::ForwardedChannels);
}

TessaroSession::~TessaroSession()
{
    testsupport::endProgram(m_app);
    for (QProcess* process : {&m_wm, &m_bus, &m_xvfb}) {
        process->kill();
        process->waitForFinished(2000);
    }
    if (m_otherClient)
        xcb_disconnect(m_otherClient);
    if (m_x)
        xcb_disconnect(m_x);
}

bool TessaroSession::grabKeyElsewhere(quint8 keycode, quint16 modifiers)
{
    if (!m_otherClient)
        m_otherClient = xcb_connect(qPrintable(m_display), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_otherClient)).data->root;
    xcb_generic_error_t* error = xcb_request_check(
        m_otherClient, xcb_grab_key_checked(m_otherClient, 1, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const bool ok = error == nullptr;
    std::free(error);
    return ok;
}

void TessaroSession::start(const QStringList& arguments, bool firstLaunch)
{
    dieWithParent(m_app);
    m_app.start(QStringLiteral(TESSARO_APPLICATION), testsupport::tessaroLeadArguments(firstLaunch) + arguments);
    ASSERT_TRUE(m_app.waitForStarted(5000));
}

int TessaroSession::run(const QString& program, const QStringList& arguments, QByteArray* output, int timeoutMs)
{
    return testsupport::runToEnd(m_environment, program, arguments, output, timeoutMs);
}

bool TessaroSession::waitFor(const std::function<bool()>& condition, int timeoutMs) const
{
    return testsupport::pollUntil(condition, timeoutMs);
}

std::optional<QRect> TessaroSession::visibleWindow(const QString& title, bool managedOnly) const
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
    auto* tree = xcb_query_tree_reply(m_x, xcb_query_tree(m_x, root), nullptr);
    if (!tree)
        return std::nullopt;
    std::optional<QRect> found;
    // Top-level windows and, under a window manager, the clients inside their frames.
    std::function<void(xcb_window_t, int)> visit = [&](xcb_window_t window, int depth) {
        if (found || depth > 2)
            return;
        auto* attributes = xcb_get_window_attributes_reply(m_x, xcb_get_window_attributes(m_x, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        const bool overlay = attributes && attributes->override_redirect;
        std::free(attributes);
        if (!viewable)
            return;
        if (windowTitle(m_x, window) == title && !(managedOnly && overlay)) {
            auto* geometry = xcb_get_geometry_reply(m_x, xcb_get_geometry(m_x, window), nullptr);
            auto* at = xcb_translate_coordinates_reply(m_x, xcb_translate_coordinates(m_x, window, root, 0, 0), nullptr);
            if (geometry && at)
                found = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
            std::free(geometry);
            std::free(at);
            return;
        }
        auto* children = xcb_query_tree_reply(m_x, xcb_query_tree(m_x, window), nullptr);
        if (children) {
            const xcb_window_t* list = xcb_query_tree_children(children);
            for (int i = 0; i < xcb_query_tree_children_length(children); ++i)
                visit(list[i], depth + 1);
            std::free(children);
        }
    };
    const xcb_window_t* list = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
        visit(list[i], 0);
    std::free(tree);
    return found;
}

QSize TessaroSession::screenSize() const
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data;
    return QSize(screen->width_in_pixels, screen->height_in_pixels);
}

QImage TessaroSession::screenshot() const
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data;
    auto* reply = xcb_get_image_reply(m_x, xcb_get_image(m_x, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels,
                                                         screen->height_in_pixels, ~0u), nullptr);
    if (!reply)
        return QImage();
    QImage image(xcb_get_image_data(reply), screen->width_in_pixels, screen->height_in_pixels, QImage::Format_RGB32);
    QImage copy = image.copy();
    std::free(reply);
    return copy;
}

void TessaroSession::typeKeys(const QList<quint8>& keycodes, int repeatPress) const
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
    for (const quint8 key : keycodes)
        xcb_test_fake_input(m_x, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, root, 0, 0, 0);
    for (int i = 0; i < repeatPress && !keycodes.isEmpty(); ++i)
        xcb_test_fake_input(m_x, XCB_KEY_PRESS, keycodes.last(), XCB_CURRENT_TIME, root, 0, 0, 0);
    for (auto it = keycodes.rbegin(); it != keycodes.rend(); ++it)
        xcb_test_fake_input(m_x, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_flush(m_x);
}

void TessaroSession::click(QPoint at) const
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
    xcb_test_fake_input(m_x, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(at.x()), std::int16_t(at.y()), 0);
    xcb_test_fake_input(m_x, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(m_x, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_flush(m_x);
}

void TessaroSession::setEnvironmentValue(const QString& name, const QString& value)
{
    m_environment.insert(name, value);
    m_app.setProcessEnvironment(m_environment);
}

int TessaroSession::quitWithControlQ(int timeoutMs)
{
    typeKeys({37, 24});  // Control_L, q
    if (!m_app.waitForFinished(timeoutMs))
        return -1;
    return m_app.exitStatus() == QProcess::NormalExit ? m_app.exitCode() : -1;
}

QString TessaroSession::pasteboardReply(qint64* changeCount)
{
    QByteArray xml;
    if (run(QStringLiteral("plistutil"), {QStringLiteral("-i"), pasteboardPath(), QStringLiteral("-f"), QStringLiteral("xml")}, &xml) != 0)
        return QString();
    const QVariantMap board = platform::readPropertyList(xml, nullptr, nullptr).toMap();
    if (changeCount)
        *changeCount = board.value(QStringLiteral("changeCount")).toLongLong();
    return board.value(QStringLiteral("items")).toList().value(0).toString();
}

QString TessaroSession::automation(const QString& url)
{
    return testsupport::automationReply(m_environment, url);
}
