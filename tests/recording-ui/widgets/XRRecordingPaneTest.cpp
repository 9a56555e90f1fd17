#include "PaneTestSupport.h"

#include "app/capture/core/XRScreenContentFilterOptions.h"
#include "app/recording-ui/XRRecordingPaneViews.h"
#include "appkit/MVNSSegmentedControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace recordingui::test;
using platform::CaptureMediaType;

namespace {

QStringList items(const QComboBox* popup)
{
    QStringList list;
    for (int i = 0; i < popup->count(); ++i)
        list << (popup->itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator") ? QStringLiteral("---")
                                                                                                           : popup->itemText(i));
    return list;
}

using RecordingPane = PaneTest;

TEST_F(RecordingPane, NoMicrophonesAndNothingChosenTurnsTheMicrophoneOff)
{
    store().setValue("recordMicrophoneInput", true);
    pane();
    EXPECT_FALSE(pane().recordMicrophoneCheckbox()->isEnabled());
    EXPECT_FALSE(pane().recordMicrophoneCheckbox()->isChecked());
    EXPECT_FALSE(store().boolForKey("recordMicrophoneInput"));
    EXPECT_EQ(store().valueForKey("chosenMicrophoneDevice"), QVariant(QString("")));
    EXPECT_FALSE(pane().micOptionsButton()->isEnabled());
}

TEST_F(RecordingPane, AbsentChosenDevicesStayChosenAsPlaceholders)
{
    store().setValue("recordMicrophoneInput", true);
    store().setValue("chosenMicrophoneDevice", "usb-old");
    store().setValue("chosenMicrophoneDeviceName", "Old Headset");
    store().setValue("recordCameraInput", true);
    store().setValue("chosenCameraDevice", "cam-old");
    store().setValue("chosenCameraDeviceName", "Old Webcam");
    cameras = {testDevice(CaptureMediaType::Video, "cam-1", "HD Webcam")};
    pane();

    EXPECT_EQ(items(pane().microphonePopup()), (QStringList{"Old Headset", "---"}));
    EXPECT_EQ(pane().microphonePopup()->currentText(), QStringLiteral("Old Headset"));
    EXPECT_TRUE(pane().recordMicrophoneCheckbox()->isEnabled());
    EXPECT_TRUE(pane().recordMicrophoneCheckbox()->isChecked());
    EXPECT_FALSE(pane().micOptionsButton()->isEnabled());
    EXPECT_EQ(items(pane().cameraPopup()), (QStringList{"Old Webcam", "---", "HD Webcam"}));
    EXPECT_FALSE(pane().cameraPreviewButton()->isEnabled());
    EXPECT_EQ(store().stringForKey("chosenMicrophoneDevice"), QStringLiteral("usb-old"));
    EXPECT_EQ(store().stringForKey("chosenCameraDevice"), QStringLiteral("cam-old"));

    // The device comes back: it is listed and chosen as itself.
    microphones = {testDevice(CaptureMediaType::Audio, "usb-old", "Old Headset (USB)")};
    pane().reloadCaptureDevices();
    EXPECT_EQ(items(pane().microphonePopup()), QStringList{"Old Headset (USB)"});
    EXPECT_EQ(store().stringForKey("chosenMicrophoneDeviceName"), QStringLiteral("Old Headset (USB)"));
    EXPECT_TRUE(pane().micOptionsButton()->isEnabled());
}

TEST_F(RecordingPane, CameraOffForgetsTheCameraMicrophoneOffKeepsTheMicrophone)
{
    microphones = {testDevice(CaptureMediaType::Audio, "mic-1", "USB Microphone")};
    cameras = {testDevice(CaptureMediaType::Video, "cam-1", "HD Webcam")};
    pane();
    QTest::mouseClick(pane().recordMicrophoneCheckbox(), Qt::LeftButton, {}, QPoint(4, 8));
    QTest::mouseClick(pane().recordCameraCheckbox(), Qt::LeftButton, {}, QPoint(4, 8));
    EXPECT_TRUE(store().boolForKey("recordMicrophoneInput"));
    EXPECT_EQ(store().stringForKey("chosenMicrophoneDevice"), QStringLiteral("mic-1"));
    EXPECT_EQ(store().stringForKey("chosenCameraDevice"), QStringLiteral("cam-1"));
    EXPECT_EQ(store().stringForKey("chosenCameraDeviceName"), QStringLiteral("HD Webcam"));
    EXPECT_TRUE(pane().cameraPreviewButton()->isEnabled());

    QTest::mouseClick(pane().recordMicrophoneCheckbox(), Qt::LeftButton, {}, QPoint(4, 8));
    QTest::mouseClick(pane().recordCameraCheckbox(), Qt::LeftButton, {}, QPoint(4, 8));
    EXPECT_FALSE(store().boolForKey("recordMicrophoneInput"));
    EXPECT_EQ(store().stringForKey("chosenMicrophoneDevice"), QStringLiteral("mic-1"));
    EXPECT_FALSE(store().boolForKey("recordCameraInput"));
    EXPECT_EQ(store().valueForKey("chosenCameraDevice"), QVariant(QString("")));
    EXPECT_FALSE(store().valueForKey("chosenCameraDeviceName").isValid());
    EXPECT_FALSE(pane().cameraPopup()->isEnabled());
    EXPECT_FALSE(pane().micOptionsButton()->isEnabled());
}

TEST_F(RecordingPane, PhoneCameraWithATakenNameGetsCameraAppended)
{
    cameras = {testDevice(CaptureMediaType::Video, "cam-1", "Anna's Phone")};
    phone = QStringLiteral("Anna's Phone");
    pane();
    EXPECT_EQ(items(pane().cameraPopup()), (QStringList{"Anna's Phone", "Anna's Phone Camera"}));
    EXPECT_EQ(pane().cameraPopup()->itemData(1).toString(), RemoteConnectedCameraDeviceID);
    phone = QStringLiteral("");
    pane().reloadCameraDevices();
    EXPECT_EQ(items(pane().cameraPopup()), (QStringList{"Anna's Phone", "Tessaro Camera"}));
}

TEST_F(RecordingPane, ChoosingADeviceThatWentMeanwhileAlertsAndChangesNothing)
{
    microphones = {testDevice(CaptureMediaType::Audio, "mic-1", "First"), testDevice(CaptureMediaType::Audio, "mic-2", "Second")};
    store().setValue("recordMicrophoneInput", true);
    store().setValue("chosenMicrophoneDevice", "mic-1");
    pane();
    microphones.pop_back();
    pane().microphonePopup()->setCurrentIndex(1);
    pane().microphoneInputDeviceChanged();
    EXPECT_EQ(missingDeviceAlerts, QStringList{"Reconnect Second to record from it."});
    EXPECT_EQ(store().stringForKey("chosenMicrophoneDevice"), QStringLiteral("mic-1"));
    EXPECT_EQ(pane().microphonePopup()->currentText(), QStringLiteral("First"));
}

struct CoverCase
{
    const char* title;
    qint64 hideDesktopWith;
    QByteArray colour;
    QString selected;  // the item's title; empty for none
};

class RecordingPaneCover : public PaneTest, public testing::WithParamInterface<CoverCase> {};

TEST_P(RecordingPaneCover, SelectsTheItemOfTheStoredChoice)
{
    store().setValue("hideDesktopWith", GetParam().hideDesktopWith);
    store().setValue("desktopHidingColor", GetParam().colour);
    pane();
    pane().hideDesktopPopupMenuWillOpen();
    EXPECT_EQ(pane().hideDesktopPopup()->currentText(), GetParam().selected);
}

QByteArray grey(double v) { return XRDesktopHidingColor(v, v, v).archivedData(); }

INSTANTIATE_TEST_SUITE_P(Cases, RecordingPaneCover,
                         testing::Values(CoverCase{"Grey033", 1, grey(0.33), "Dark Grey"}, CoverCase{"Grey066", 1, grey(0.66), "Light Grey"},
                                         CoverCase{"Blueish", 1, XRDesktopHidingColor(0.2, 0.2, 0.3).archivedData(), "Other Colour…"},
                                         CoverCase{"Unreadable", 1, QByteArray("\x01\x02"), "Black"},
                                         CoverCase{"Image", 0, {}, "Picture…"}, CoverCase{"Desktop", 2, {}, "Desktop Picture"},
                                         CoverCase{"Unknown", 9, {}, ""}),
                         [](const auto& info) { return std::string(info.param.title); });

// Each grey of the menu is stored and read back as itself (an 8- or 16-bit store turned 0.66 into 65).
TEST_F(RecordingPane, EveryGreyOfTheMenuComesBackAsItself)
{
    pane();
    for (const int tag : {100, 133, 166, 200}) {
        pane().desktopHidingColorChanged(tag);
        EXPECT_TRUE(store().boolForKey("hideDesktop"));
        EXPECT_EQ(store().integerForKey("hideDesktopWith"), 1);
        pane().hideDesktopPopupMenuWillOpen();
        EXPECT_EQ(pane().hideDesktopPopup()->currentIndex(), XRRecordingViewController::indexOfTag(pane().hideDesktopPopup(), tag))
            << tag;
    }
    pane().desktopHidingWithDesktop();
    EXPECT_EQ(store().integerForKey("hideDesktopWith"), 2);
    EXPECT_EQ(pane().hideDesktopPopup()->currentText(), QStringLiteral("Desktop Picture"));
}

TEST_F(RecordingPane, WindowsFilterHiddenAndItsListBeepsWhereWindowsCannotBeLeftOut)
{
    pane();
    EXPECT_TRUE(pane().recordFromView()->isHidden());
    EXPECT_TRUE(pane().appsLabel()->isHidden());
    pane().windows_changeAppsList();
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(pane().applicationsPopover(), nullptr);
}

TEST_F(RecordingPane, FirstOnlyTheseFillsTheListAndAnEmptyListFallsBackToAllWindows)
{
    windowsInvisible = true;
    running = {"org.gnome.Nautilus"};
    pane();
    EXPECT_FALSE(pane().recordFromView()->isHidden());
    EXPECT_TRUE(pane().recordFromChangeButton()->isHidden());
    pane().recordFromPopup()->setCurrentIndex(XRRecordingViewController::indexOfTag(pane().recordFromPopup(), 1));
    pane().windows_changeRecordFrom();
    EXPECT_EQ(store().integerForKey("recordApplicationsMode"), 1);
    EXPECT_EQ(store().valueForKey("recordApplicationsList").toStringList(),
              (QStringList{"com.apple.dock", XRRecordApplicationsMacOSUIServicesIdentifier}));
    ASSERT_NE(pane().applicationsList(), nullptr);
    EXPECT_FALSE(pane().recordFromChangeButton()->isHidden());

    XRRecordApplicationsListViewController* list = pane().applicationsList();
    while (!list->recordApplicationsList().isEmpty()) {
        const QString first = list->recordApplicationsList().first();
        const auto rows = list->unifiedList();
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.string == first; });
        ASSERT_NE(row, rows.end());
        list->checkboxAction(int(row - rows.begin()));
    }
    pane().applicationsPopover()->hide();
    EXPECT_EQ(store().integerForKey("recordApplicationsMode"), 0);
    EXPECT_FALSE(store().valueForKey("recordApplicationsList").isValid());
    EXPECT_TRUE(pane().recordFromChangeButton()->isHidden());
}

TEST_F(RecordingPane, SwitchShowsMoviesAndReturnsToRecordAndRecordGoesToTheShell)
{
    pane();
    pane().recordExportSwitch()->buttonForSegment(1)->click();
    EXPECT_EQ(delegate.actions, QStringList{"displayMovies"});
    EXPECT_EQ(pane().recordExportSwitch()->selectedSegment(), 0);
    QTest::mouseClick(pane().startRecordingButton(), Qt::LeftButton);
    EXPECT_EQ(delegate.actions, (QStringList{"displayMovies", "recordMovie"}));
}

TEST_F(RecordingPane, CameraBoundsApplyOnlyToAFixedAreaHere)
{
    pane();
    EXPECT_TRUE(pane().showMovieBoundsCheckbox()->isEnabled());
    EXPECT_TRUE(pane().showMovieBoundsCheckbox()->isChecked());
    store().setValue("cameraMode", 1);
    QTest::qWait(10);
    EXPECT_FALSE(pane().showMovieBoundsCheckbox()->isEnabled());
    EXPECT_FALSE(pane().showMovieBoundsCheckbox()->isChecked());
    EXPECT_TRUE(store().boolForKey("showCameraBounds"));
}

TEST_F(RecordingPane, TheHundredAndTwentyItemNeedsAScreenAboveSixtyHertz)
{
    pane();
    EXPECT_FALSE(pane().isCaptureRate120Shown());
    refreshRate = 144;
    pane().reloadCaptureRates();
    EXPECT_TRUE(pane().isCaptureRate120Shown());
}

TEST_F(RecordingPane, KeyboardSectionSaysWhetherKeysAreSeen)
{
    monitorsEvents = false;
    pane();
    EXPECT_TRUE(pane().isShowingKeyboardPermissionRequest());
    EXPECT_FALSE(pane().keyboardPermissionButton()->isHidden());
    EXPECT_EQ(pane().keyboardStatusLabel()->text(), QStringLiteral("Permission is needed to display key presses in the recording."));
    monitorsEvents = true;
    QTest::mouseClick(pane().keyboardPermissionButton(), Qt::LeftButton);
    EXPECT_EQ(keyboardAlerts, 1);
    EXPECT_TRUE(pane().keyboardPermissionButton()->isHidden());
    EXPECT_EQ(pane().keyboardStatusLabel()->text(), QStringLiteral("Clicks and key presses will be captured for optional display."));
}

TEST_F(RecordingPane, PermissionButtonsShowOnlyForRefusals)
{
    authorization = capture::AuthorizationStatusDenied;
    pane();
    EXPECT_FALSE(pane().videoPermissionButton()->isHidden());
    EXPECT_FALSE(pane().audioPermissionButton()->isHidden());
    EXPECT_TRUE(pane().screenPermissionButton()->isHidden());
    pane().provideVideoPermission();
    EXPECT_EQ(alerts.size(), 1);
    authorization = capture::AuthorizationStatusNotDetermined;
    pane().reloadCaptureDevices();
    EXPECT_TRUE(pane().videoPermissionButton()->isHidden());
    EXPECT_TRUE(pane().audioPermissionButton()->isHidden());
}

TEST_F(RecordingPane, OptionsWithoutAnAvailableMicrophoneBeep)
{
    store().setValue("chosenMicrophoneDevice", "gone");
    pane();
    pane().showAudioPopover();
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(pane().microphonePopover(), nullptr);
}

// A full disk: the choice that could not be stored goes back to what is stored, and the error shows once.
class RecordingPaneFullDisk : public PaneTest
{
protected:
    QString failingKey() const override { return QStringLiteral("recordCameraInput"); }
};

TEST_F(RecordingPaneFullDisk, CheckboxShowsTheStoredValueAndTheErrorShowsOnce)
{
    cameras = {testDevice(CaptureMediaType::Video, "cam-1", "HD Webcam")};
    pane();
    QTest::mouseClick(pane().recordCameraCheckbox(), Qt::LeftButton, {}, QPoint(4, 8));
    EXPECT_FALSE(pane().recordCameraCheckbox()->isChecked());
    EXPECT_FALSE(pane().cameraPopup()->isEnabled());
    EXPECT_EQ(errors, QStringList{"No space left on device"});
}

class RecordingPaneFullDiskColour : public PaneTest
{
protected:
    QString failingKey() const override { return QStringLiteral("desktopHidingColor"); }
};

TEST_F(RecordingPaneFullDiskColour, ACoverColourThatCannotBeStoredShowsTheStoredOne)
{
    pane();
    const int grey = XRRecordingViewController::indexOfTag(pane().hideDesktopPopup(), 133);
    pane().hideDesktopPopup()->setCurrentIndex(grey);
    emit pane().hideDesktopPopup()->activated(grey);
    EXPECT_EQ(pane().hideDesktopPopup()->currentText(), QStringLiteral("White"));
    EXPECT_EQ(errors.size(), 1);
}

// Every text of the pane fits its control, in light and dark.
TEST_F(RecordingPane, TextsFitLightAndDark)
{
    microphones = {testDevice(CaptureMediaType::Audio, "mic-1", "Built-in Audio Analog Stereo")};
    cameras = {testDevice(CaptureMediaType::Video, "cam-1", "HD Webcam C920")};
    monitorsEvents = false;
    for (const bool dark : {false, true}) {
        QPalette palette = QApplication::style()->standardPalette();
        if (dark) {
            palette.setColor(QPalette::Window, QColor(40, 40, 42));
            palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
            palette.setColor(QPalette::Button, QColor(58, 58, 60));
            palette.setColor(QPalette::ButtonText, QColor(230, 230, 230));
            palette.setColor(QPalette::Base, QColor(30, 30, 30));
            palette.setColor(QPalette::Text, QColor(230, 230, 230));
            for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
                palette.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
        }
        QApplication::setPalette(palette);
        XRRecordingViewController local;
        QWidget* view = local.loadedView();
        view->resize(local.minimumSize());
        view->show();
        QTest::qWait(20);
        for (QWidget* child : view->findChildren<QWidget*>()) {
            if (!child->isVisible())
                continue;
            if (auto* label = qobject_cast<QLabel*>(child); label && !label->wordWrap())
                EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
            if (auto* button = qobject_cast<QAbstractButton*>(child))
                EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        }
        // Section titles stay on the sidebar's tint.
        const QWidget* tint = view->findChild<QWidget*>(QStringLiteral("sidebarFXView"));
        ASSERT_NE(tint, nullptr);
        for (XRRecordingViewSidebarView* sidebar : view->findChildren<XRRecordingViewSidebarView*>()) {
            for (QLabel* title : sidebar->findChildren<QLabel*>())
                EXPECT_LE(title->mapTo(view, QPoint(title->sizeHint().width(), 0)).x(), tint->geometry().right())
                    << title->text().toStdString();
        }
        const QImage picture = view->grab().toImage();
        EXPECT_FALSE(picture.isNull());
        if (const QByteArray folder = qgetenv("TESSARO_SCREENSHOT_DIR"); !folder.isEmpty())
            picture.save(QString::fromLocal8Bit(folder) + (dark ? "/pane-dark.png" : "/pane-light.png"));
        view->hide();
    }
    QApplication::setPalette(QApplication::style()->standardPalette());
}

// The movies view leaves the window dark; back on the record view the window takes the light palette again, and
// the sidebar's tint follows it instead of staying dark under dark titles.
TEST_F(RecordingPane, TheSidebarTintFollowsTheWindowsPalette)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(pane().loadedView());
    window.show();
    QTest::qWait(20);
    const QWidget* tint = window.findChild<QWidget*>(QStringLiteral("sidebarFXView"));
    ASSERT_NE(tint, nullptr);
    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    window.setPalette(dark);
    QTest::qWait(20);
    EXPECT_LT(tint->palette().color(QPalette::Window).lightness(), 100);
    window.setPalette(QApplication::palette());
    QTest::qWait(20);
    const QColor light = tint->palette().color(QPalette::Window);
    EXPECT_GT(light.lightness(), 150) << light.name().toStdString();
    EXPECT_GT(std::abs(light.lightness() - tint->palette().color(QPalette::WindowText).lightness()), 100)
        << "the titles stand out from the tint";
}

}  // namespace
