#include "app/shell/window/XRToolbarUpdateButton.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace {


// The image each tick of one cycle shows, counted from the first tick after the counter stood at 0.
std::vector<int> expectedCycle()
{
    std::vector<int> images;
    for (int step = 1; step <= 40; ++step) {
        if (step <= 10) images.push_back(step);
        else if (step <= 20) images.push_back(10);
        else if (step <= 30) images.push_back(30 - step);
        else images.push_back(0);
    }
    images.push_back(0);  // step 0 of the next cycle: the empty picture again
    return images;
}

TEST(XRToolbarUpdateButton, TwoCyclesFillHoldDrainAndHoldAndTheCounterIsNeverReset)
{
    shellTestApplication();
    XRToolbarUpdateButton button;
    button.show();
    button.setChecking(true);
    EXPECT_EQ(button.shownImage(), 0);
    EXPECT_TRUE(button.isCycling());
    const std::vector<int> cycle = expectedCycle();
    for (int round = 0; round < 2; ++round) {
        for (size_t tick = 0; tick < cycle.size(); ++tick) {
            button.cycle();
            ASSERT_EQ(button.shownImage(), cycle[tick]) << "round " << round << " tick " << tick + 1;
        }
        // 41 ticks bring the counter back to where it stood.
        EXPECT_EQ(button.cycleCounter(), 0u);
    }
    // Stopping keeps the step: a later check goes on from there.
    for (int i = 0; i < 5; ++i)
        button.cycle();
    button.setChecking(false);
    EXPECT_EQ(button.shownImage(), XRToolbarUpdateButton::kFilledImage);
    EXPECT_FALSE(button.isCycling());
    button.setChecking(true);
    EXPECT_EQ(button.cycleCounter(), 5u);
    button.cycle();
    EXPECT_EQ(button.shownImage(), 6);
}

TEST(XRToolbarUpdateButton, AnimatesOnlyWhileShownAndChecking)
{
    shellTestApplication();
    XRToolbarUpdateButton button;
    button.setChecking(true);
    EXPECT_FALSE(button.isCycling()) << "a hidden button does not animate";
    button.show();
    EXPECT_TRUE(button.isCycling());
    button.setEnabled(false);
    EXPECT_TRUE(button.isCycling());
    button.hide();
    EXPECT_FALSE(button.isCycling());
    button.setChecking(false);
    button.show();
    EXPECT_FALSE(button.isCycling()) << "a button that is not checking does not animate";
}

TEST(XRToolbarUpdateButton, TheIconFillsWithTheLevel)
{
    auto inked = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += qAlpha(image.pixel(x, y)) > 128;
        return count;
    };
    int previous = -1;
    for (int tenths = 0; tenths <= 10; ++tenths) {
        const int now = inked(XRToolbarUpdateButton::downloadImage(tenths, 2.0));
        EXPECT_GE(now, previous) << tenths;
        previous = now;
    }
    EXPECT_GT(inked(XRToolbarUpdateButton::downloadImage(10)), inked(XRToolbarUpdateButton::downloadImage(0)) + 20);
}

}  // namespace
