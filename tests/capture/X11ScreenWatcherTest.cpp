#include "platform/X11ScreenWatcher.h"

#include "tests/common/PrivateXServer.h"
#include "RandRMonitor.h"
#include "SessionFakes.h"

#include <gtest/gtest.h>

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
    ASSERT_TRUE(addPrimaryRandRMonitor(m_server.connection(), m_server.root(), QRect(600, 100, 1024, 768)));
    EXPECT_EQ(m_watcher->pointerLocation(), QPointF(300 - 600, 100 + 768 - 600));
    m_watcher->warpPointer(QPointF(100, 718));
    EXPECT_EQ(serverPointer(), QPoint(700, 150));
}

}  // namespace
