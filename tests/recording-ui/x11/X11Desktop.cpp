#include "X11Desktop.h"

#include "platform/X11Connection.h"
#include "tests/common/RootPicture.h"

#include <xcb/shape.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QStyleFactory>
#include <QHash>

#include <cstdlib>
#include <vector>

namespace recordingui::x11test {
namespace {

template<typename T>
using Reply = platform::XcbReply<T>;

QHash<xcb_window_t, int>& presses()
{
    static QHash<xcb_window_t, int> counts;
    return counts;
}

}  // namespace

QApplication& x11TestApplication(const char* programName)
{
    static QApplication* app = [programName] {
        X11Desktop::shared();
        qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static QByteArray name(programName);
        static char* argv[] = {name.data(), nullptr};
        auto* made = new QApplication(argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        QApplication::setFont(font);
        return made;
    }();
    return *app;
}

X11Desktop& X11Desktop::shared()
{
    static X11Desktop* desktop = new X11Desktop;
    return *desktop;
}

X11Desktop::X11Desktop()
{
    // Monitors defined by hand: the one holding the server's output becomes the primary, right of the other.
    std::system("xrandr --setmonitor LEFT 1280/338x1024/270+0+176 none >/dev/null 2>&1");
    std::system("xrandr --setmonitor '*MAIN' 1920/508x1080/286+1280+0 screen >/dev/null 2>&1");
    m_connection = platform::connectToDisplay(nullptr, nullptr);
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    paintRoot();
}

void X11Desktop::paintRoot()
{
    testsupport::paintRootPicture(m_connection, patternAt);
}

void X11Desktop::sync()
{
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    // Collect the client's events on the way.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS)
            ++presses()[reinterpret_cast<xcb_button_press_event_t*>(event)->event];
        std::free(event);
    }
}

void X11Desktop::moveTo(int x, int y)
{
    xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, std::int16_t(x), std::int16_t(y), 0);
    sync();
}

void X11Desktop::press(int button)
{
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, std::uint8_t(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void X11Desktop::release(int button)
{
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, std::uint8_t(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void X11Desktop::click(int x, int y, int button)
{
    moveTo(x, y);
    press(button);
    release(button);
}

void X11Desktop::keyDown(int keycode)
{
    xcb_test_fake_input(m_connection, XCB_KEY_PRESS, std::uint8_t(keycode), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void X11Desktop::keyUp(int keycode)
{
    xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, std::uint8_t(keycode), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void X11Desktop::tap(int keycode)
{
    keyDown(keycode);
    keyUp(keycode);
}

QImage X11Desktop::grab(const QRect& r)
{
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, std::int16_t(r.x()), std::int16_t(r.y()),
                      std::uint16_t(r.width()), std::uint16_t(r.height()), ~0u),
        nullptr));
    if (!image)
        return {};
    return QImage(xcb_get_image_data(image.get()), r.width(), r.height(), r.width() * 4, QImage::Format_RGB32).copy();
}

void X11Desktop::saveScreenshot(const QString& name)
{
    const QString folder = qEnvironmentVariable("TESSARO_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    grab(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels)).save(folder + QLatin1Char('/') + name + ".png");
}

xcb_window_t X11Desktop::createClientWindow(const QRect& r, QRgb colour)
{
    const xcb_window_t window = xcb_generate_id(m_connection);
    const std::uint32_t values[] = {colour & 0xffffff, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, std::int16_t(r.x()), std::int16_t(r.y()),
                      std::uint16_t(r.width()), std::uint16_t(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(m_connection, window);
    sync();
    return window;
}

xcb_window_t X11Desktop::createPlacedClientWindow(const QRect& r, QRgb colour)
{
    const xcb_window_t window = xcb_generate_id(m_connection);
    const std::uint32_t values[] = {colour & 0xffffff, XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, std::int16_t(r.x()), std::int16_t(r.y()),
                      std::uint16_t(r.width()), std::uint16_t(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    // WM_NORMAL_HINTS with a user-given position: flags, then x, y, width, height, the rest unused.
    std::uint32_t hints[18] = {1u | 2u, std::uint32_t(r.x()), std::uint32_t(r.y()), std::uint32_t(r.width()),
                               std::uint32_t(r.height())};
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                        32, 18, hints);
    xcb_map_window(m_connection, window);
    sync();
    return window;
}

QRect X11Desktop::frameOf(xcb_window_t window)
{
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
    if (!geometry || !origin)
        return {};
    QRect frame(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, 18, "_NET_FRAME_EXTENTS"), nullptr));
    Reply<xcb_get_property_reply_t> extents(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    if (extents && extents->value_len == 4) {
        const auto* e = static_cast<const std::uint32_t*>(xcb_get_property_value(extents.get()));
        frame.adjust(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
    }
    return frame;
}

void X11Desktop::destroyWindow(xcb_window_t window)
{
    xcb_destroy_window(m_connection, window);
    sync();
}

int X11Desktop::takeButtonPresses(xcb_window_t window)
{
    sync();
    return presses().take(window);
}

bool X11Desktop::isViewable(xcb_window_t window)
{
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

int X11Desktop::inputRectangleCount(xcb_window_t window)
{
    Reply<xcb_shape_get_rectangles_reply_t> reply(xcb_shape_get_rectangles_reply(
        m_connection, xcb_shape_get_rectangles(m_connection, window, XCB_SHAPE_SK_INPUT), nullptr));
    return reply ? int(reply->rectangles_len) : -1;
}

}  // namespace recordingui::x11test
