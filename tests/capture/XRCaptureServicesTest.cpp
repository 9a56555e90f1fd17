#include "ControllerHarness.h"

#include "app/capture/session/XRCaptureServices.h"
#include "platform/Bundle.h"
#include "platform/DistributedNotificationCenter.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace sessiontest;

namespace {

void postControls(const char* request)
{
    platform::DistributedNotificationCenter::defaultCenter().post(platform::kApplicationBundleIdentifier
                                                                  + QLatin1String(request));
}

// The floating controls' requests travel over the session bus, where every process of the user can send them:
// only the controls process this application started may steer a recording.
TEST(XRCaptureServicesControls, RequestsOverTheBusAreObeyedOnlyFromTheControlsProcess)
{
    for (const bool fromControls : {true, false}) {
        SCOPED_TRACE(fromControls ? "from the controls" : "from another process");
        ControllerHarness h;
        h.create();
        if (!platform::DistributedNotificationCenter::defaultCenter().isConnected())
            GTEST_SKIP() << "no D-Bus session bus; run under scripts/with-test-services";
        h.controlsPid = fromControls ? ::getpid() : ::getpid() + 1;
        const std::function<void()> stopObserving = XRCaptureServices::observeControlsRequests(*h.controller);

        postControls(".controls.start");
        const bool started = spinUntil([&] { return h.controller->currentSession() != nullptr; },
                                       fromControls ? 5000 : 500);
        EXPECT_EQ(started, fromControls);
        if (started) {
            h.clock.advance(3.0);
            ASSERT_TRUE(h.controller->recordingHasCapturedMedia());
            postControls(".controls.pause");
            EXPECT_TRUE(spinUntil([&] { return h.controller->isPaused(); }));
            postControls(".controls.resume");
            EXPECT_TRUE(spinUntil([&] { return !h.controller->isPaused(); }));
            postControls(".controls.stop");
            EXPECT_TRUE(spinUntil([&] {
                h.clock.settle();
                return h.controller->currentSession() == nullptr;
            }));
            EXPECT_EQ(h.endInfo.size(), 1u);
        }
        stopObserving();
    }
}

}  // namespace
