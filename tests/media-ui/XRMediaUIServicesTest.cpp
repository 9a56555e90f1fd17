// The media panels' part of the launch: after XRMediaUIServices::install() the phone link asks through the alert
// and the audio recording controller through the playthrough panel.

#include "app/media-ui/PLRRemoteInvitationAlert.h"
#include "app/media-ui/XRMediaUIServices.h"
#include "app/media/XRAudioRecordingController.h"
#include "app/media/remote/XRRemoteController.h"

#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace {

TEST(XRMediaUIServices, InstallsTheAlertAndThePlaythroughPanel)
{
    static int argc = 1;
    static char name[] = "tests_media-ui";
    static char* argv[] = {name, nullptr};
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        new QApplication(argc, argv);
    const XRAudioRecordingController::Services saved = XRAudioRecordingController::services();

    XRMediaUIServices::install();

    EXPECT_TRUE(std::dynamic_pointer_cast<PLRRemoteInvitationAlert>(
        XRRemoteController::sharedInstance()->invitationPrompt()));
    EXPECT_TRUE(XRAudioRecordingController::services().choosePlaythroughDevice);
    XRAudioRecordingController::setServices(saved);
}

}  // namespace
