#include "app/shell/welcome/XRWelcomeButton.h"
#include "app/shell/welcome/XRWelcomePermissionPages.h"
#include "app/shell/welcome/XRWelcomeTour.h"
#include "app/shell/welcome/XRWelcomeWebView.h"

#include "PanesTestSupport.h"

#include "platform/UserDefaultsStore.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using Row = XRWelcomeTour::Row;
struct RowCase { const char* name; bool permissions; bool keyboard; bool showingPermissions; Row expected; };
class WelcomeRow : public testing::TestWithParam<RowCase> {};

TEST_P(WelcomeRow, LeavesOutPagesWhosePermissionsAreThere)
{
    EXPECT_EQ(XRWelcomeTour::welcomeRow(GetParam().permissions, GetParam().keyboard, GetParam().showingPermissions),
              GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Table, WelcomeRow, testing::Values(
    RowCase{"all granted", true, true, true, {{"tour"}, 0, true, "start"}},
    RowCase{"keyboard missing", true, false, true, {{"splash", "keyboard", "finished", "tour"}, 0, false, "first"}},
    RowCase{"screen missing", false, true, false, {{"splash", "permissions", "finished", "tour"}, 0, false, "first"}},
    RowCase{"screen missing, quit on a permission page", false, true, true,
            {{"splash", "permissions", "finished", "tour"}, 1, false, "first"}},
    RowCase{"both missing", false, false, true, {{"splash", "permissions", "keyboard", "finished", "tour"}, 1, false, "first"}}));

TEST(WelcomeSize, ResizesAboutTheTopCentre)
{
    // Screen coordinates, y up: the top edge is y + height.
    const QRectF small(660, 340, 600, 400);
    const QRectF tour = XRWelcomeTour::frameForSize(small, QSizeF(900, 760));
    EXPECT_EQ(tour, QRectF(510, -20, 900, 760));
    EXPECT_EQ(tour.center().x(), small.center().x());
    EXPECT_EQ(tour.y() + tour.height(), small.y() + small.height());
    EXPECT_EQ(XRWelcomeTour::frameForSize(tour, QSizeF(600, 400)), small);
}

TEST(WelcomeLinks, OnlyOurMessagesAndWebAddressesAreFollowed)
{
    using W = XRWelcomeWebView;
    EXPECT_EQ(W::messageForLink(QUrl(QStringLiteral("tour:goNext")))->name, QStringLiteral("goNext"));
    EXPECT_EQ(W::messageForLink(QUrl(QStringLiteral("tour:goToPage?page=edit")))->page, QStringLiteral("edit"));
    EXPECT_EQ(W::messageForLink(QUrl(QStringLiteral("tour:closeTour")))->name, QStringLiteral("closeTour"));
    for (const char* refused : {"tour:goToPage?page=../../etc/passwd", "tour:goToPage?page=a/b", "tour:goToPage?page=",
                                "tour:runScript", "https://example.org/"})
        EXPECT_FALSE(W::messageForLink(QUrl(QString::fromLatin1(refused)))) << refused;
    EXPECT_TRUE(W::opensInBrowser(QUrl(QStringLiteral("https://tessaro.org/"))));
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share"})
        EXPECT_FALSE(W::opensInBrowser(QUrl(QString::fromLatin1(refused)))) << refused;
}

class WelcomeWindow : public shelltest::WithApplication, public testing::Test
{
protected:
    void SetUp() override
    {
        defaults = &shelltest::freshStandardDefaults();
        welcome::PermissionSources sources;
        sources.screen = [this] { return screen; };
        sources.camera = [this] { return camera; };
        sources.microphone = [] { return qint64(3); };
        sources.keyboard = [this] { return keyboard; };
        sources.alert = [this](QWidget*, const QString& message, const QString&) { alerts << message; };
        welcome::setPermissionSources(sources);
        XRWelcomeTour::Hooks hooks;
        hooks.isMainWindowVisible = [this] { return mainWindowShown; };
        hooks.showMainWindow = [this] { mainWindowShown = true; };
        XRWelcomeTour::setHooks(hooks);
        XRWelcomeWebView::setLinkOpener([this](const QUrl& url) { opened << url; });
        tour = std::make_unique<XRWelcomeTour>();
    }
    void TearDown() override
    {
        tour.reset();
        welcome::setPermissionSources({});
        XRWelcomeTour::setHooks({});
        XRWelcomeWebView::setLinkOpener({});
    }
    void click(QWidget* widget)
    {
        const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(widget, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, {}, {});
        QCoreApplication::sendEvent(widget, &release);
    }

    platform::UserDefaultsStore* defaults = nullptr;
    std::unique_ptr<XRWelcomeTour> tour;
    qint64 screen = 3, camera = 3;
    bool keyboard = true;
    bool mainWindowShown = false;
    QStringList alerts;
    QList<QUrl> opened;
};

TEST_F(WelcomeWindow, AllGrantedShowsTheClosableTourAlone)
{
    tour->showWelcome();
    EXPECT_EQ(tour->row(), QStringList{XRWelcomeTour::kTourPage});
    EXPECT_EQ(tour->tourView()->currentPage(), QStringLiteral("start"));
    EXPECT_EQ(tour->window()->size(), XRWelcomeTour::kTourContentSize);
    EXPECT_TRUE(tour->window()->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(tour->backButton()->isHidden());
    EXPECT_TRUE(XRWelcomeTour::needsToShowAtLaunch());
}

TEST_F(WelcomeWindow, TheFlagClearsOnlyThroughDone)
{
    camera = 2;
    tour->showWelcome();
    EXPECT_TRUE(XRWelcomeTour::needsToShowAtLaunch());
    EXPECT_EQ(tour->currentPage(), XRWelcomeTour::kSplashPage);
    EXPECT_FALSE(tour->window()->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(tour->window()->size(), XRWelcomeTour::kSmallSize);
    // The splash page's own link moves on; the back button shows on the permission page.
    tour->goNext();
    EXPECT_EQ(tour->currentPage(), XRWelcomeTour::kPermissionsPage);
    EXPECT_FALSE(tour->backButton()->isHidden());
    EXPECT_TRUE(tour->permissionsViewController()->cameraPermissionView()->isAvailable() == false);
    EXPECT_TRUE(tour->permissionsViewController()->screenPermissionButton()->isHidden());
    EXPECT_FALSE(tour->permissionsViewController()->videoPermissionButton()->isHidden());

    // The tour from the menus leaves the flag alone, and closing its window shows the main window.
    tour->showTour();
    EXPECT_EQ(tour->row(), QStringList{XRWelcomeTour::kTourPage});
    tour->window()->close();
    EXPECT_TRUE(mainWindowShown);
    EXPECT_TRUE(XRWelcomeTour::needsToShowAtLaunch());

    mainWindowShown = false;
    tour->showWelcome();
    tour->takeTour();
    EXPECT_EQ(tour->currentPage(), XRWelcomeTour::kTourPage);
    EXPECT_EQ(tour->window()->size(), XRWelcomeTour::kTourContentSize);
    tour->tourView()->anchorClicked(QUrl(QStringLiteral("tour:closeTour")));
    EXPECT_FALSE(tour->window()->isVisible());
    EXPECT_FALSE(XRWelcomeTour::needsToShowAtLaunch());
    EXPECT_TRUE(mainWindowShown);
}

TEST_F(WelcomeWindow, LinksMoveThroughOurPagesAndLeaveForTheBrowserOnlyOutside)
{
    tour->showTour();
    XRWelcomeWebView* view = tour->tourView();
    view->anchorClicked(QUrl(QStringLiteral("tour:goToPage?page=record")));
    EXPECT_EQ(view->currentPage(), QStringLiteral("record"));
    EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("Record")));
    view->anchorClicked(QUrl(QStringLiteral("tour:goToPage?page=nosuchpage")));
    EXPECT_EQ(view->currentPage(), QStringLiteral("record"));
    view->anchorClicked(QUrl(QStringLiteral("https://tessaro.org/help")));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://tessaro.org/help"))});
    EXPECT_EQ(view->currentPage(), QStringLiteral("record"));
    EXPECT_EQ(view->contextMenuPolicy(), Qt::NoContextMenu);
    // Scrolling over the window never changes the page.
    QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(0, 0), QPoint(-600, 0), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(tour->window()->findChild<QStackedWidget*>(), &wheel);
    EXPECT_EQ(tour->currentPage(), XRWelcomeTour::kTourPage);
    EXPECT_EQ(view->currentPage(), QStringLiteral("record"));
}

TEST_F(WelcomeWindow, QuittingOnAPermissionPageReopensThere)
{
    screen = 1;
    tour->showWelcome();
    tour->goNext();
    ASSERT_EQ(tour->currentPage(), XRWelcomeTour::kPermissionsPage);
    tour->applicationWillTerminate();
    EXPECT_TRUE(defaults->boolForKey(XRWelcomeTourShowingPermissionsKey));
    tour->window()->hide();
    tour->showWelcome();
    EXPECT_EQ(tour->currentPage(), XRWelcomeTour::kPermissionsPage);
    // A denied screen asks with our words and changes nothing.
    click(tour->permissionsViewController()->screenPermissionButton());
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Give screen recording permission.")});
}

TEST_F(WelcomeWindow, TheKeyPressPageSaysSkipUntilTrustedAndLoopsItsDemo)
{
    keyboard = false;
    tour->showWelcome();
    tour->goNext();
    ASSERT_EQ(tour->currentPage(), XRWelcomeTour::kKeyboardPage);
    XRWelcomeKeyboardPermissionsViewController* page = tour->keyboardViewController();
    EXPECT_EQ(page->continueButton()->text(), QStringLiteral("Skip"));
    EXPECT_TRUE(page->isPlaying());
    ASSERT_TRUE(shelltest::waitUntil([&] { return page->demoStarts() >= 2; }, 10000)) << "the demo starts again at its end";
    EXPECT_FALSE(page->playerView()->pixmap().isNull());
    keyboard = true;
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(tour->window(), &activate);
    EXPECT_EQ(page->continueButton()->text(), QStringLiteral("Continue"));
    tour->goNext();
    EXPECT_FALSE(page->isPlaying()) << "leaving the page stops the demo";
}

struct PlacementCase { int position; bool hugs; std::optional<QPointF> image; std::optional<QPointF> title; };
class WelcomeButtonPlacement : public testing::TestWithParam<PlacementCase> {};

// A 200 × 60 button, a 20 × 16 image, a 50 × 14 title, spacing 5; y runs down from the top.
TEST_P(WelcomeButtonPlacement, PlacesImageAndTitle)
{
    const XRWelcomeButton::Layout layout{{200, 60}, {20, 16}, {50, 14}, 5, GetParam().hugs};
    EXPECT_EQ(XRWelcomeButton::imageOrigin(GetParam().position, layout), GetParam().image);
    EXPECT_EQ(XRWelcomeButton::titleOrigin(GetParam().position, layout), GetParam().title);
}

using B = XRWelcomeButton;
INSTANTIATE_TEST_SUITE_P(Table, WelcomeButtonPlacement, testing::Values(
    PlacementCase{B::NoImage, false, std::nullopt, QPointF(75, 23)},
    PlacementCase{B::ImageOnly, false, QPointF(90, 22), std::nullopt},
    PlacementCase{B::ImageLeft, false, QPointF(5, 22), QPointF(145, 23)},
    PlacementCase{B::ImageLeft, true, QPointF(60, 22), QPointF(90, 23)},
    PlacementCase{B::ImageRight, false, QPointF(175, 22), QPointF(5, 23)},
    PlacementCase{B::ImageRight, true, QPointF(120, 22), QPointF(60, 23)},
    PlacementCase{B::ImageBelow, false, QPointF(90, 39), QPointF(75, 5)},
    PlacementCase{B::ImageBelow, true, QPointF(90, 34), QPointF(75, 10)},
    PlacementCase{B::ImageAbove, false, QPointF(90, 5), QPointF(75, 41)},
    PlacementCase{B::ImageAbove, true, QPointF(90, 10), QPointF(75, 36)},
    PlacementCase{B::ImageOverlaps, false, QPointF(90, 22), QPointF(75, 23)},
    PlacementCase{B::ImageLeading, true, QPointF(60, 22), QPointF(90, 23)},
    PlacementCase{B::ImageTrailing, false, QPointF(175, 22), QPointF(5, 23)},
    PlacementCase{42, false, QPointF(0, 0), QPointF(0, 0)}));

TEST(WelcomeButtonRounding, HalvesGoAwayFromZero)
{
    EXPECT_EQ(XRWelcomeButton::roundedOrigin(QPointF(2.5, -2.5)), QPointF(3, -3));
    EXPECT_EQ(XRWelcomeButton::roundedOrigin(QPointF(2.49, 7.5)), QPointF(2, 8));
}

class WelcomeButtonMouse : public shelltest::WithApplication, public testing::Test
{
protected:
    void mouse(QEvent::Type type, QPoint at)
    {
        QMouseEvent event(type, QPointF(at), QPointF(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
        QCoreApplication::sendEvent(&button, &event);
    }
    XRWelcomeButton button;
    const QPoint inside{20, 10}, outside{300, 10};
};

TEST_F(WelcomeButtonMouse, PressDragAndReleaseSequences)
{
    button.resize(100, 30);
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    struct Step { QEvent::Type type; bool in; };
    struct Case { const char* name; bool momentary; std::vector<Step> steps; bool onAfter; int clicks; };
    const Case cases[] = {
        {"toggle click", false, {{QEvent::MouseButtonPress, true}, {QEvent::MouseButtonRelease, true}}, true, 1},
        {"toggle click again", false, {{QEvent::MouseButtonPress, true}, {QEvent::MouseButtonRelease, true}}, false, 1},
        {"momentary click", true, {{QEvent::MouseButtonPress, true}, {QEvent::MouseButtonRelease, true}}, false, 1},
        {"drag out and release outside", false,
         {{QEvent::MouseButtonPress, true}, {QEvent::MouseMove, false}, {QEvent::MouseButtonRelease, false}}, false, 0},
        {"drag out, back in, release", true,
         {{QEvent::MouseButtonPress, true}, {QEvent::MouseMove, false}, {QEvent::MouseMove, true},
          {QEvent::MouseButtonRelease, true}}, false, 0},
    };
    for (const Case& c : cases) {
        clicks.clear();
        button.setMomentary(c.momentary);
        bool highlightedWhilePressed = false;
        for (const Step& step : c.steps) {
            mouse(step.type, step.in ? inside : outside);
            if (step.type == QEvent::MouseButtonPress)
                highlightedWhilePressed = button.isOn() != c.onAfter || c.momentary;
        }
        EXPECT_EQ(button.isOn(), c.onAfter) << c.name;
        EXPECT_EQ(clicks.count(), c.clicks) << c.name;
        EXPECT_FALSE(button.isMouseDown()) << c.name;
        (void)highlightedWhilePressed;
    }
}

TEST_F(WelcomeButtonMouse, ADisabledButtonLetsClicksThroughAndOnWithoutHighlightDarkensTheNormalBackground)
{
    button.setEnabled(false);
    EXPECT_TRUE(button.testAttribute(Qt::WA_TransparentForMouseEvents));
    button.setEnabled(true);
    EXPECT_FALSE(button.testAttribute(Qt::WA_TransparentForMouseEvents));
    button.setNormalColors({QColor(), QColor(100, 150, 200), QColor(), QColor()});
    button.setHighlightColors({});
    button.setOn(true);
    EXPECT_EQ(button.shownColors().background, QColor(100, 150, 200).darker(130));
    button.setCornerRadius(10);
    const int wide = button.sizeHint().width();
    button.setCornerRadius(0);
    EXPECT_EQ(wide - button.sizeHint().width(), 20);
}

}  // namespace
