#include "app/media-ui/XRAudioDeviceChannelMapView.h"
#include "app/media-ui/XRPlaythroughPanel.h"
#include "app/media-ui/XRSystemAudioPanel.h"
#include "app/media/loopback/XRSystemAudio.h"

#include "tests/media/MediaTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

[[maybe_unused]] testing::Environment* const kServerEnvironment =
    testing::AddGlobalTestEnvironment(new mediatest::ServerEnvironment());

QApplication& widgets()
{
    static QApplication* app = [] {
        static int argc = 1;
        static char name[] = "tests_media-ui";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

TEST(PlaythroughPanel, ListsOffFirstAndNeverTheLoopback)
{
    widgets();
    mediatest::server();
    std::unique_ptr<XRPlaythroughPanel> panel(XRPlaythroughPanel::playthroughPanel());
    QComboBox* popup = panel->audoDevicesPopup();
    EXPECT_EQ(popup->itemText(0), QStringLiteral("Off"));
    QStringList uids;
    for (int i = 0; i < popup->count(); ++i)
        uids << popup->itemData(i).toString();
    EXPECT_FALSE(uids.contains(XRSystemAudio::loopbackAudioDeviceUID()));
    EXPECT_TRUE(uids.contains(QStringLiteral("speakers")));
    panel->setSelectedDeviceUID(QStringLiteral("speakers"));
    EXPECT_EQ(panel->selectedDeviceUID(), QStringLiteral("speakers"));
    panel->setSelectedDeviceUID(QString());
    EXPECT_TRUE(panel->selectedDeviceUID().isEmpty());
}

TEST(ChannelMapView, AClickReplacesThatColumnsChannelAndReports)
{
    widgets();
    XRAudioDeviceChannelMapView view;
    int reports = 0;
    view.setAction([&](XRAudioDeviceChannelMapView*) { ++reports; });
    view.setNumberOfInputChannels(4);
    view.setChannelMap({0, 1});
    EXPECT_EQ(view.tableView()->rowCount(), 4);
    auto* rightOfRow3 = qobject_cast<QRadioButton*>(view.tableView()->cellWidget(3, 2));
    ASSERT_TRUE(rightOfRow3);
    EXPECT_FALSE(rightOfRow3->isChecked());
    rightOfRow3->click();
    EXPECT_EQ(view.channelMap(), (QVariantList{0, 3}));
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(qobject_cast<QRadioButton*>(view.tableView()->cellWidget(3, 2))->isChecked());
    EXPECT_FALSE(qobject_cast<QRadioButton*>(view.tableView()->cellWidget(1, 2))->isChecked());
    EXPECT_EQ(qobject_cast<QLabel*>(view.tableView()->cellWidget(2, 0))->text(), QStringLiteral("3"));
}

struct PanelCase
{
    const char* name;
    QByteArray block;  // null: no configuration
    const char* installed;
    const char* button;
    qint64 action;
};

class SystemAudioPanelStates : public testing::TestWithParam<PanelCase> {};

TEST_P(SystemAudioPanelStates, ShowTheStateAndTheAction)
{
    widgets();
    mediatest::server();
    const PanelCase& c = GetParam();
    const QString path = XRSystemAudio::installedLoopbackExtensionPath();
    QFile::remove(path);
    if (!c.block.isNull()) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.block);
    }
    std::unique_ptr<XRSystemAudioPanel> panel(XRSystemAudioPanel::systemAudioPanel());
    panel->updateInterface();
    EXPECT_EQ(panel->extensionInstalledField()->text(), QString::fromUtf8(c.installed));
    EXPECT_EQ(panel->extensionButton()->text(), QString::fromUtf8(c.button));
    EXPECT_EQ(panel->currentExtensionAction(), c.action);
    QFile::remove(path);
}

const PanelCase kPanelCases[] = {
    {"NotInstalled", QByteArray(), "No", "Install", XRSystemAudioPanel::kInstall},
    {"OlderVersion",
     "# org.tessaro.Tessaro.loopback begin version=3\nload-module module-null-sink "
     "sink_name=org.tessaro.Tessaro.loopback\n# org.tessaro.Tessaro.loopback end\n",
     "Yes", "Update", XRSystemAudioPanel::kUpdate},
    {"Current",
     "# org.tessaro.Tessaro.loopback begin version=4\nload-module module-null-sink "
     "sink_name=org.tessaro.Tessaro.loopback\n# org.tessaro.Tessaro.loopback end\n",
     "Yes", "Uninstall", XRSystemAudioPanel::kUninstall},
    {"Damaged", "# org.tessaro.Tessaro.loopback begin version=4\n", "No", "Fix Install",
     XRSystemAudioPanel::kFix},
};

// The record view shows the panel as a sheet: it must show filled, not as the empty form it is built as, and
// end by itself.
TEST(SystemAudioPanel, AsASheetItShowsItsStateAndEndsByItselfWithItsCode)
{
    widgets();
    mediatest::server();
    QFile::remove(XRSystemAudio::installedLoopbackExtensionPath());
    QWidget window;
    window.show();
    int code = 0;
    QPointer<XRSystemAudioPanel> panel = XRSystemAudioPanel::systemAudioPanel(&window);
    panel->beginSheetModalForWindow([&](int ended) { code = ended; });
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->extensionInstalledField()->text(), QStringLiteral("No"));
    EXPECT_EQ(panel->extensionButton()->text(), QStringLiteral("Install"));
    EXPECT_FALSE(panel->extensionVersionField()->text().isEmpty());
    panel->ok();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(code, XRSystemAudioPanel::kOK);
    EXPECT_TRUE(panel.isNull());
}

INSTANTIATE_TEST_SUITE_P(Panel, SystemAudioPanelStates, testing::ValuesIn(kPanelCases),
                         [](const testing::TestParamInfo<PanelCase>& info) { return info.param.name; });

}  // namespace
