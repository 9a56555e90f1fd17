#include "WaylandSession.h"

#include "platform/PortalScreenCast.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

using platform::PortalCursorMode;
using platform::PortalScreenCast;
using platform::PortalScreenCastRequest;

TEST(PortalScreenCast, HandshakeSharesTheHeadlessOutputWithoutTheCursorInThePixels)
{
    SKIP_WITHOUT_WAYLAND_SESSION();
    ensureCoreApplication();
    EXPECT_TRUE(PortalScreenCast::isWaylandSession());

    PortalScreenCast portal;
    platform::Error error;
    ASSERT_TRUE(portal.start(PortalScreenCastRequest{}, &error)) << qPrintable(error.description());
    ASSERT_EQ(portal.streams().size(), 1u);
    EXPECT_GT(portal.streams().front().nodeId, 0u);
    EXPECT_EQ(portal.streams().front().size, QSize(kOutputWidth, kOutputHeight));
    EXPECT_NE(portal.cursorMode(), PortalCursorMode::Embedded);
    const int fd = portal.takePipeWireFd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(portal.takePipeWireFd(), -1);
    ::close(fd);

    // A second session, with whatever token the first gave, is granted again without a dialog.
    PortalScreenCast again;
    PortalScreenCastRequest request;
    request.restoreToken = portal.restoreToken();
    ASSERT_TRUE(again.start(request, &error)) << qPrintable(error.description());
    EXPECT_EQ(again.streams().size(), 1u);
}

TEST(PortalScreenCast, CancelBeforeStartEndsWithTheUserCancelledError)
{
    ensureCoreApplication();
    PortalScreenCast portal;
    portal.cancel();
    platform::Error error;
    PortalScreenCastRequest request;
    EXPECT_FALSE(portal.start(request, &error));
    // Without a session bus the start fails before it could be cancelled; either way it fails at once.
    if (waylandSessionRunning()) {
        EXPECT_EQ(error.domain(), platform::NSCocoaErrorDomain);
        EXPECT_EQ(error.code(), platform::kUserCancelledError);
    }
}

// A session bus on which nobody offers the portal (and nothing can be activated): the start must fail at once
// with the not-available error rather than wait.
TEST(PortalScreenCast, BusWithoutAPortalFailsAtOnce)
{
    ensureCoreApplication();
    EmptySessionBus bus;
    ASSERT_TRUE(bus.start());
    platform::Error error;
    QElapsedTimer timer;
    timer.start();
    bool started = true;
    {
        PortalScreenCast portal;
        started = portal.start(PortalScreenCastRequest{}, &error);
    }

    EXPECT_FALSE(started);
    EXPECT_EQ(error.domain(), platform::PortalScreenCastErrorDomain);
    EXPECT_EQ(error.code(), platform::PortalScreenCastErrorNotAvailable);
    EXPECT_LT(timer.elapsed(), 3000);
}
