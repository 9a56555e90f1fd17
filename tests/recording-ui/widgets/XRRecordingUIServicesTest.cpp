#include "RecordingUITestSupport.h"

#include "app/capture/session/XRRecordingControllerServices.h"
#include "app/capture/session/XRRecordingShell.h"
#include "app/recording-ui/XRRecordingUIServices.h"
#include "app/recording-ui/XRScreenSelectionController.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

class RecordedShell final : public XRRecordingShellStandIn
{
public:
    std::vector<platform::Error> presented;
    void presentErrorApplicationModal(const platform::Error& error) override { presented.push_back(error); }
};

class XRRecordingUIServicesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        recordingui::test::application();
        XRRecordingUIServices::install();
        XRRecordingControllerServices::setShell(m_shell);
    }
    void TearDown() override
    {
        XRRecordingControllerServices::setInterface(nullptr);
        XRRecordingControllerServices::setShell(nullptr);
    }

    std::shared_ptr<RecordedShell> m_shell = std::make_shared<RecordedShell>();
};

TEST_F(XRRecordingUIServicesTest, TheControllersInterfaceShowsTheSelectionAndTheCountdown)
{
    recordingui::test::ScopedDefaults defaults;
    const std::shared_ptr<XRRecordingInterface> interface = XRRecordingControllerServices::installedInterface();
    ASSERT_EQ(interface, XRRecordingUIServices::shared());

    std::vector<bool> answers;
    auto options = std::make_shared<recordingui::test::RecordedOptions>();
    interface->showScreenSelection(options, [&](bool record) { answers.push_back(record); });
    XRScreenSelectionController* selection = XRRecordingUIServices::shared()->currentSelection();
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->screenSelectionWindows().size(), 2u);
    // A second start while one is open answers the first with NO.
    interface->showScreenSelection(options, [&](bool record) { answers.push_back(record); });
    EXPECT_EQ(answers, std::vector<bool>{false});
    QTest::keyClick(XRRecordingUIServices::shared()->currentSelection()->selectedScreenWindow()->selectionView(),
                    Qt::Key_Return);
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
    EXPECT_EQ(XRRecordingUIServices::shared()->currentSelection(), nullptr);

    std::uint64_t finish = 0;
    interface->startCountdown(1, &finish, [] {});
    EXPECT_NE(finish, 0u);
    EXPECT_TRUE(interface->isCountingDown());
    interface->stopCountdown();
    EXPECT_FALSE(interface->isCountingDown());
    EXPECT_TRUE(m_shell->presented.empty());
}

TEST_F(XRRecordingUIServicesTest, AnAreaThatCannotBeStoredReachesTheInstalledShell)
{
    recordingui::test::ScopedDefaults defaults(QStringLiteral("screenSelectionRect"));
    std::vector<bool> answers;
    XRRecordingControllerServices::installedInterface()->showScreenSelection(
        std::make_shared<recordingui::test::RecordedOptions>(), [&](bool record) { answers.push_back(record); });
    ASSERT_NE(XRRecordingUIServices::shared()->currentSelection(), nullptr);
    XRRecordingUIServices::shared()->currentSelection()->okButton();
    EXPECT_EQ(answers, std::vector<bool>{false});
    ASSERT_EQ(m_shell->presented.size(), 1u);
    EXPECT_EQ(m_shell->presented[0].code(), 28);
}

}  // namespace
