#include "TessaroSession.h"

#include "../update/LoopbackServer.h"

#include <QDir>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

QString screenshotFolder()
{
    const QString folder = QDir::current().filePath(QStringLiteral("shell-screenshots"));
    QDir().mkpath(folder);
    return folder;
}

void clickAt(const TessaroSession& session, QPoint at)
{
    xcb_connection_t* x = xcb_connect(qPrintable(session.environment().value(QStringLiteral("DISPLAY"))), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    xcb_test_fake_input(x, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(at.x()), int16_t(at.y()), 0);
    xcb_test_fake_input(x, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(x, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    xcb_disconnect(x);
}

// The real program against a feed of the test's own: the check after launch brings the news window and the
// statistics go with the request; the menu's "Check for Updates…" shows the update panel.
TEST(UpdateApp, TheLaunchCheckShowsTheNewsAndTheMenuCommandShowsThePanel)
{
    testsupport::LoopbackServer server;
    const QByteArray feed = QStringLiteral(R"({"release": [
        {"title": "Tessaro 99", "build": "999999", "version": "99", "webpageURL": "https://example.invalid/99",
         "releaseNotesURL": "%1"},
        {"type": "post", "title": "Big news", "postURL": "%2"}]})")
                                .arg(server.url(QStringLiteral("/notes")), server.url(QStringLiteral("/news")))
                                .toUtf8();
    server.answer("/feed", {200, "application/json", feed});
    server.answer("/news", {200, "text/html", "<h1>Tessaro 99 is here</h1><p>Read all about it.</p>"});
    server.answer("/notes", {200, "text/html", "<h2>Changes</h2><ul><li>Everything is better.</li></ul>"});

    TessaroSession session;
    QProcessEnvironment environment = session.environment();
    environment.insert(QStringLiteral("TESSARO_UPDATE_ALLOW_LOOPBACK_HTTP"), QStringLiteral("1"));
    session.process().setProcessEnvironment(environment);
    session.start({QStringLiteral("-MVUpdateFeedURL"), server.url(QStringLiteral("/feed")),
                   QStringLiteral("-MVUpdateAutomaticallyChecksForUpdates"), QStringLiteral("YES"),
                   QStringLiteral("-MVUpdateSendsSystemProfile"), QStringLiteral("NO")});
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }));

    std::optional<QRect> news;
    ASSERT_TRUE(session.waitFor([&] { return (news = session.visibleWindow(QStringLiteral("News: Big news"))).has_value(); },
                                20000))
        << "no news window after the launch check";
    QList<testsupport::ReceivedRequest> requests = server.requests();
    ASSERT_FALSE(requests.isEmpty());
    const testsupport::ReceivedRequest& check = requests.first();
    EXPECT_TRUE(check.target.startsWith("/feed"));
    EXPECT_TRUE(check.body.contains("weeklyStats") || check.target.contains("weeklyStats"))
        << check.method.constData() << ' ' << check.target.constData() << ' ' << check.body.constData();
    session.waitFor([&] {
        for (const auto& request : server.requests())
            if (request.target == "/news")
                return true;
        return false;
    });
    session.waitFor([] { return false; }, 500);
    session.screenshot().save(QDir(screenshotFolder()).filePath(QStringLiteral("update-news.png")));

    // Closed with its title bar's close button, the news window goes and uncovers the main window, which now
    // offers the update.
    clickAt(session, QPoint(news->right() - 9, news->top() - 10));
    EXPECT_TRUE(session.waitFor([&] { return !session.visibleWindow(QStringLiteral("News: Big news")).has_value(); }));
    session.waitFor([] { return false; }, 500);
    session.screenshot().save(QDir(screenshotFolder()).filePath(QStringLiteral("update-button.png")));

    // The main window's "Tessaro" menu, opened with a click on its title; its second item checks for updates.
    const std::optional<QRect> main = session.visibleWindow(QStringLiteral("Tessaro"));
    ASSERT_TRUE(main);
    const int checksBefore = int(server.requests().size());
    clickAt(session, main->topLeft() + QPoint(24, 10));
    session.waitFor([] { return false; }, 400);
    session.typeKeys({116});  // Down
    session.typeKeys({116});
    session.typeKeys({36});  // Return
    std::optional<QRect> panel;
    EXPECT_TRUE(session.waitFor([&] { return (panel = session.visibleWindow(QStringLiteral("Tessaro Update"))).has_value(); },
                                15000))
        << "no update panel after the menu command";
    int feedRequests = 0;
    for (const auto& request : server.requests().mid(checksBefore))
        feedRequests += request.target.startsWith("/feed") ? 1 : 0;
    EXPECT_EQ(feedRequests, 1);
    session.waitFor([] { return false; }, 700);
    session.screenshot().save(QDir(screenshotFolder()).filePath(QStringLiteral("update-panel.png")));
    // The post already shown does not come back with the second check.
    EXPECT_FALSE(session.visibleWindow(QStringLiteral("News: Big news")).has_value());
    session.process().terminate();
    EXPECT_TRUE(session.process().waitForFinished(10000));
}

}  // namespace
