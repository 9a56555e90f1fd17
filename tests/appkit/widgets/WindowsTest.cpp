#include "AppKitTestSupport.h"

#include "appkit/MVAnimation.h"
#include "appkit/MVApplicationMoved.h"
#include "appkit/MVOverlayWindow.h"
#include "appkit/WindowAdditions.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace appkit;

TEST(WindowAdditions, AnchorsKeepTheirPointAndFloorTheOrigin)
{
    // (0.5, 1): the top centre stays.
    EXPECT_EQ(anchoredOrigin(QPointF(100, 100), QSizeF(200, 100), QSizeF(300, 150), QPointF(0.5, 1.0)), QPointF(50, 50));
    EXPECT_EQ(anchoredOrigin(QPointF(100, 100), QSizeF(200, 100), QSizeF(201, 100), QPointF(0.5, 0)), QPointF(99, 100));
    EXPECT_EQ(anchoredOrigin(QPointF(10, 10), QSizeF(5, 5), QSizeF(1, 1), QPointF(0, 0)), QPointF(10, 10));
}

struct ClickCase
{
    const char* name;
    int type;
    quint64 flags;
    bool optionClick;
};
class OptionClicks : public testing::TestWithParam<ClickCase> {};
TEST_P(OptionClicks, AreLeftUpsWithExactlyOption)
{
    EXPECT_EQ(mv_isOptionLeftClick(GetParam().type, GetParam().flags), GetParam().optionClick);
}
INSTANTIATE_TEST_SUITE_P(Cases, OptionClicks,
                         testing::Values(ClickCase{"OptionUp", 2, 0x80000, true},
                                         ClickCase{"OptionDown", 1, 0x80000, false},
                                         ClickCase{"OptionShift", 2, 0xA0000, false},
                                         ClickCase{"OptionCapsLock", 2, 0x90000, true},
                                         ClickCase{"Plain", 2, 0, false}),
                         [](const testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

TEST(WindowAdditions, AltLeftReleaseIsTheOptionClick)
{
    const QMouseEvent altUp(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                            Qt::AltModifier);
    const QMouseEvent ctrlUp(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                             Qt::AltModifier | Qt::ControlModifier);
    EXPECT_TRUE(mv_isOptionLeftClick(&altUp));
    EXPECT_FALSE(mv_isOptionLeftClick(&ctrlUp));
}

TEST(WindowAdditions, FramesRoundTripAndContentResizesKeepTheTopAndTheToolbar)
{
    test::application();
    const QRectF frame(100, 200, 300, 150);
    EXPECT_EQ(screenRectFromQtRect(qtRectFromScreenRect(frame)), frame);
    QMainWindow window;
    QToolBar* bar = window.addToolBar(QStringLiteral("Main"));
    bar->addAction(QStringLiteral("One"));
    window.setCentralWidget(new QWidget);
    window.setGeometry(50, 60, 400, 300);
    window.show();
    const int toolbar = toolbarHeight(&window);
    EXPECT_GT(toolbar, 0);
    resizeForContentSize(&window, QSize(500, 200));
    EXPECT_EQ(window.geometry().top(), 60);
    EXPECT_EQ(window.geometry().height(), 200 + toolbar);
    bar->hide();
    EXPECT_EQ(toolbarHeight(&window), 0);
}

TEST(WindowAdditions, EndingTextEditingCommitsAndCanGiveTheFocusBack)
{
    test::application();
    QWidget window;
    auto* field = new QLineEdit(&window);
    window.show();
    (void)QTest::qWaitForWindowActive(&window);
    EXPECT_TRUE(mv_endTextEditing(&window));  // nothing edited
    field->setFocus();
    int committed = 0;
    QObject::connect(field, &QLineEdit::editingFinished, [&] { ++committed; });
    QTest::keyClicks(field, QStringLiteral("Name"));
    EXPECT_TRUE(mv_endTextEditing(&window));
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(committed, 1);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral(" 2"));
    EXPECT_TRUE(mv_endTextEditing(&window, 1));
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(committed, 2);
}

TEST(WindowAdditions, ViewsResizeForASubviewAndLayersAnswerForWidgetTrees)
{
    test::application();
    QWidget view;
    view.resize(300, 200);
    auto* subview = new QWidget(&view);
    subview->setGeometry(10, 10, 100, 50);
    auto* deeper = new QWidget(subview);
    deeper->setGeometry(5, 5, 20, 20);
    EXPECT_EQ(mv_sizeSoSubview(&view, subview, QSize(150, 80)), QSize(350, 230));
    mv_resizeSoSubview(&view, subview, QSize(150, 80));
    EXPECT_EQ(view.size(), QSize(350, 230));
    mv_resizeToWidth(&view, 400);
    EXPECT_EQ(view.size(), QSize(400, 230));

    EXPECT_TRUE(mv_layerTreeContainsLayer(&view, &view));
    EXPECT_TRUE(mv_layerTreeContainsLayer(&view, deeper));
    EXPECT_FALSE(mv_layerTreeContainsLayer(deeper, &view));
    EXPECT_FALSE(mv_layerTreeContainsLayer(&view, nullptr));
    EXPECT_TRUE(mv_isDescendantOfLayer(deeper, &view));
    EXPECT_FALSE(mv_isDescendantOfLayer(&view, &view));
    EXPECT_EQ(mv_hitTest(&view, QPoint(20, 20)), deeper);
    EXPECT_EQ(mv_hitTest(&view, QPoint(200, 150)), &view);
    EXPECT_EQ(mv_hitTest(&view, QPoint(-1, 5)), nullptr);

    mv_removeAllSubviews(&view);
    EXPECT_TRUE(view.findChildren<QWidget*>().isEmpty());
}

TEST(MVOverlayWindow, IsBorderlessTransparentOnTopAndNotKeyUntilAllowed)
{
    test::application();
    std::unique_ptr<MVOverlayWindow> overlay(MVOverlayWindow::overlayWindowWithContentRect(QRect(10, 10, 100, 80)));
    EXPECT_TRUE(overlay->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(overlay->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(overlay->windowLevel(), 102);
    EXPECT_FALSE(overlay->canBecomeKeyWindow());
    EXPECT_FALSE(overlay->canBecomeMainWindow());
    EXPECT_TRUE(overlay->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    overlay->setCanBecomeKeyWindow(true);
    EXPECT_FALSE(overlay->windowFlags() & Qt::WindowDoesNotAcceptFocus);
}

TEST(MVZoomableWindow, OvershootFramesStandOutAsZoomsFromSays)
{
    EXPECT_EQ(MVZoomableWindow::overshootFrame(QRectF(100, 100, 300, 200), 1), QRectF(90, 90, 320, 220));
    EXPECT_EQ(MVZoomableWindow::overshootFrame(QRectF(100, 100, 300, 200), 0), QRectF(100, 100, 320, 220));
}

namespace {

// Records every frame the window takes, in screen coordinates.
class FrameRecorder : public QObject
{
public:
    QList<QRectF> frames;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            frames << windowFrame(static_cast<QWidget*>(watched));
        return false;
    }
};

}  // namespace

TEST(MVZoomableWindow, ZoomsInThroughTheOvershootAndIgnoresAZoomDuringAZoom)
{
    test::application();
    MVZoomableWindow window;
    window.setContentView(new QLabel(QStringLiteral("content")));
    ManualAnimationClock clock;
    window.setAnimationClock(&clock);
    window.setZoomInDuration(0.3);
    window.setOvershootsWhenZoomingIn(true);
    window.setZoomsFrom(1);
    FrameRecorder recorder;
    window.installEventFilter(&recorder);
    QTimer driver;
    bool askedAgain = false;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!askedAgain) {
            askedAgain = true;
            window.zoomInFrom(QPointF(0, 0), QRectF(500, 500, 50, 50));  // ignored: a zoom is running
        }
        clock.advance(40);
    });
    driver.start(0);
    window.zoomInFrom(QPointF(50, 50), QRectF(100, 100, 300, 200));
    driver.stop();
    EXPECT_TRUE(askedAgain);
    EXPECT_TRUE(recorder.frames.contains(QRectF(90, 90, 320, 220)));
    EXPECT_EQ(windowFrame(&window), QRectF(100, 100, 300, 200));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.contentView()->isVisible());
    EXPECT_FALSE(window.isZooming());
}

TEST(MVZoomableWindow, WithoutDurationsZoomsEndAtOnceAndZoomOutLeavesTheFrame)
{
    test::application();
    MVZoomableWindow window;
    window.setContentView(new QLabel(QStringLiteral("content")));
    window.zoomInFrom(QPointF(10, 10), QRectF(200, 200, 240, 160));
    EXPECT_EQ(windowFrame(&window), QRectF(200, 200, 240, 160));
    window.zoomOutFrom(QRectF(200, 200, 240, 160), QPointF(10, 10));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(windowFrame(&window), QRectF(200, 200, 240, 160));
    window.show();
    EXPECT_EQ(windowFrame(&window), QRectF(200, 200, 240, 160));
}

namespace {

struct InstallFolder
{
    InstallFolder()
    {
        root = QDir(dir.path());
        root.mkdir(QStringLiteral("Tessaro"));
        folder = root.filePath(QStringLiteral("Tessaro"));
        // The relauncher stand-in writes its arguments, one a line, next to the folder.
        record = root.filePath(QStringLiteral("relaunched"));
        QFile script(QDir(folder).filePath(QStringLiteral("MVAppRelaunch")));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(record).toUtf8());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QTemporaryDir dir;
    QDir root;
    QString folder;
    QString record;
};

}  // namespace

TEST(MVApplicationMoved, RenamingTheFolderShowsTheAlertAndMovingItBackDoesNot)
{
    test::application();
    InstallFolder install;
    int terminations = 0;
    auto watcher = MVApplicationMoved::watchForApplicationMoving([&] { ++terminations; }, install.folder);
    ASSERT_NE(watcher, nullptr);
    QList<ApplicationMovedAlert> alerts;
    watcher->setAlertPresenter([&](const ApplicationMovedAlert& alert) {
        alerts << alert;
        return 1;  // Continue
    });
    const QString moved = install.root.filePath(QStringLiteral("Tessaro 2"));
    ASSERT_TRUE(QDir().rename(install.folder, moved));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.isEmpty(); }, 10000));
    EXPECT_EQ(watcher->currentPath(), moved);
    EXPECT_EQ(alerts.first().buttons, (QStringList{QStringLiteral("Quit"), QStringLiteral("Continue")}));
    EXPECT_TRUE(alerts.first().informativeText.startsWith(QStringLiteral("Please quit and relaunch")));
    EXPECT_TRUE(alerts.first().informativeText.contains(QStringLiteral("original location")));
    EXPECT_EQ(terminations, 0);

    ASSERT_TRUE(QDir().rename(moved, install.folder));
    // The move back is seen (the path is the launch path again) and shows nothing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return watcher->currentPath() == install.folder; }, 10000));
    // The kernel queued the event when the rename returned; one pass of the event loop delivers it.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(alerts.size(), 1);
}

TEST(MVApplicationMoved, RelaunchStartsTheRelauncherWithThePidAndTheNewPlaceThenTerminates)
{
    test::application();
    InstallFolder install;
    int terminations = 0;
    auto watcher = MVApplicationMoved::watchForApplicationMoving([&] { ++terminations; }, install.folder);
    ASSERT_NE(watcher, nullptr);
    watcher->setAllowRelaunch(true);
    watcher->setAllowContinue(false);
    QList<ApplicationMovedAlert> alerts;
    watcher->setAlertPresenter([&](const ApplicationMovedAlert& alert) {
        alerts << alert;
        return 0;  // Relaunch
    });
    const QString moved = install.root.filePath(QStringLiteral("Elsewhere"));
    ASSERT_TRUE(QDir().rename(install.folder, moved));
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminations == 1; }, 10000));
    EXPECT_EQ(alerts.first().buttons, QStringList{QStringLiteral("Relaunch")});
    EXPECT_TRUE(alerts.first().informativeText.endsWith(QStringLiteral(".")));
    EXPECT_FALSE(alerts.first().informativeText.contains(QStringLiteral("original location")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(install.record); }, 10000));
    QFile record(install.record);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(record.readAll()),
              QString::number(QCoreApplication::applicationPid()) + QLatin1Char('\n') + moved + QLatin1Char('\n'));
}
