#include "app/shell/status/XRStatusItem.h"
#include "platform/Bundle.h"
#include "platform/DistributedNotificationCenter.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>

namespace {

XRStatusItem::Services fakeServices(bool* recording, double* now)
{
    XRStatusItem::Services services;
    services.isRecording = [recording] { return *recording; };
    services.isPaused = [] { return false; };
    services.isAwaitingDelayedStart = [] { return false; };
    services.isPreparingToRecord = [] { return false; };
    services.isCameraRecording = [] { return false; };
    services.stopRecording = [] {};
    services.pauseRecording = [] {};
    services.resumeRecording = [] {};
    services.nowSeconds = [now] { return *now; };
    return services;
}

bool waitFor(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition())
            return true;
    }
    return condition();
}

TEST(StatusItem, TheMenuFollowsEachChangeOfStateAndTheIconIsThrottled)
{
    shellTestApplication();
    bool recording = false;
    double now = 1000;
    XRStatusItem item(fakeServices(&recording, &now), false);
    EXPECT_TRUE(item.menu()->actions().first()->text().startsWith(QStringLiteral("Show Tessaro")));

    XRRecordingStatus status;
    status.setRecordingState(3);
    status.setRecordingTime(754);
    recording = true;
    item.setRecordingStatus(status);
    EXPECT_EQ(item.shownIcon(), statustexts::Icon::Recording);
    QStringList titles;
    for (QAction* action : item.menu()->actions())
        titles += action->text();
    EXPECT_EQ(titles.first(), QStringLiteral("Duration: 12:34"));

    // Within a second the same state leaves the icon and tooltip alone; later it refreshes.
    status.setRecordingTime(755);
    now += 0.4;
    item.setRecordingStatus(status);
    EXPECT_EQ(item.toolTip(), QStringLiteral("Tessaro"));
    status.setRecordingState(0);
    recording = false;
    item.setRecordingStatus(status);
    EXPECT_EQ(item.shownIcon(), statustexts::Icon::Normal) << "a change of state shows at once";
}

TEST(StatusItem, RequestsOfTheChannelAreObeyedOnlyFromOurOwnProcesses)
{
    shellTestApplication();
    bool recording = false;
    double now = 0;
    XRStatusItem item(fakeServices(&recording, &now), false);
    int awakened = 0;
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    const auto token = center.addObserver(platform::kApplicationBundleIdentifier + QStringLiteral(".awakeScreenMarkup"), QString(),
                                          [&](const platform::DistributedNotification&) { ++awakened; });

    // A stranger on the session bus sends the request: nothing happens.
    const int status = QProcess::execute(QStringLiteral("gdbus"),
        {QStringLiteral("emit"), QStringLiteral("--session"), QStringLiteral("--object-path"), platform::DistributedNotificationCenter::kObjectPath,
         QStringLiteral("--signal"), platform::DistributedNotificationCenter::kInterface + QStringLiteral(".Notification"),
         platform::kApplicationBundleIdentifier + QStringLiteral(".showScreenMarkup"), QStringLiteral(""), QStringLiteral("@ay []")});
    ASSERT_EQ(status, 0);
    waitFor([&] { return awakened > 0; }, 1500);
    EXPECT_EQ(awakened, 0) << "a stranger woke the annotation tool";

    // The application itself (the markup hot keys) is obeyed.
    center.post(platform::kApplicationBundleIdentifier + QStringLiteral(".enterScreenMarkup"));
    EXPECT_TRUE(waitFor([&] { return awakened == 1; }, 5000));
    center.removeObserver(token);
}

}  // namespace
