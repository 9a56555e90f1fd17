#include "RecordingUITestSupport.h"

#include "app/recording-ui/XRDisplayNames.h"
#include "app/recording-ui/XRRecordingDelayPanel.h"
#include "app/recording-ui/XRRecordingTimerPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using recordingui::test::application;
using recordingui::test::ScopedDefaults;

namespace {

// ---------------------------------------------------------------------------------------------------------------
// Timer panel

struct DurationCase {
    double seconds;
    const char *hours, *minutes, *secondsText;
    bool enabled;
    double readBack;
};

class StopAfterDurations : public testing::TestWithParam<DurationCase> {};

TEST_P(StopAfterDurations, FillOnlyTheUnitsThatAreNotZeroAndReadBackWhole)
{
    application();
    const DurationCase c = GetParam();
    XRRecordingTimerPanel panel;
    panel.setStopRecordingAfter(c.seconds);
    EXPECT_EQ(panel.hrsField()->text().toStdString(), c.hours);
    EXPECT_EQ(panel.minField()->text().toStdString(), c.minutes);
    EXPECT_EQ(panel.secField()->text().toStdString(), c.secondsText);
    EXPECT_EQ(panel.enableStopRecordingAfter(), c.enabled);
    EXPECT_EQ(panel.stopRecordingAfter(), c.readBack);
}

INSTANTIATE_TEST_SUITE_P(
    Durations, StopAfterDurations,
    testing::Values(DurationCase{3725, "1", "2", "5", true, 3725}, DurationCase{3600, "1", "", "", true, 3600},
                    DurationCase{59, "", "", "59", true, 59}, DurationCase{60, "", "1", "", true, 60},
                    DurationCase{5.9, "", "", "5", true, 5}, DurationCase{0, "", "", "", false, 0},
                    // Stored values from outside: none of them fills a field or asserts.
                    DurationCase{-20, "", "", "", false, 0},
                    DurationCase{std::numeric_limits<double>::quiet_NaN(), "", "", "", false, 0}));

class TimerPanelTest : public testing::Test
{
protected:
    void SetUp() override { application(); }
    QDateTime m_now{QDate(2026, 3, 14), QTime(12, 0, 10)};
};

TEST_F(TimerPanelTest, TheEarliestStartIsTheNextWholeMinute)
{
    EXPECT_EQ(XRRecordingTimerPanel::minimumStartDate(QDateTime(QDate(2026, 3, 14), QTime(12, 0, 10, 500))),
              QDateTime(QDate(2026, 3, 14), QTime(12, 1, 0)));
    EXPECT_EQ(XRRecordingTimerPanel::minimumStartDate(QDateTime(QDate(2026, 3, 14), QTime(12, 0, 0))),
              QDateTime(QDate(2026, 3, 14), QTime(12, 1, 0)));
    EXPECT_EQ(XRRecordingTimerPanel::minimumStartDate(QDateTime(QDate(2026, 3, 14), QTime(23, 59, 59))),
              QDateTime(QDate(2026, 3, 15), QTime(0, 0, 0)));
}

TEST_F(TimerPanelTest, AStartBeforeTheMinimumIsClearedWhenShownAndTheOkTitleFollowsTheChoices)
{
    XRRecordingTimerPanel panel([this] { return m_now; });
    panel.setStartRecordingAt(QDateTime(QDate(2026, 3, 14), QTime(12, 0, 30)));
    EXPECT_TRUE(panel.enableStartRecordingAt());
    panel.willDisplayPanel();
    EXPECT_FALSE(panel.enableStartRecordingAt());
    EXPECT_FALSE(panel.startRecordingAt().isValid());
    EXPECT_EQ(panel.dateTimePicker()->dateTime(), QDateTime(QDate(2026, 3, 14), QTime(12, 1, 0)));
    EXPECT_EQ(panel.okButton()->text(), QStringLiteral("Record Now"));
    EXPECT_TRUE(panel.cancelButton()->isVisibleTo(&panel));

    // A start from the minimum on stays, and schedules.
    panel.setStartRecordingAt(QDateTime(QDate(2026, 3, 14), QTime(12, 1, 0)));
    panel.willDisplayPanel();
    EXPECT_EQ(panel.startRecordingAt(), QDateTime(QDate(2026, 3, 14), QTime(12, 1, 0)));
    EXPECT_EQ(panel.okButton()->text(), QStringLiteral("Record with Schedule"));

    panel.setStartRecordingAt(QDateTime());
    panel.validate();
    EXPECT_EQ(panel.okButton()->text(), QStringLiteral("Record Now"));
    // Typing a duration with its box ticked schedules; the title changes on the edit itself.
    panel.stopCheckbox()->setChecked(true);
    panel.minField()->setFocus();
    panel.minField()->insert(QStringLiteral("5"));
    emit panel.minField()->textEdited(panel.minField()->text());
    EXPECT_EQ(panel.stopRecordingAfter(), 300);
    EXPECT_EQ(panel.okButton()->text(), QStringLiteral("Record with Schedule"));
    panel.stopCheckbox()->setChecked(false);
    EXPECT_EQ(panel.stopRecordingAfter(), 0);
    EXPECT_EQ(panel.okButton()->text(), QStringLiteral("Record Now"));
}

TEST_F(TimerPanelTest, RunModalAnswersOneForOkAndZeroForCancel)
{
    for (const bool confirm : {true, false}) {
        XRRecordingTimerPanel panel([this] { return m_now; });
        QTimer::singleShot(50, &panel, [&] { (confirm ? panel.okButton() : panel.cancelButton())->click(); });
        EXPECT_EQ(panel.runModal(), confirm ? 1 : 0);
        EXPECT_FALSE(panel.isVisible());
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Delay panel

std::vector<XRRecordingDelayPanel::ScreenSource> screens(int count)
{
    std::vector<XRRecordingDelayPanel::ScreenSource> list;
    for (int i = 0; i < count; ++i)
        list.push_back({std::uint32_t(70 + i), [i] {
                            QImage image(320, 200, QImage::Format_RGB32);
                            image.fill(i == 0 ? Qt::darkBlue : Qt::darkGreen);
                            return image;
                        }});
    return list;
}

QList<qint64> tags(const QComboBox* popup)
{
    QList<qint64> list;
    for (int i = 0; i < popup->count(); ++i)
        list << popup->itemData(i).toLongLong();
    return list;
}

TEST(DelayPanel, OneScreenHidesTheListAndAnswersTheMainDisplay)
{
    application();
    ScopedDefaults defaults;
    XRRecordingDelayPanel panel(screens(1), 70);
    EXPECT_TRUE(panel.screenList().empty());
    EXPECT_FALSE(panel.screenSelectionView()->isVisibleTo(&panel));
    EXPECT_EQ(panel.displayID(), 70u);
    EXPECT_EQ(tags(panel.delayOptionsPopup()), (QList<qint64>{0, 15, 30, -1}));
}

TEST(DelayPanel, TwoScreensWithoutProductNamesAreNumberedFromZeroAndTheChoiceFollowsThePopup)
{
    application();
    ScopedDefaults defaults;
    XRRecordingDelayPanel panel(screens(2), 70);
    ASSERT_EQ(panel.screenList().size(), 2u);
    EXPECT_EQ(panel.screenList()[0].name, QStringLiteral("Screen 0"));
    EXPECT_EQ(panel.screenList()[1].name, QStringLiteral("Screen 1"));
    EXPECT_EQ(panel.screensPopup()->count(), 2);
    EXPECT_EQ(panel.displayID(), 70u);
    panel.screensPopup()->setCurrentIndex(1);
    EXPECT_EQ(panel.displayID(), 71u);
}

struct StoredDelayCase {
    QVariant stored;
    bool remote;
    QList<qint64> items;
    qint64 selected;
};

class StoredDelays : public testing::TestWithParam<StoredDelayCase> {};

TEST_P(StoredDelays, SelectTheirItemOnlyWhenThereIsOneAndTheRemoteItemOnlyWithRemoteControl)
{
    application();
    const StoredDelayCase c = GetParam();
    ScopedDefaults defaults;
    if (c.stored.isValid())
        defaults.store().setValue(QStringLiteral("recordingDelayOption"), c.stored);
    defaults.store().setValue(QStringLiteral("remoteControlEnabled"), c.remote);
    XRRecordingDelayPanel panel(screens(1), 70);
    EXPECT_EQ(tags(panel.delayOptionsPopup()), c.items);
    EXPECT_EQ(panel.delayOption(), c.selected);
}

const QList<qint64> kItems{0, 15, 30, -1};
const QList<qint64> kItemsWithRemote{0, 15, 30, -1, 1000};

INSTANTIATE_TEST_SUITE_P(
    Defaults, StoredDelays,
    testing::Values(StoredDelayCase{QVariant(), false, kItems, 0}, StoredDelayCase{qint64(30), false, kItems, 30},
                    StoredDelayCase{qint64(-1), true, kItemsWithRemote, -1},
                    StoredDelayCase{qint64(1000), false, kItems, 0},
                    StoredDelayCase{qint64(1000), true, kItemsWithRemote, 0},
                    StoredDelayCase{qint64(7), false, kItems, 0},
                    StoredDelayCase{QStringLiteral("fifteen"), false, kItems, 0}));

TEST(DelayPanel, OkRemembersTheDelayAndCancelDoesNot)
{
    application();
    ScopedDefaults defaults;
    {
        XRRecordingDelayPanel panel(screens(1), 70);
        panel.setDelayOption(15);
        QTimer::singleShot(50, &panel, [&] { panel.cancelButton()->click(); });
        EXPECT_EQ(panel.runModal(), 0);
        EXPECT_FALSE(defaults.store().valueForKey(QStringLiteral("recordingDelayOption")).isValid());
    }
    XRRecordingDelayPanel panel(screens(1), 70);
    panel.setDelayOption(15);
    QTimer::singleShot(50, &panel, [&] { panel.okButton()->click(); });
    EXPECT_EQ(panel.runModal(), 1);
    EXPECT_EQ(defaults.store().valueForKey(QStringLiteral("recordingDelayOption")).toLongLong(), 15);
}

TEST(DelayPanel, AStoreThatCannotWriteStillAnswersTheChoice)
{
    application();
    ScopedDefaults defaults(QStringLiteral("recordingDelayOption"));
    XRRecordingDelayPanel panel(screens(1), 70);
    panel.setDelayOption(30);
    QTimer::singleShot(50, &panel, [&] { panel.okButton()->click(); });
    EXPECT_EQ(panel.runModal(), 1);
    EXPECT_EQ(panel.delayOption(), 30);
}

// ---------------------------------------------------------------------------------------------------------------
// Monitor names

QByteArray fixtureEdid()
{
    QFile file(QStringLiteral(TESSARO_TEST_DATA_DIR "/dell-u2720q.edid"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

TEST(MonitorNames, TheNameDescriptorOfARealBlockAndNothingFromDamagedOnes)
{
    const QByteArray edid = fixtureEdid();
    ASSERT_EQ(edid.size(), 128);
    EXPECT_EQ(xrdisplaynames::monitorNameFromEdid(edid), QStringLiteral("DELL U2720Q"));
    // Extension blocks after the base block change nothing.
    EXPECT_EQ(xrdisplaynames::monitorNameFromEdid(edid + QByteArray(128, '\0')), QStringLiteral("DELL U2720Q"));
    EXPECT_EQ(xrdisplaynames::monitorNameFromEdid(edid.left(127)), QString());
    QByteArray badHeader = edid;
    badHeader[1] = 0;
    EXPECT_EQ(xrdisplaynames::monitorNameFromEdid(badHeader), QString());
    QByteArray noName = edid;
    noName[90 + 3] = char(0xFE);  // the name descriptor becomes unspecified text
    EXPECT_EQ(xrdisplaynames::monitorNameFromEdid(noName), QString());
    // A full 13 characters without a line feed, and control bytes ending the text early.
    QByteArray full = edid;
    full.replace(95, 13, "ABCDEFGHIJKLM");
    EXPECT_EQ(xrdisplaynames::monitorNameFromEdid(full), QStringLiteral("ABCDEFGHIJKLM"));
    QByteArray control = edid;
    control[99] = char(0x07);
    EXPECT_EQ(xrdisplaynames::monitorNameFromEdid(control), QStringLiteral("DELL"));
}

struct ConnectorCase {
    const char* output;
    const char* connector;
    bool builtIn;
};

class BuiltInConnectors : public testing::TestWithParam<ConnectorCase> {};

TEST_P(BuiltInConnectors, ArePanelsOrEmbeddedOutputs)
{
    const ConnectorCase c = GetParam();
    EXPECT_EQ(xrdisplaynames::isBuiltInConnector(QString::fromLatin1(c.output), QString::fromLatin1(c.connector)), c.builtIn);
}

INSTANTIATE_TEST_SUITE_P(Outputs, BuiltInConnectors,
                         testing::Values(ConnectorCase{"eDP-1", "", true}, ConnectorCase{"LVDS1", "", true},
                                         ConnectorCase{"HDMI-1", "Panel", true}, ConnectorCase{"DP-1", "DisplayPort", false},
                                         ConnectorCase{"VGA-0", "VGA", false}, ConnectorCase{"screen", "", false}));

TEST(MonitorNames, TheListNamesByProductElseByPlaceAndMarksTheBuiltInOne)
{
    EXPECT_EQ(xrdisplaynames::screenListName(1, {}), QStringLiteral("Screen 1"));
    EXPECT_EQ(xrdisplaynames::screenListName(0, {QStringLiteral("DELL U2720Q"), false}), QStringLiteral("DELL U2720Q"));
    EXPECT_EQ(xrdisplaynames::screenListName(0, {QStringLiteral("LG Display"), true}), QStringLiteral("LG Display (Built-in)"));
    EXPECT_EQ(xrdisplaynames::screenListName(2, {QString(), true}), QStringLiteral("Screen 2 (Built-in)"));
}

}  // namespace
