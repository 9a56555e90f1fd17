#include "RecordingUITestSupport.h"

#include "app/recording-ui/XRCameraSelectionController.h"
#include "app/recording-ui/XRDelayedStartIndicator.h"
#include "app/recording-ui/XRPauseIndicatorView.h"
#include "app/recording-ui/XRRecordingDelayPanel.h"
#include "app/recording-ui/XRRecordingTimerPanel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QStyle>

#include <gtest/gtest.h>

using recordingui::test::application;
using recordingui::test::ScopedDefaults;

namespace {

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(45, 45, 48));
    palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
    palette.setColor(QPalette::Base, QColor(30, 30, 32));
    palette.setColor(QPalette::Text, QColor(230, 230, 230));
    palette.setColor(QPalette::Button, QColor(60, 60, 64));
    palette.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    palette.setColor(QPalette::Highlight, QColor(0x1f, 0x6f, 0xeb));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

// Every one-line text and every button has the room it needs, and nothing lies outside the window.
void expectTextsFit(QWidget* window, const std::string& name)
{
    window->ensurePolished();
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window) || label->wordWrap() || label->text().isEmpty())
            continue;
        EXPECT_LE(label->sizeHint().width(), label->width() + 1) << name << ": " << label->text().toStdString();
    }
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || widget->isWindow())
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->text().isEmpty()) {
            EXPECT_LE(button->sizeHint().width(), button->width() + 1) << name << ": " << button->text().toStdString();
        }
        const QRect inWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(window->rect().contains(inWindow)) << name << ": " << widget->metaObject()->className();
    }
}

void save(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("TESSARO_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    // Composed over a mid grey, as the translucent windows show over a desktop.
    const QPixmap picture = window->grab();
    QImage image(picture.size(), QImage::Format_RGB32);
    image.setDevicePixelRatio(picture.devicePixelRatio());
    image.fill(QColor(128, 128, 128));
    QPainter(&image).drawPixmap(0, 0, picture);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

struct Look {
    const char* name;
    bool dark;
};

class RecordingWindowsLook : public testing::TestWithParam<Look>
{
protected:
    void SetUp() override
    {
        application();
        QApplication::setPalette(GetParam().dark ? darkPalette() : QApplication::style()->standardPalette());
    }
    void TearDown() override { QApplication::setPalette(QApplication::style()->standardPalette()); }
    QString name(const char* window) const { return QStringLiteral("%1-%2").arg(QLatin1String(window), QLatin1String(GetParam().name)); }
};

TEST_P(RecordingWindowsLook, TheIndicatorShowsItsLongestTextWhole)
{
    XRDelayedStartIndicator indicator;
    indicator.setWaitingFor(1);
    indicator.showWindow();
    expectTextsFit(indicator.window(), "indicator");
    QLabel* text = indicator.window()->findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    save(indicator.window(), name("indicator"));
}

TEST_P(RecordingWindowsLook, TheChooserAndThePanelsFitTheirTexts)
{
    ScopedDefaults defaults;
    defaults.store().setValue(QStringLiteral("remoteControlEnabled"), true);
    XRCameraSelectionController chooser;
    chooser.displayWindowWithDelegate(nullptr, QRectF(0, 0, 640, 480));
    expectTextsFit(chooser.window(), "chooser");
    save(chooser.window(), name("camera-chooser"));

    XRRecordingTimerPanel timer;
    timer.setStopRecordingAfter(3725);
    timer.willDisplayPanel();
    timer.show();
    expectTextsFit(&timer, "timer panel");
    save(&timer, name("timer-panel"));

    std::vector<XRRecordingDelayPanel::ScreenSource> screens;
    for (const QColor colour : {QColor(40, 90, 160), QColor(150, 80, 40)})
        screens.push_back({1, [colour] {
                               QImage image(1920, 1080, QImage::Format_RGB32);
                               image.fill(colour);
                               return image;
                           }});
    XRRecordingDelayPanel delay(screens, 1);
    delay.show();
    // The longest delay choice shows whole in its pop-up.
    QComboBox* popup = delay.delayOptionsPopup();
    EXPECT_GE(popup->width(), popup->sizeHint().width());
    expectTextsFit(&delay, "delay panel");
    save(&delay, name("delay-panel"));
}

TEST_P(RecordingWindowsLook, TheBezelsPicturesDifferAndKeepTheirCornersClear)
{
    for (const bool paused : {true, false}) {
        const QImage image = XRPauseIndicatorView::bezelImage(paused, QSize(210, 210), 2.0);
        EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0) << "a rounded corner";
        EXPECT_GT(qAlpha(image.pixel(210, 40)), 100) << "the dark square";
        // The bars leave the centre dark; the triangle covers it.
        const QRgb centre = image.pixel(210, 210);
        EXPECT_EQ(qGray(centre) > 128, !paused);
        const QString folder = qEnvironmentVariable("TESSARO_SCREENSHOT_DIR");
        if (!folder.isEmpty() && !GetParam().dark)
            image.save(folder + (paused ? QStringLiteral("/bezel-paused@2x.png") : QStringLiteral("/bezel-resumed@2x.png")));
    }
}

INSTANTIATE_TEST_SUITE_P(Appearances, RecordingWindowsLook, testing::Values(Look{"light", false}, Look{"dark", true}),
                         [](const testing::TestParamInfo<Look>& info) { return std::string(info.param.name); });

}  // namespace
