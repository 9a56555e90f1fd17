#include "TessaroSession.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QThread>

#include <cmath>

namespace {

QString screenshotFolder()
{
    const QString folder = QDir::current().filePath(QStringLiteral("shell-screenshots"));
    QDir().mkpath(folder);
    return folder;
}

QVariantMap storedDefaults(const TessaroSession& session)
{
    // Read back by the file's own tool, not by our reader.
    QByteArray xml;
    if (const_cast<TessaroSession&>(session).run(QStringLiteral("plistutil"), {QStringLiteral("-i"), session.defaultsPath(),
                                                                              QStringLiteral("-f"), QStringLiteral("xml")},
                                                 &xml) != 0)
        return {};
    return platform::readPropertyList(xml, nullptr, nullptr).toMap();
}

TEST(WelcomeApp, AFirstLaunchShowsTheWelcomeInsteadOfTheMainWindow)
{
    TessaroSession session;
    session.start({}, true);
    std::optional<QRect> welcome;
    ASSERT_TRUE(session.waitFor([&] { return (welcome = session.visibleWindow(QStringLiteral("Tessaro Tour"))).has_value(); }))
        << "no welcome window";
    session.waitFor([] { return false; }, 700);
    EXPECT_FALSE(session.visibleWindow(QStringLiteral("Tessaro")).has_value());
    session.screenshot().save(QDir(screenshotFolder()).filePath(QStringLiteral("welcome-first-launch.png")));
    EXPECT_TRUE(session.waitFor([&] { return storedDefaults(session).value(QStringLiteral("XRWelcomeNeedsToShowAtLaunch")).toBool(); }));

    // The page's "Close" link, reached from the keyboard as a person without a mouse does: Tab, Tab, Return.
    session.typeKeys({23});
    session.typeKeys({23});
    session.typeKeys({36});
    EXPECT_TRUE(session.waitFor([&] { return !session.visibleWindow(QStringLiteral("Tessaro Tour")).has_value(); }));
    EXPECT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }))
        << "closing the welcome shows the main window";
    EXPECT_TRUE(session.waitFor([&] {
        const QVariantMap stored = storedDefaults(session);
        return stored.contains(QStringLiteral("XRWelcomeNeedsToShowAtLaunch"))
               && !stored.value(QStringLiteral("XRWelcomeNeedsToShowAtLaunch")).toBool();
    }));
    EXPECT_EQ(session.quitWithControlQ(), 0);
}

// A pointer of the test's own on the session's X server: moves and clicks through XTest.
class Pointer
{
public:
    explicit Pointer(const TessaroSession& session)
        : m_x(xcb_connect(qPrintable(session.environment().value(QStringLiteral("DISPLAY"))), nullptr))
    {
    }
    ~Pointer() { xcb_disconnect(m_x); }
    void click(QPoint at)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
        xcb_test_fake_input(m_x, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(at.x()), int16_t(at.y()), 0);
        xcb_test_fake_input(m_x, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_test_fake_input(m_x, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_aux_sync();
    }
    void key(quint8 keycode, bool press)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
        xcb_test_fake_input(m_x, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_aux_sync();
        QThread::msleep(60);
    }

private:
    void xcb_aux_sync() { free(xcb_get_input_focus_reply(m_x, xcb_get_input_focus(m_x), nullptr)); }
    xcb_connection_t* m_x;
};

// The tool-bar buttons of the preferences window, found as a person finds them: the runs of columns in the tool
// bar's band that hold more than its background.
QList<QPoint> toolbarButtons(const QImage& shot, const QRect& client)
{
    const QRgb background = shot.pixel(client.left() + 2, client.top() + 30);
    auto differs = [&](QRgb pixel) {
        return std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background))
                   + std::abs(qBlue(pixel) - qBlue(background)) > 60;
    };
    // A run ends after a gap of several empty columns: letters and icons inside one button leave smaller ones.
    constexpr int kGap = 8;
    QList<QPoint> centres;
    int runStart = -1, lastContent = -1;
    for (int x = client.left() + 1; x < client.right(); ++x) {
        bool content = false;
        for (int y = client.top() + 4; y < client.top() + 44 && !content; ++y)
            content = differs(shot.pixel(x, y));
        if (content) {
            if (runStart < 0)
                runStart = x;
            lastContent = x;
        } else if (runStart >= 0 && x - lastContent > kGap) {
            if (lastContent - runStart >= 10)
                centres << QPoint((runStart + lastContent) / 2, client.top() + 24);
            runStart = -1;
        }
    }
    return centres;
}

struct PrefsLook { const char* name; const char* appearance; const char* scale; };
class PreferencesApp : public testing::TestWithParam<PrefsLook> {};

TEST_P(PreferencesApp, OpensFromTheMenuKeepsItsTopEdgeAndReopensAtTheLastPane)
{
    const PrefsLook& look = GetParam();
    TessaroSession session;
    QProcessEnvironment environment = session.environment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QLatin1String(look.scale));
    session.process().setProcessEnvironment(environment);
    session.start({QStringLiteral("-appearance"), QLatin1String(look.appearance)});
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }));
    session.waitFor([] { return false; }, 500);
    session.typeKeys({37, 59});  // Control+comma
    std::optional<QRect> prefs;
    ASSERT_TRUE(session.waitFor([&] { return (prefs = session.visibleWindow(QStringLiteral("Preferences"))).has_value(); }));
    session.waitFor([] { return false; }, 600);
    prefs = session.visibleWindow(QStringLiteral("Preferences"));
    QImage shot = session.screenshot();
    shot.save(QDir(screenshotFolder()).filePath(QStringLiteral("preferences-general-%1.png").arg(QLatin1String(look.name))));
    const QList<QPoint> buttons = toolbarButtons(shot, *prefs);
    ASSERT_EQ(buttons.size(), 6) << "the six panes' buttons" << [&] { std::string s; for (auto p : buttons) s += std::to_string(p.x()) + " "; return s + " left " + std::to_string(prefs->left()) + " top " + std::to_string(prefs->top()); }();

    // From the taller General pane to the shorter Quality pane: the top edge stays.
    Pointer pointer(session);
    const int generalHeight = prefs->height();
    pointer.click(buttons[2]);
    ASSERT_TRUE(session.waitFor([&] {
        const auto now = session.visibleWindow(QStringLiteral("Preferences"));
        return now && now->height() != generalHeight;
    }));
    session.waitFor([] { return false; }, 400);
    const QRect quality = *session.visibleWindow(QStringLiteral("Preferences"));
    EXPECT_EQ(quality.top(), prefs->top());
    EXPECT_LT(quality.height(), generalHeight);
    session.screenshot().save(QDir(screenshotFolder()).filePath(QStringLiteral("preferences-quality-%1.png").arg(QLatin1String(look.name))));
    pointer.click(buttons[4]);  // Audio
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Preferences"))->height() != quality.height(); }));
    session.waitFor([] { return false; }, 400);
    EXPECT_EQ(session.visibleWindow(QStringLiteral("Preferences"))->top(), prefs->top());
    session.screenshot().save(QDir(screenshotFolder()).filePath(QStringLiteral("preferences-audio-%1.png").arg(QLatin1String(look.name))));
    EXPECT_TRUE(session.waitFor([&] {
        return storedDefaults(session).value(QStringLiteral("XRPreferencesSelection")).toString() == QLatin1String("AudioPreferencesModule");
    }));
    const int audioHeight = session.visibleWindow(QStringLiteral("Preferences"))->height();
    // The choice is on disk at once: even a program killed from outside, with no quit to save anything, reopens there.
    session.process().kill();
    ASSERT_TRUE(session.process().waitForFinished(10000));

    // The next run opens at the Audio pane.
    session.start({QStringLiteral("-appearance"), QLatin1String(look.appearance)});
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }));
    session.waitFor([] { return false; }, 500);
    session.typeKeys({37, 59});
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Preferences")).has_value(); }));
    session.waitFor([] { return false; }, 400);
    EXPECT_EQ(session.visibleWindow(QStringLiteral("Preferences"))->height(), audioHeight);
}

INSTANTIATE_TEST_SUITE_P(Looks, PreferencesApp, testing::Values(
    PrefsLook{"light1x", "1", "1"}, PrefsLook{"dark2x", "2", "2"}),
    [](const testing::TestParamInfo<PrefsLook>& info) { return std::string(info.param.name); });

// The first shortcut picker of the General pane: the row of the topmost clear button (a grey disc) below the
// tool bar; its text area lies to the left of it.
std::optional<QPoint> firstPicker(const QImage& shot, const QRect& client)
{
    for (int y = client.top() + 70; y < client.bottom(); ++y)
        for (int x = client.right() - 60; x < client.right(); ++x) {
            const QRgb pixel = shot.pixel(x, y);
            if (std::abs(qRed(pixel) - 160) < 6 && std::abs(qGreen(pixel) - 160) < 6 && std::abs(qBlue(pixel) - 160) < 6)
                return QPoint(x - 80, y + 5);
        }
    return std::nullopt;
}

TEST(PreferencesApp, TheActivationPickerRecordsSuperShift3AndTheKeyThenActs)
{
    TessaroSession session;
    session.start({});
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }));
    session.waitFor([] { return false; }, 500);
    session.typeKeys({37, 59});  // Control+comma
    std::optional<QRect> prefs;
    ASSERT_TRUE(session.waitFor([&] { return (prefs = session.visibleWindow(QStringLiteral("Preferences"))).has_value(); }));
    session.waitFor([] { return false; }, 600);
    prefs = session.visibleWindow(QStringLiteral("Preferences"));
    const std::optional<QPoint> picker = firstPicker(session.screenshot(), *prefs);
    ASSERT_TRUE(picker) << "no shortcut picker on the General pane";
    Pointer pointer(session);
    pointer.click(*picker);
    session.waitFor([] { return false; }, 300);
    const QList<quint8> superShift3{133, 50, 12};  // Super_L, Shift_L, 3
    session.typeKeys(superShift3);
    QVariantMap stored;
    ASSERT_TRUE(session.waitFor([&] {
        stored = storedDefaults(session).value(QStringLiteral("activationShortcut")).toMap();
        return stored.value(QStringLiteral("keyCode")).toInt() == 20;
    })) << "the defaults file does not hold the new shortcut";
    EXPECT_EQ(stored.value(QStringLiteral("modifiers")).toString(), QStringLiteral("Command-Shift"));
    EXPECT_EQ(stored.value(QStringLiteral("name")).toString(), QStringLiteral("Activation"));
    session.screenshot().save(QDir(screenshotFolder()).filePath(QStringLiteral("preferences-picker-recorded.png")));

    // The new key stops a recording.
    const QString started = session.automation(
        QStringLiteral("tessaro://startRecording?showCountdown=false&screenCaptureArea=main.fullScreen&recordingName=Picked"));
    ASSERT_TRUE(started.contains(QStringLiteral("<dict/>"))) << qPrintable(started);
    QThread::msleep(2500);
    session.typeKeys(superShift3);
    EXPECT_TRUE(session.waitFor([&] {
        return session.automation(QStringLiteral("tessaro://stopRecording")).contains(QStringLiteral("not recording"));
    }, 20000)) << "Super+Shift+3 did not stop the recording";
}

// The About window opened from the Tessaro menu with Alt still held shows the debug-logging choice; opened with
// Alt let go, it does not.
TEST(AboutApp, AltHeldAsTheWindowOpensShowsTheDebugLoggingChoice)
{
    TessaroSession session;
    session.start({});
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }));
    session.waitFor([] { return false; }, 500);
    Pointer keys(session);
    constexpr quint8 kAlt = 64, kT = 28, kReturn = 36;
    auto openAbout = [&](bool holdAlt) -> QImage {
        keys.key(kAlt, true);
        keys.key(kT, true);
        keys.key(kT, false);
        session.waitFor([] { return false; }, 300);
        if (!holdAlt)
            keys.key(kAlt, false);
        keys.key(kReturn, true);
        keys.key(kReturn, false);
        if (holdAlt)
            keys.key(kAlt, false);
        std::optional<QRect> about;
        EXPECT_TRUE(session.waitFor([&] { return (about = session.visibleWindow(QStringLiteral("About Tessaro"))).has_value(); }));
        if (!about)
            return {};
        session.waitFor([] { return false; }, 400);
        const QImage shot = session.screenshot();
        shot.save(QDir(screenshotFolder()).filePath(QStringLiteral("about-%1.png").arg(holdAlt ? QStringLiteral("alt") : QStringLiteral("plain"))));
        const QImage window = shot.copy(*about);
        // Closed through the window manager's close button, at the title bar's right end.
        Pointer(session).click(QPoint(about->right() - 9, about->top() - 10));
        EXPECT_TRUE(session.waitFor([&] { return !session.visibleWindow(QStringLiteral("About Tessaro")).has_value(); }));
        return window;
    };
    const QImage withAlt = openAbout(true);
    const QImage without = openAbout(false);
    ASSERT_FALSE(withAlt.isNull());
    ASSERT_EQ(withAlt.size(), without.size()) << "showing the choice does not change the window's size";
    // The choice sits in the bottom part of the window: there the two pictures differ, above it they do not.
    int differing = 0, differingAbove = 0;
    for (int y = 0; y < withAlt.height(); ++y)
        for (int x = 0; x < withAlt.width(); ++x)
            if (withAlt.pixel(x, y) != without.pixel(x, y))
                ++(y > withAlt.height() * 3 / 4 ? differing : differingAbove);
    EXPECT_GT(differing, 200) << "no debug-logging choice with Alt held";
    EXPECT_LT(differingAbove, 50);
}

}  // namespace
