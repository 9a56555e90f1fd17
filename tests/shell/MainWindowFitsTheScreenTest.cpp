// The main window on a screen smaller than the movies view asks for: the real program at scale 2 on a 1600 × 1000
// server (800 × 500 points), under openbox, driven through XTest and read back from the server's pixels.

#include "tests/movies-ui/window/MoviesFixtures.h"

#include "TessaroSession.h"
#include "../common/TessaroProgram.h"

#include <gtest/gtest.h>

#include <QDir>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

namespace {

// The frame of the visible client window titled `title`, in root pixels, from its place and the extents the
// window manager declares: what a person sees of it, title bar and borders included.
std::optional<QRect> frameOf(const TessaroSession& session, const QString& title)
{
    const std::optional<QRect> client = session.visibleWindow(title, true);
    if (!client)
        return std::nullopt;
    xcb_connection_t* c = xcb_connect(qPrintable(session.environment().value(QStringLiteral("DISPLAY"))), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The client whose place is `client`: the top-level frames' children.
    std::optional<QRect> frame;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    const xcb_window_t* tops = tree ? xcb_query_tree_children(tree) : nullptr;
    for (int i = 0; tree && i < xcb_query_tree_children_length(tree) && !frame; ++i) {
        auto* inner = xcb_query_tree_reply(c, xcb_query_tree(c, tops[i]), nullptr);
        const xcb_window_t* kids = inner ? xcb_query_tree_children(inner) : nullptr;
        for (int k = 0; inner && k < xcb_query_tree_children_length(inner) && !frame; ++k) {
            if (testsupport::windowTitle(c, kids[k]) != title)
                continue;
            auto* extents = xcb_get_property_reply(
                c, xcb_get_property(c, 0, kids[k], testsupport::internAtom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4),
                nullptr);
            if (extents && xcb_get_property_value_length(extents) >= 16) {
                const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(extents));
                frame = client->adjusted(-int(v[0]), -int(v[2]), int(v[1]), int(v[3]));
            }
            std::free(extents);
        }
        std::free(inner);
    }
    std::free(tree);
    xcb_disconnect(c);
    return frame;
}

bool isAccent(QRgb p)
{
    return qBlue(p) > 120 && qBlue(p) > qRed(p) + 50;
}

// The box of the options pane's chosen segment (the accent-coloured one in the right third of the window).
QRect chosenSegment(const QImage& screen, const QRect& client)
{
    QRect box;
    for (int y = client.top(); y <= client.bottom() && y < screen.height(); ++y)
        for (int x = client.left() + client.width() * 2 / 3; x <= client.right() && x < screen.width(); ++x)
            if (isAccent(screen.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Whether the list shows a selected recording (its accent-coloured ring, in the left third of the window): the
// panes' controls are enabled only then.
bool listHasSelection(const QImage& screen, const QRect& client)
{
    int accent = 0;
    for (int y = client.top() + client.height() / 8; y <= client.bottom() && y < screen.height(); y += 2)
        for (int x = client.left(); x < client.left() + client.width() / 3 && x < screen.width(); x += 2)
            accent += isAccent(screen.pixel(x, y)) ? 1 : 0;
    return accent > 50;
}

bool differs(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) > 40 || std::abs(qGreen(a) - qGreen(b)) > 40 || std::abs(qBlue(a) - qBlue(b)) > 40;
}

void save(const QImage& image, const QString& name)
{
    const QString folder = QDir::current().filePath(QStringLiteral("shell-screenshots"));
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name));
}

TEST(MainWindowFitsTheScreen, AtScaleTwoTheMoviesViewsBottomBarAndOptionsPaneAreOnScreenAndAnswerClicks)
{
    TessaroSession session;
    const QString movies = session.homeDir() + QStringLiteral("/Movies");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(moviesfixtures::writeNumberedRecording(movies + QStringLiteral("/Take %1.plmovie").arg(i), 10, 10,
                                                           QDateTime(QDate(2026, 3, 4 + i), QTime(9, 0), Qt::UTC)));
    session.setEnvironmentValue(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    session.start({QStringLiteral("-moviesFolderPath"), movies});
    const QString title = QStringLiteral("Tessaro");
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(title, true).has_value(); }, 30000));
    session.typeKeys({37, 11});  // Control_L, 2: the movies view

    // The movies view is dark and asks for more than the screen has: its window takes the screen's width and
    // nearly all its height, frame and all, and no more. The place is read once it held still for two looks, so the clicks below meet what they aim at.
    const QRect screen(QPoint(0, 0), session.screenSize());
    QRect client;
    QRect segment;
    std::optional<QRect> previous;
    QRect lastFrame;
    const bool fits = session.waitFor([&] {
        const std::optional<QRect> frame = frameOf(session, title);
        lastFrame = frame.value_or(QRect());
        const std::optional<QRect> inner = session.visibleWindow(title, true);
        const bool still = inner && previous == inner;
        previous = inner;
        if (!frame || !inner || !still || !screen.contains(*frame) || frame->width() < screen.width() - 4
            || frame->height() < screen.height() * 9 / 10)
            return false;
        client = *inner;
        const QImage shot = session.screenshot();
        segment = chosenSegment(shot, client);
        return qGray(shot.pixel(client.left() + 4, client.bottom() - 4)) < 80 && segment.width() > 20;
    }, 30000);
    save(session.screenshot(), QStringLiteral("main-window-movies-scale2.png"));
    ASSERT_TRUE(fits) << "the movies view's window (frame " << lastFrame.x() << "," << lastFrame.y() << " "
                      << lastFrame.width() << "x" << lastFrame.height() << ") fills the screen, its options pane on it";

    // The panes act on the selected recording: the list selects one itself; a click on its first row does too.
    if (!session.waitFor([&] { return listHasSelection(session.screenshot(), client); }, 5000))
        session.click(QPoint(client.left() + client.width() / 10, client.top() + client.height() / 4));
    ASSERT_TRUE(session.waitFor([&] { return listHasSelection(session.screenshot(), client); })) << "a recording selected";
    segment = chosenSegment(session.screenshot(), client);

    // The options pane's segments sit side by side, the chosen one (the movie's info) last; Emblem is the second
    // of six (the recordings have neither sound nor camera).
    QImage shot = session.screenshot();
    // The pane's own background, low in the pane where neither pane has anything.
    const QRgb background = shot.pixel(segment.right() - 4, client.bottom() - 100);
    int gap = 1;
    while (gap < 30 && !differs(shot.pixel(segment.left() - gap, segment.center().y()), background))
        ++gap;
    const int pitch = segment.width() + gap;
    const QPoint emblem(segment.center().x() - 4 * pitch, segment.center().y());
    session.click(emblem);
    ASSERT_TRUE(session.waitFor([&] {
        const QRect chosen = chosenSegment(session.screenshot(), client);
        return chosen.contains(emblem);
    })) << "a click on the Emblem segment chooses it";

    // The pane's last control (the Choose Image… button, first in the lowest row above the bottom bar).
    shot = session.screenshot();
    const int left = segment.center().x() - 5 * pitch - segment.width() / 2;
    const int right = left + (segment.right() - left) / 3;  // short of the Export button below
    const int barTop = client.bottom() - 80;
    int lowestRow = -1;
    for (int y = segment.bottom() + 4; y < barTop; ++y)
        for (int x = left; x < right; ++x)
            if (differs(shot.pixel(x, y), background)) {
                lowestRow = y;
                break;
            }
    ASSERT_GT(lowestRow, segment.bottom() + 40) << "the emblem pane's controls";
    session.click(QPoint(left + 24, lowestRow - 12));
    const QString chooser = QStringLiteral("Choose an Emblem Image");
    EXPECT_TRUE(session.waitFor([&] { return session.visibleWindow(chooser, true).has_value(); }, 20000))
        << "the image chooser opens";
    save(session.screenshot(), QStringLiteral("main-window-emblem-chooser-scale2.png"));
    session.typeKeys({9});  // Escape
    ASSERT_TRUE(session.waitFor([&] { return !session.visibleWindow(chooser, true).has_value(); }, 20000));

    // The bottom bar's Export… button, at the window's lower right.
    session.click(QPoint(client.right() - 2 * 30, client.bottom() - 2 * 17));
    EXPECT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Export"), true).has_value(); }, 20000))
        << "the export panel opens";
    // Its buttons along the bottom too: the panel's page scrolls instead of growing past the screen.
    EXPECT_TRUE(session.waitFor([&] {
        const std::optional<QRect> panel = frameOf(session, QStringLiteral("Export"));
        return panel && screen.contains(*panel);
    })) << "the export panel inside the screen";
    save(session.screenshot(), QStringLiteral("main-window-export-scale2.png"));
}

}  // namespace
