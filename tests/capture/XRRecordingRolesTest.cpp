// The windows' roles as the recording controller reaches them: the roles a controller was given, else the ones
// the application installed, whenever it installed them.

#include "SessionFakes.h"

#include "app/capture/session/XRRecordingController.h"

#include <gtest/gtest.h>

using namespace sessiontest;

namespace {

// A shell whose input-monitoring alert is refused, so that every start ends at once with a beep.
class RefusingShell final : public XRRecordingShellStandIn
{
public:
    int beeps = 0;
    void beep() override { ++beeps; }
    bool inputMonitoringAlertShouldDisplay() override { return true; }
    bool runInputMonitoringAlert() override { return false; }
};

class XRRecordingRoles : public testing::Test
{
protected:
    void SetUp() override
    {
        application();
        isolatedDefaults();
    }
    void TearDown() override { XRRecordingControllerServices::setShell(nullptr); }
};

TEST_F(XRRecordingRoles, TheInstalledShellReachesControllersMadeBeforeIt)
{
    XRRecordingController controller{XRRecordingController::Services()};
    const auto installed = std::make_shared<RefusingShell>();
    XRRecordingControllerServices::setShell(installed);

    controller.startRecordingSkippingAreaSelection(true, {});
    EXPECT_EQ(installed->beeps, 1);
}

TEST_F(XRRecordingRoles, AControllersOwnShellWinsOverTheInstalledOne)
{
    const auto installed = std::make_shared<RefusingShell>();
    XRRecordingControllerServices::setShell(installed);
    XRRecordingController::Services services;
    const auto own = std::make_shared<RefusingShell>();
    services.shell = own;
    XRRecordingController controller(services);

    controller.startRecordingSkippingAreaSelection(true, {});
    EXPECT_EQ(own->beeps, 1);
    EXPECT_EQ(installed->beeps, 0);
}

TEST_F(XRRecordingRoles, InstallingNullPutsTheStandInsBack)
{
    XRRecordingControllerServices::setShell(std::make_shared<RefusingShell>());
    XRRecordingControllerServices::setInterface(std::make_shared<XRRecordingInterfaceStandIn>());
    XRRecordingControllerServices::setShell(nullptr);
    XRRecordingControllerServices::setInterface(nullptr);

    EXPECT_TRUE(dynamic_cast<XRRecordingShellStandIn*>(XRRecordingControllerServices::installedShell().get()));
    EXPECT_TRUE(dynamic_cast<XRRecordingInterfaceStandIn*>(XRRecordingControllerServices::installedInterface().get()));
}

}  // namespace
