#include "app/shell/dbus/XRApplicationBus.h"
#include "app/shell/desktop/XRDesktopEntry.h"
#include "app/shell/errors/XRErrorRules.h"
#include "app/shell/hotkeys/XRHotKeys.h"
#include "app/shell/status/XRStatusTexts.h"
#include "app/shell/window/XRWindowResize.h"
#include "platform/Bundle.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>
#include <limits>

namespace {

using platform::Error;

// ---- errors ----------------------------------------------------------------------------------------------

struct ErrorCase {
    const char* name;
    Error error;
    bool reported;
    bool email;
};

Error appError(qint64 code) { return Error(platform::kApplicationErrorDomain, code); }
Error withUnderlying(Error outer, const Error& inner)
{
    outer.setUserInfoValue(platform::NSUnderlyingErrorKey, QVariant::fromValue(inner));
    return outer;
}

class ErrorReporting : public testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorReporting, DecidesReportAndEmailOffer)
{
    EXPECT_EQ(shouldReportError(GetParam().error), GetParam().reported);
    EXPECT_EQ(offersEmailSupport(GetParam().error), GetParam().email);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorReporting,
    testing::Values(
        ErrorCase{"app1302", appError(-1302), false, false},
        ErrorCase{"app204", appError(-204), false, true},
        ErrorCase{"appOther", appError(-1401), true, true},
        ErrorCase{"posixFull", Error(platform::NSPOSIXErrorDomain, 28), false, false},
        ErrorCase{"cocoaExists", Error(platform::NSCocoaErrorDomain, 516), false, true},
        ErrorCase{"fullDeepInChain", withUnderlying(Error(QStringLiteral("X"), 1), withUnderlying(Error(QStringLiteral("Y"), 2), Error(platform::NSCocoaErrorDomain, 640))), false, true},
        ErrorCase{"emailExcludedByImmediateUnderlying", withUnderlying(Error(QStringLiteral("X"), 1), Error(platform::NSPOSIXErrorDomain, 27)), true, false},
        ErrorCase{"emailNotExcludedTwoDown", withUnderlying(Error(QStringLiteral("X"), 1), withUnderlying(Error(QStringLiteral("Y"), 2), appError(-1))), true, true},
        ErrorCase{"skipFlag", Error(QStringLiteral("X"), 1, {{QStringLiteral("PLErrorSkipReporting"), true}}), false, true},
        ErrorCase{"url", Error(platform::NSURLErrorDomain, -1001), false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorPresentation, MovesTheReasonIntoTheInformativeTextAndOffersTheEmailOnce)
{
    const Error onlyReason = errorForPresentation(Error(QStringLiteral("X"), 1, {{platform::NSLocalizedFailureReasonErrorKey, QStringLiteral("R")}}));
    EXPECT_EQ(onlyReason.localizedDescription(), QStringLiteral("Whoops. An error occurred."));
    EXPECT_EQ(onlyReason.localizedRecoverySuggestion(), QStringLiteral("R"));
    EXPECT_FALSE(onlyReason.userInfo().contains(platform::NSLocalizedFailureReasonErrorKey));
    EXPECT_EQ(onlyReason.userInfo().value(platform::NSLocalizedRecoveryOptionsErrorKey).toStringList(),
              (QStringList{QStringLiteral("OK"), QStringLiteral("Email Support")}));
    EXPECT_TRUE(onlyReason.userInfo().value(QStringLiteral("email")).toBool());

    const Error both = errorForPresentation(Error(QStringLiteral("X"), 1, {{platform::NSLocalizedFailureReasonErrorKey, QStringLiteral("R")},
                                                                           {platform::NSLocalizedRecoverySuggestionErrorKey, QStringLiteral("S")}}));
    EXPECT_EQ(both.localizedRecoverySuggestion(), QStringLiteral("S\n\nR"));

    const Error none = errorForPresentation(appError(-1));
    EXPECT_EQ(none.localizedRecoverySuggestion(), QStringLiteral("Contact Morvane support if needed."));
    EXPECT_FALSE(none.userInfo().contains(QStringLiteral("email")));

    const Error own = errorForPresentation(Error(QStringLiteral("X"), 1, {{platform::NSLocalizedRecoveryOptionsErrorKey, QStringList{QStringLiteral("Retry")}}}));
    EXPECT_EQ(own.userInfo().value(platform::NSLocalizedRecoveryOptionsErrorKey).toStringList(), QStringList{QStringLiteral("Retry")});

    const Error repair = errorForPresentation(Error(platform::kApplicationErrorDomain, -1401, {{platform::NSFilePathErrorKey, QStringLiteral("/m.plmovie")}}));
    EXPECT_EQ(repair.userInfo().value(platform::NSLocalizedRecoveryOptionsErrorKey).toStringList(),
              (QStringList{QStringLiteral("Repair"), QStringLiteral("Not Now")}));
}

TEST(SupportMail, TheSubjectAndBodyCannotAddFields)
{
    const QUrl url = supportMailURL(QStringLiteral("Tessaro Question"), QStringLiteral("a&cc=evil@example.org?x=1 #y\n"));
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItems().size(), 2);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Tessaro Question"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), QStringLiteral("a&cc=evil@example.org?x=1 #y\n"));
    EXPECT_FALSE(url.toString(QUrl::FullyEncoded).contains(QLatin1Char(' ')));
    EXPECT_EQ(supportMailClipboardText(QStringLiteral("B")), QStringLiteral("Send to ") + supportEmailAddress() + QStringLiteral("\n\n\nB"));
}

// ---- status item --------------------------------------------------------------------------------------------

TEST(StatusTexts, DurationAndSize)
{
    struct { double seconds; const char* text; } durations[] = {
        {0, "00:00"}, {0.97, "00:01"}, {0.4, "00:00"}, {59.9, "01:00"}, {3599, "59:59"}, {3599.5, "01:00:00"},
        {3725.4, "01:02:05"}, {-3, "00:00"}, {std::nan(""), "00:00"}};
    for (const auto& c : durations)
        EXPECT_EQ(statustexts::recordingDurationAsString(c.seconds), QLatin1String(c.text)) << c.seconds;
    QLocale::setDefault(QLocale::c());
    struct { std::uint64_t bytes; const char* text; } sizes[] = {
        {1048576, nullptr}, {1048577, "1 MB"}, {91226112, "87 MB"}, {1073741824ull, "1024.0 MB"}, {1073741825ull, "1.0 GB"}, {1073741823ull, "1024 MB"}};
    for (const auto& c : sizes) {
        const auto text = statustexts::recordingSizeAsString(c.bytes);
        if (!c.text)
            EXPECT_FALSE(text) << c.bytes;
        else
            EXPECT_EQ(text.value_or(QString()), QLatin1String(c.text)) << c.bytes;
    }
    EXPECT_EQ(statustexts::statusTitle(3, 754, 91226112, true, true), QStringLiteral("12:34, 87 MB"));
    EXPECT_EQ(statustexts::statusTitle(4, 754, 100, true, true), QStringLiteral("12:34"));
    EXPECT_EQ(statustexts::statusTitle(2, 754, 91226112, true, true), QString());
}

TEST(StatusTexts, AChangeOfStateShowsAtOnceTheSameStateAtMostOnceASecond)
{
    statustexts::RefreshThrottle throttle;
    EXPECT_TRUE(throttle.shouldRefresh(0, 3, 100.0));
    EXPECT_FALSE(throttle.shouldRefresh(3, 3, 100.5));
    EXPECT_TRUE(throttle.shouldRefresh(3, 4, 100.6)) << "a change of state";
    EXPECT_FALSE(throttle.shouldRefresh(4, 4, 100.9));
    EXPECT_TRUE(throttle.shouldRefresh(4, 4, 101.1));
    EXPECT_EQ(statustexts::iconForState(2), statustexts::Icon::Delayed);
    EXPECT_EQ(statustexts::iconForState(5), statustexts::Icon::Unchanged);
}

QStringList titles(const QList<statustexts::MenuEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out += e.kind == statustexts::MenuEntry::Kind::Separator ? QStringLiteral("-") : e.title;
    return out;
}

TEST(StatusMenu, PerState)
{
    shellTestApplication();
    statustexts::MenuState idle;
    EXPECT_EQ(titles(statustexts::menuEntries(idle)),
              (QStringList{QStringLiteral("Show Tessaro"), QStringLiteral("-"), QStringLiteral("Show Recording Controls"),
                           QStringLiteral("-"), QStringLiteral("Options"), QStringLiteral("Preferences\u2026"), QStringLiteral("Quit Tessaro")}));
    statustexts::MenuState noDock = idle;
    noDock.showInDock = false;
    EXPECT_TRUE(titles(statustexts::menuEntries(noDock)).contains(QStringLiteral("About Tessaro")));

    statustexts::MenuState waiting;
    waiting.awaitingDelayedStart = true;
    const auto waitingMenu = statustexts::menuEntries(waiting);
    EXPECT_EQ(waitingMenu.first().title, QStringLiteral("Stop Recording"));
    for (const auto& e : waitingMenu)
        if (e.title.startsWith(QStringLiteral("Preferences")))
            EXPECT_TRUE(e.action.isEmpty()) << "disabled while a start waits";
    EXPECT_FALSE(titles(waitingMenu).contains(QStringLiteral("Show Screen Markup")));

    statustexts::MenuState paused;
    paused.recording = paused.paused = true;
    paused.recordingTime = 754;
    paused.fileSize = 91226112;
    const QStringList pausedTitles = titles(statustexts::menuEntries(paused));
    EXPECT_EQ(pausedTitles.mid(0, 5), (QStringList{QStringLiteral("Duration: 12:34"), QStringLiteral("Raw Size: 87 MB"), QStringLiteral("-"),
                                                   QStringLiteral("Stop Recording"), QStringLiteral("Resume Recording")}));
    paused.showDurationInMenuBar = paused.showSizeInMenuBar = true;
    EXPECT_EQ(titles(statustexts::menuEntries(paused)).first(), QStringLiteral("Stop Recording"));
}

// ---- window resize ------------------------------------------------------------------------------------------

struct ResizeCase {
    const char* name;
    XRWindowResizeInput in;
    XRWindowResizeResult::Kind kind;
    QRectF target;  // for grow and shrink
    QSizeF view;
};

class WindowResize : public testing::TestWithParam<ResizeCase> {};

TEST_P(WindowResize, KeepsTheTopEdgeTheCentreAndTheScreen)
{
    const auto& c = GetParam();
    const XRWindowResizeResult out = resizeWindowFrameForView(c.in);
    EXPECT_EQ(out.kind, c.kind);
    EXPECT_EQ(out.viewSize, c.view);
    if (c.kind != XRWindowResizeResult::Kind::Keep)
        EXPECT_EQ(out.targetFrame, c.target);
    // The window cannot be made smaller than the view it got, and that view fits the screen.
    EXPECT_EQ(out.contentMinimumSize, c.view);
    if (c.in.resizable)
        EXPECT_EQ(out.contentMaximumSize.width(), std::numeric_limits<double>::max());
    else
        EXPECT_EQ(out.contentMaximumSize, out.contentMinimumSize);
}

const QRectF kScreen(0, 0, 1920, 1050);

INSTANTIATE_TEST_SUITE_P(
    Table, WindowResize,
    testing::Values(
        // Grows around the centre, top edge kept (y up: the bottom moves down).
        ResizeCase{"grow", {{480, 300}, {700, 400, 480, 328}, kScreen, 28, {480, 300}, {640, 500}, false},
                   XRWindowResizeResult::Kind::Grow, {620, 200, 640, 528}, {640, 500}},
        // The desired height is capped by the screen less the title bar, never below the minimum.
        ResizeCase{"tallCapped", {{480, 300}, {700, 400, 480, 328}, kScreen, 28, {480, 300}, {480, 5000}, false},
                   XRWindowResizeResult::Kind::Grow, {700, 0, 480, 1050}, {480, 1022}},
        ResizeCase{"minimumWins", {{480, 250}, {700, 400, 480, 278}, kScreen, 28, {480, 300}, {480, 200}, false},
                   XRWindowResizeResult::Kind::Grow, {700, 350, 480, 328}, {480, 300}},
        // A screen smaller than the view's minimum: the frame, title bar and borders included, fills the screen
        // and no more; the view gets less than its minimum.
        ResizeCase{"screenBelowMinimum", {{480, 250}, {700, 400, 480, 278}, QRectF(0, 0, 1920, 200), 28, {480, 300}, {480, 5000}, false},
                   XRWindowResizeResult::Kind::Shrink, {700, 0, 480, 200}, {480, 172}},
        ResizeCase{"moviesOnSmallScreen", {{608, 384}, {96, 58, 612, 414}, QRectF(0, 0, 800, 500), 30, {940, 540}, {1040, 640}, true, 4},
                   XRWindowResizeResult::Kind::Grow, {0, 0, 800, 500}, {796, 470}},
        ResizeCase{"fixedViewTallerThanScreen", {{480, 300}, {10, 10, 484, 330}, QRectF(0, 0, 640, 360), 30, {608, 384}, {608, 384}, false, 4},
                   XRWindowResizeResult::Kind::Grow, {0, 0, 612, 360}, {608, 330}},
        // A resizable view keeps a larger window, but not one past the screen's edges.
        ResizeCase{"resizableTooLargeShrinks", {{1040, 640}, {0, 0, 1044, 670}, QRectF(0, 0, 800, 500), 30, {940, 540}, {1040, 640}, true, 4},
                   XRWindowResizeResult::Kind::Shrink, {0, 0, 800, 500}, {796, 470}},
        // Without a screen there is nothing to fit into: the frame keeps its size rather than vanishing.
        ResizeCase{"noScreen", {{0, 0}, {0, 0, 0, 0}, QRectF(), 20, {480, 300}, {640, 500}, false},
                   XRWindowResizeResult::Kind::Grow, {-320, -520, 640, 520}, {640, 500}},
        // Smaller view: a resizable one keeps the window, a fixed one shrinks it.
        ResizeCase{"resizableKeeps", {{1040, 640}, {100, 100, 1040, 668}, kScreen, 28, {480, 300}, {480, 300}, true},
                   XRWindowResizeResult::Kind::Keep, {}, {480, 300}},
        ResizeCase{"fixedShrinks", {{1040, 640}, {100, 100, 1040, 668}, kScreen, 28, {480, 300}, {480, 300}, false},
                   XRWindowResizeResult::Kind::Shrink, {380, 440, 480, 328}, {480, 300}},
        // At the right and bottom edges a growing window moves back inside.
        ResizeCase{"rightEdge", {{480, 300}, {1440, 10, 480, 328}, kScreen, 28, {480, 300}, {1040, 640}, true},
                   XRWindowResizeResult::Kind::Grow, {880, 0, 1040, 668}, {1040, 640}},
        ResizeCase{"sameSize", {{480, 300}, {10, 10, 480, 328}, kScreen, 28, {480, 300}, {480, 300}, false},
                   XRWindowResizeResult::Kind::Keep, {}, {480, 300}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- hot keys -------------------------------------------------------------------------------------------------

TEST(HotKeyActions, ByState)
{
    using A = XRHotKeyAction;
    XRRecorderState idle, waiting, preparing, recording, paused;
    waiting.awaitingDelayedStart = waiting.preparing = true;
    preparing.preparing = true;
    recording.recording = true;
    paused.recording = paused.paused = true;
    struct { XRHotKeyID id; XRRecorderState state; QList<A> actions; } cases[] = {
        {XRHotKeyID::Activation, idle, {A::ShowMainWindow, A::ActivateApplication}},
        {XRHotKeyID::Activation, waiting, {A::StopRecording, A::ShowMainWindow, A::ActivateApplication}},
        {XRHotKeyID::Activation, preparing, {}},
        {XRHotKeyID::Activation, recording, {A::StopRecording, A::ActivateApplication}},
        {XRHotKeyID::PauseResume, idle, {}},
        {XRHotKeyID::PauseResume, waiting, {}},
        {XRHotKeyID::PauseResume, recording, {A::PauseRecording}},
        {XRHotKeyID::PauseResume, paused, {A::ResumeRecording}},
        {XRHotKeyID::ChangeCameraMode, idle, {A::ChangeCameraMode}},
        {XRHotKeyID::ChangeCameraMode, recording, {A::ChangeCameraMode}},
        {XRHotKeyID::EnterScreenMarkup, preparing, {A::PostEnterScreenMarkup}},
        {XRHotKeyID::ExitScreenMarkup, idle, {A::PostExitScreenMarkup}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hotKeyActions(c.id, c.state), c.actions) << static_cast<int>(c.id);
}

// ---- launch arguments ----------------------------------------------------------------------------------------

// Only links and files are opened: an option's value, such as a folder given to "-moviesFolderPath", once opened
// the movies window over the desktop at every launch with that option.
TEST(LaunchArguments, OnlyLinksAndFilesAreOpenedNeverTheValueOfAnOption)
{
    const QString here = QDir::currentPath();
    struct { QStringList arguments; QStringList uris; } cases[] = {
        {{}, {}},
        {{QStringLiteral("-moviesFolderPath"), QStringLiteral("/tmp/movies")}, {}},
        {{QStringLiteral("-screenSelectionRect"), QStringLiteral("{{200, 200}, {800, 500}}"),
          QStringLiteral("tessaro://startRecording")},
         {QStringLiteral("tessaro://startRecording")}},
        {{QStringLiteral("--action=record"), QStringLiteral("/m/A.plmovie")}, {QStringLiteral("file:///m/A.plmovie")}},
        {{QStringLiteral("B.plmovie"), QStringLiteral("-showMainWindowWhenLaunched"), QStringLiteral("0")},
         {QUrl::fromLocalFile(here + QStringLiteral("/B.plmovie")).toString()}},
        {{QStringLiteral("https://example.org/x")}, {QStringLiteral("https://example.org/x")}},
        {{QStringLiteral("-lastKey")}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XRApplicationBus::launchURIs(c.arguments), c.uris) << qPrintable(c.arguments.join(QLatin1Char(' ')));
}

// ---- desktop entry --------------------------------------------------------------------------------------------

TEST(DesktopEntry, QuotesTheProgramAndValidates)
{
    struct { const char* path; const char* exec; } cases[] = {
        {"/opt/Tessaro/Tessaro", "/opt/Tessaro/Tessaro"},
        {"/home/a b/Tessaro", "\"/home/a b/Tessaro\""},
        {"/x/$HOME`id`\"q\\/T", "\"/x/\\\\$HOME\\\\`id\\\\`\\\\\"q\\\\\\\\/T\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktopentry::quotedExec(QLatin1String(c.path)), QLatin1String(c.exec)) << c.path;

    QTemporaryDir data;
    ASSERT_EQ(desktopentry::install(QStringLiteral("/home/a b/Tessaro"), data.path(), false), desktopentry::Outcome::Written);
    EXPECT_EQ(desktopentry::install(QStringLiteral("/home/a b/Tessaro"), data.path(), false), desktopentry::Outcome::Unchanged);
    const QString path = desktopentry::entryPath(data.path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("MimeType=x-scheme-handler/tessaro;\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"/home/a b/Tessaro\" %u\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Actions=record;pause;\n")));
    // The desktop's own checker reads it as we wrote it.
    QProcess check;
    check.start(QStringLiteral("desktop-file-validate"), {path});
    ASSERT_TRUE(check.waitForFinished(10000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().constData();
    // A changed program is written again.
    EXPECT_EQ(desktopentry::install(QStringLiteral("/elsewhere/Tessaro"), data.path(), false), desktopentry::Outcome::Written);
}

}  // namespace
