#include "platform/X11ScreenWatcher.h"

#include "PrivateXServer.h"
#include "SessionFakes.h"

#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <gtest/gtest.h>

#include <sys/uio.h>


namespace {

class X11ScreenWatcherTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_server.isRunning())
            GTEST_SKIP() << "Xvfb could not be started";
        sessiontest::application();
        platform::Error error;
        m_watcher = platform::X11ScreenWatcher::open(&error);
        ASSERT_TRUE(m_watcher) << error.description().toStdString();
        m_watcher->setScreensChangedHandler([this] { ++m_changes; });
    }

    QPoint serverPointer() const
    {
        xcb_connection_t* c = m_server.connection();
        xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, m_server.root()), nullptr);
        const QPoint point = reply ? QPoint(reply->root_x, reply->root_y) : QPoint(-1, -1);
        std::free(reply);
        return point;
    }

    // Adds a RandR monitor made primary, at `rect` in root coordinates. The server announces no change for a
    // monitor defined by hand.
    void addPrimaryMonitor(const QRect& rect)
    {
        xcb_connection_t* c = m_server.connection();
        auto name = std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)>(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 4, "MAIN"), nullptr), &std::free);
        ASSERT_TRUE(name);
        std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        // Sent by hand: libxcb's xcb_randr_set_monitor() miscounts the request's length.
        struct {
            std::uint8_t major = 0, minor = 0;
            std::uint16_t length = 0;
            std::uint32_t window = 0;
            xcb_randr_monitor_info_t info{};
        } request;
        request.window = m_server.root();
        request.info.name = name->atom;
        request.info.primary = 1;
        request.info.x = std::int16_t(rect.x()), request.info.y = std::int16_t(rect.y());
        request.info.width = std::uint16_t(rect.width()), request.info.height = std::uint16_t(rect.height());
        iovec parts[3];
        parts[2].iov_base = &request;
        parts[2].iov_len = sizeof request;
        xcb_protocol_request_t protocol{1, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
        const unsigned sequence = xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &protocol);
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(c, {sequence}), &std::free);
        ASSERT_FALSE(error);
    }

    PrivateXServer m_server;
    std::unique_ptr<platform::X11ScreenWatcher> m_watcher;
    int m_changes = 0;
};

// The pointer moves and reads in global coordinates, counted from the primary monitor wherever it sits.
TEST_F(X11ScreenWatcherTest, PointerCountsFromThePrimaryMonitor)
{
    // 1920 × 1080, one monitor at the root's origin: global y is 1080 minus X11's.
    m_watcher->warpPointer(QPointF(300, 480));
    EXPECT_EQ(serverPointer(), QPoint(300, 600));
    EXPECT_EQ(m_watcher->pointerLocation(), QPointF(300, 480));
    sessiontest::spinFor(100);
    EXPECT_EQ(m_changes, 0);

    // A primary monitor 600 to the right and 100 rows down: left of it x is negative, y counts up from its bottom.
    addPrimaryMonitor(QRect(600, 100, 1024, 768));
    EXPECT_EQ(m_watcher->pointerLocation(), QPointF(300 - 600, 100 + 768 - 600));
    m_watcher->warpPointer(QPointF(100, 718));
    EXPECT_EQ(serverPointer(), QPoint(700, 150));
}

}  // namespace
