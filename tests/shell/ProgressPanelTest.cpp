#include "app/shell/progress/XRProgressPanel.h"

#include "PanesTestSupport.h"

#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class ProgressPanel : public shelltest::WithApplication, public testing::Test
{
};

TEST_F(ProgressPanel, ValuesFromTheMainThreadApplyAtOnce)
{
    XRProgressPanel panel(QStringLiteral("Moving movies folder…"));
    panel.setMaxValue(200.0);
    panel.setDoubleValue(50.0);
    EXPECT_EQ(panel.doubleValue(), 50.0);
    EXPECT_EQ(panel.progressIndicator()->value(), XRProgressPanel::kBarSteps / 4);
    panel.incrementBy(50.0);
    EXPECT_EQ(panel.progressIndicator()->value(), XRProgressPanel::kBarSteps / 2);
    // A total of zero bytes, or a value past it, never leaves the bar's range.
    panel.setMaxValue(0.0);
    EXPECT_EQ(panel.progressIndicator()->value(), 0);
    panel.setMaxValue(10.0);
    panel.setDoubleValue(30.0);
    EXPECT_EQ(panel.progressIndicator()->value(), XRProgressPanel::kBarSteps);
}

TEST_F(ProgressPanel, ValuesFromAWorkerReturnOnlyOnceApplied)
{
    XRProgressPanel panel;
    std::atomic<int> seenByWorker{-1};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        panel.setMaxValue(1000.0);
        panel.setDoubleValue(750.0);
        // The main thread applied both before the calls returned.
        seenByWorker = panel.progressIndicator()->value();
        done = true;
    });
    ASSERT_TRUE(shelltest::waitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(seenByWorker.load(), XRProgressPanel::kBarSteps * 3 / 4);
    EXPECT_EQ(panel.doubleValue(), 750.0);
}

TEST_F(ProgressPanel, TheSheetEndsWithItsCodeAndThePanelItself)
{
    struct Case { const char* how; int expected; };
    for (const Case& c : {Case{"cancel button", 0}, Case{"ok", 1}, Case{"escape", 0}}) {
        QWidget window;
        window.resize(500, 300);
        window.show();
        QPointer<XRProgressPanel> panel = XRProgressPanel::progressPanelWithTitle(QStringLiteral("Title"));
        XRProgressPanel* seenPanel = nullptr;
        int seenCode = -1;
        int calls = 0;
        panel->beginSheetModalForWindow(&window, [&](XRProgressPanel* ended, int code) {
            seenPanel = ended;
            seenCode = code;
            ++calls;
        });
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
        const std::string how = c.how;
        if (how == "cancel button")
            panel->cancelButton()->click();
        else if (how == "ok")
            panel->ok();
        else
            panel->reject();
        EXPECT_EQ(seenPanel, panel.data()) << c.how;
        EXPECT_EQ(seenCode, c.expected) << c.how;
        panel->endSheet(1);  // a second end is ignored
        EXPECT_EQ(calls, 1);
        ASSERT_TRUE(shelltest::waitUntil([&] { return panel.isNull(); })) << "the panel lets itself go";
    }
}

}  // namespace
