#include "SwayDesktop.h"
#include "tests/common/RunToEnd.h"
#include "tests/common/TessaroProgram.h"

#include "app/store/library/XRCapturedMovie.h"
#include "platform/Error.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace {

using testsupport::windowTitle;

xcb_window_t rootOf(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// Runs swaymsg with its answer kept out of the test's output; whether sway took the command.
bool runSwaymsg(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("swaymsg"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// XWayland's display as sway gives it to the programs it starts.
QString xwaylandDisplay(const QString& scratch)
{
    const QString file = QDir(scratch).filePath(QStringLiteral("display"));
    if (!runSwaymsg({QStringLiteral("exec"), QStringLiteral("printf %s \"$DISPLAY\" > '%1.part' && mv '%1.part' '%1'").arg(file)}))
        return QString();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            return QString::fromUtf8(f.readAll()).trimmed();
        QThread::msleep(50);
    }
    return QString();
}

void collectWindows(const QJsonObject& node, std::vector<QJsonObject>& windows)
{
    if (node.value(QStringLiteral("type")).toString().endsWith(QLatin1String("con")))
        windows.push_back(node);
    for (const char* key : {"nodes", "floating_nodes"})
        for (const QJsonValue child : node.value(QLatin1String(key)).toArray())
            collectWindows(child.toObject(), windows);
}

}  // namespace

SwayDesktop::SwayDesktop()
{
    m_scratch = QDir::temp().filePath(QStringLiteral("sway-desktop"));
    QDir().mkpath(m_scratch);
    m_movies = QDir::home().filePath(QStringLiteral("Movies"));
    QDir().mkpath(m_movies);
    const QString display = xwaylandDisplay(m_scratch);
    if (display.isEmpty()) {
        m_whyNotReady = QStringLiteral("sway gave no DISPLAY");
        return;
    }
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_environment.insert(QStringLiteral("DISPLAY"), display);
    xcb_connection_t* c = xcb_connect(qPrintable(display), nullptr);
    if (const int error = xcb_connection_has_error(c)) {
        m_whyNotReady = QStringLiteral("XWayland's display %1 refused the connection (xcb error %2)").arg(display).arg(error);
        xcb_disconnect(c);
        return;
    }
    m_x = c;
    m_app.setProcessEnvironment(m_environment);
    m_app.setProcessChannelMode(QProcess::ForwardedChannels);
}

SwayDesktop::~SwayDesktop()
{
    testsupport::endProgram(m_app);
    if (m_x)
        xcb_disconnect(m_x);
}

bool SwayDesktop::setOutputScale(double scale)
{
    return runSwaymsg({QStringLiteral("output"), QStringLiteral("*"), QStringLiteral("scale"), QString::number(scale)});
}

bool SwayDesktop::showOnOutput(const QImage& image)
{
    const QString path = QDir(m_scratch).filePath(QStringLiteral("background-%1.png").arg(++m_backgrounds));
    return image.save(path) && runSwaymsg({QStringLiteral("output"), QStringLiteral("*"), QStringLiteral("bg"), path,
                                             QStringLiteral("stretch")});
}

void SwayDesktop::start(const QStringList& arguments, const QString& platform)
{
    QProcessEnvironment environment = m_environment;
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    m_app.setProcessEnvironment(environment);
    testsupport::dieWithParent(m_app);
    m_app.start(QStringLiteral(TESSARO_APPLICATION), testsupport::tessaroLeadArguments() +
                                                         QStringList{QStringLiteral("-moviesFolderPath"), m_movies} + arguments);
    m_app.waitForStarted(5000);
}

int SwayDesktop::run(const QString& program, const QStringList& arguments, QByteArray* output, int timeoutMs)
{
    return testsupport::runToEnd(m_environment, program, arguments, output, timeoutMs);
}

QString SwayDesktop::automation(const QString& url)
{
    return testsupport::automationReply(m_environment, url);
}

bool SwayDesktop::waitFor(const std::function<bool()>& condition, int timeoutMs) const
{
    return testsupport::pollUntil(condition, timeoutMs);
}

std::vector<QJsonObject> SwayDesktop::swayWindows() const
{
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")});
    std::vector<QJsonObject> windows;
    if (swaymsg.waitForFinished(10000) && swaymsg.exitCode() == 0)
        collectWindows(QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object(), windows);
    return windows;
}

std::optional<QJsonObject> SwayDesktop::swayWindow(const QString& name) const
{
    for (const QJsonObject& window : swayWindows())
        if (window.value(QStringLiteral("name")).toString() == name)
            return window;
    return std::nullopt;
}

std::optional<QRect> SwayDesktop::xWindow(const QString& title) const
{
    for (const XWindow& window : xWindows())
        if (window.title == title)
            return window.geometry;
    return std::nullopt;
}

QImage SwayDesktop::xWindowPicture(const QString& title) const
{
    // The largest of the viewable windows of that title (a selection window, not its control window).
    const XWindow* largest = nullptr;
    const std::vector<XWindow> windows = xWindows();
    const auto area = [](const XWindow& w) { return w.geometry.width() * w.geometry.height(); };
    for (const XWindow& window : windows)
        if (window.title == title && (!largest || area(window) > area(*largest)))
            largest = &window;
    return largest ? xPicture(largest->id) : QImage();
}

std::vector<SwayDesktop::XWindow> SwayDesktop::xWindows() const
{
    std::vector<XWindow> windows;
    if (!m_x)
        return windows;
    auto* tree = xcb_query_tree_reply(m_x, xcb_query_tree(m_x, rootOf(m_x)), nullptr);
    if (!tree)
        return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        auto* attributes = xcb_get_window_attributes_reply(m_x, xcb_get_window_attributes(m_x, children[i]), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable)
            continue;
        auto* geometry = xcb_get_geometry_reply(m_x, xcb_get_geometry(m_x, children[i]), nullptr);
        if (geometry)
            windows.push_back({children[i], windowTitle(m_x, children[i]),
                               QRect(geometry->x, geometry->y, geometry->width, geometry->height)});
        std::free(geometry);
    }
    std::free(tree);
    return windows;
}

QImage SwayDesktop::xPicture(std::uint32_t window) const
{
    if (!m_x)
        return QImage();
    auto* geometry = xcb_get_geometry_reply(m_x, xcb_get_geometry(m_x, window), nullptr);
    if (!geometry)
        return QImage();
    QImage picture;
    auto* image = xcb_get_image_reply(
        m_x, xcb_get_image(m_x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u), nullptr);
    if (image && xcb_get_image_data_length(image) >= geometry->width * geometry->height * 4)
        picture = QImage(xcb_get_image_data(image), geometry->width, geometry->height, QImage::Format_RGB32).copy();
    std::free(image);
    std::free(geometry);
    return picture;
}

QSize SwayDesktop::rootSize() const
{
    if (!m_x)
        return QSize();
    auto* geometry = xcb_get_geometry_reply(m_x, xcb_get_geometry(m_x, rootOf(m_x)), nullptr);
    const QSize size = geometry ? QSize(geometry->width, geometry->height) : QSize();
    std::free(geometry);
    return size;
}

void SwayDesktop::moveTo(int x, int y) const
{
    xcb_test_fake_input(m_x, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, rootOf(m_x), std::int16_t(x), std::int16_t(y), 0);
    std::free(xcb_get_input_focus_reply(m_x, xcb_get_input_focus(m_x), nullptr));
}

void SwayDesktop::press() const
{
    xcb_test_fake_input(m_x, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(m_x, xcb_get_input_focus(m_x), nullptr));
}

void SwayDesktop::release() const
{
    xcb_test_fake_input(m_x, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(m_x, xcb_get_input_focus(m_x), nullptr));
}

void SwayDesktop::tap(int keycode) const
{
    xcb_test_fake_input(m_x, XCB_KEY_PRESS, std::uint8_t(keycode), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(m_x, XCB_KEY_RELEASE, std::uint8_t(keycode), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(m_x, xcb_get_input_focus(m_x), nullptr));
}

QString SwayDesktop::defaultsPath()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/tessaro/org.tessaro.Tessaro.plist");
}

std::shared_ptr<XRCapturedMovie> SwayDesktop::onlyMovie(QString* why) const
{
    QStringList packages;
    QDirIterator it(m_movies, {QStringLiteral("*.plmovie")}, QDir::Dirs, QDirIterator::Subdirectories);
    while (it.hasNext())
        packages << it.next();
    if (packages.size() != 1) {
        *why = QStringLiteral("%1 packages: %2").arg(packages.size()).arg(packages.join(QLatin1Char(' ')));
        return nullptr;
    }
    platform::Error error;
    std::shared_ptr<XRCapturedMovie> movie = XRCapturedMovie::initWithMovieFolderPath(packages.first(), &error);
    if (!movie)
        *why = error.description();
    return movie;
}

Blinker::Blinker(const QString& display, const QRect& where)
{
    m_x = xcb_connect(qPrintable(display), nullptr);
    if (xcb_connection_has_error(m_x))
        return;
    m_window = xcb_generate_id(m_x);
    const std::uint32_t values[] = {0xff0000u, 1u};
    xcb_create_window(m_x, XCB_COPY_FROM_PARENT, m_window, rootOf(m_x), std::int16_t(where.x()), std::int16_t(where.y()),
                      std::uint16_t(where.width()), std::uint16_t(where.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(m_x, m_window);
    xcb_flush(m_x);
}

Blinker::~Blinker()
{
    if (m_x)
        xcb_disconnect(m_x);
}

void Blinker::blink()
{
    const std::uint32_t colour[] = {++m_count % 2 ? 0x0000ffu : 0xff0000u};
    xcb_change_window_attributes(m_x, m_window, XCB_CW_BACK_PIXEL, colour);
    xcb_clear_area(m_x, 0, m_window, 0, 0, 0, 0);
    xcb_flush(m_x);
}
