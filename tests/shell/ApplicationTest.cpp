#include "TessaroSession.h"

#include "app/store/library/XRCapturedMovie.h"
#include "platform/PropertyList.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace {

QString screenshotFolder()
{
    const QString folder = QDir::current().filePath(QStringLiteral("shell-screenshots"));
    QDir().mkpath(folder);
    return folder;
}

double luminance(QRgb pixel)
{
    return 0.2126 * qRed(pixel) + 0.7152 * qGreen(pixel) + 0.0722 * qBlue(pixel);
}

struct LookCase {
    const char* name;
    const char* appearance;  // the "appearance" setting
    const char* scale;       // QT_SCALE_FACTOR
    bool dark;
};

class ApplicationWindow : public testing::TestWithParam<LookCase> {};

TEST_P(ApplicationWindow, MapsCentredInItsAppearanceAndQuitsWithControlQ)
{
    const LookCase& c = GetParam();
    TessaroSession session;
    QProcessEnvironment environment = session.environment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QLatin1String(c.scale));
    session.process().setProcessEnvironment(environment);
    session.start({QStringLiteral("-appearance"), QLatin1String(c.appearance)});
    std::optional<QRect> window;
    ASSERT_TRUE(session.waitFor([&] { return (window = session.visibleWindow(QStringLiteral("Tessaro"))).has_value(); }))
        << "the main window never mapped";
    // Let the window manager settle the frame, then look.
    QThread::msleep(800);
    window = session.visibleWindow(QStringLiteral("Tessaro"));
    ASSERT_TRUE(window);
    const QSize screen = session.screenSize();
    EXPECT_NEAR(window->center().x(), screen.width() / 2, 40) << "centred across";
    EXPECT_NEAR(window->center().y(), screen.height() / 2, 60) << "centred down";
    const QImage shot = session.screenshot();
    ASSERT_FALSE(shot.isNull());
    shot.save(QDir(screenshotFolder()).filePath(QStringLiteral("main-window-%1.png").arg(QLatin1String(c.name))));
    // The window's background, low in its content, away from the texts and the button.
    const QRgb background = shot.pixel(window->left() + 8, window->bottom() - 8);
    if (c.dark)
        EXPECT_LT(luminance(background), 90) << std::hex << background;
    else
        EXPECT_GT(luminance(background), 170) << std::hex << background;
    EXPECT_EQ(session.quitWithControlQ(), 0);
}

INSTANTIATE_TEST_SUITE_P(Looks, ApplicationWindow,
                         testing::Values(LookCase{"light1x", "1", "1", false}, LookCase{"dark1x", "2", "1", true},
                                         LookCase{"light2x", "1", "2", false}, LookCase{"dark2x", "2", "2", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Application, ASecondLaunchHandsItsLinkToTheFirstAndXdgOpenReachesItThroughTheEntry)
{
    TessaroSession session;
    session.start();
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }));
    const QString entry = session.dataHome() + QStringLiteral("/applications/org.tessaro.Tessaro.desktop");
    ASSERT_TRUE(session.waitFor([&] { return QFileInfo::exists(entry); })) << "the desktop entry was not written";
    QByteArray handler;
    ASSERT_TRUE(session.waitFor([&] {
        session.run(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/tessaro")}, &handler);
        return handler.trimmed() == "org.tessaro.Tessaro.desktop";
    })) << handler.constData();

    EXPECT_EQ(session.run(QStringLiteral("xdg-open"), {QStringLiteral("tessaro://stopRecording")}), 0);
    qint64 count = 0;
    QString reply;
    ASSERT_TRUE(session.waitFor([&] { reply = session.pasteboardReply(&count); return count >= 1; }));
    const QVariantMap answer = platform::readPropertyList(reply.toUtf8(), nullptr, nullptr).toMap();
    EXPECT_EQ(answer.value(QStringLiteral("error")).toString(), QStringLiteral("Tessaro is not recording."));

    // The second launch itself ends at once with success.
    EXPECT_EQ(session.run(QStringLiteral(TESSARO_APPLICATION), {QStringLiteral("tessaro://stopRecording")}), 0);
    ASSERT_TRUE(session.waitFor([&] { session.pasteboardReply(&count); return count >= 2; }));
}

TEST(Application, ALinkedStartAsksFirstAndEscapeLeavesTheSettingsAsTheyWere)
{
    TessaroSession session;
    session.start();
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }));
    QThread::msleep(500);
    QFile file(session.defaultsPath());
    const QByteArray before = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();

    EXPECT_EQ(session.run(QStringLiteral(TESSARO_APPLICATION),
                          {QStringLiteral("tessaro://startRecording?recordMicrophone=default&showCountdown=false&screenCaptureMaxRate=5")}),
              0);
    // The question is a window of its own, in front, before anything was written.
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Allow Link?")).has_value(); }));
    EXPECT_FALSE(QFileInfo::exists(session.pasteboardPath()));
    QThread::msleep(500);
    session.screenshot().save(QDir(screenshotFolder()).filePath(QStringLiteral("link-question.png")));
    session.typeKeys({9});  // Escape
    qint64 count = 0;
    QString reply;
    ASSERT_TRUE(session.waitFor([&] { reply = session.pasteboardReply(&count); return count >= 1; }));
    EXPECT_TRUE(reply.contains(QStringLiteral("was not allowed"))) << qPrintable(reply);
    QFile after(session.defaultsPath());
    EXPECT_EQ(after.open(QIODevice::ReadOnly) ? after.readAll() : QByteArray(), before) << "a refused link wrote settings";
}

// "Always Allow" chosen on the real question (its key, Alt+A, typed through XTest) records, is kept in the settings
// as the file's own tool reads them, and the next link runs without asking.
TEST(Application, AlwaysAllowRecordsAndTheNextLinkRunsWithoutAsking)
{
    TessaroSession session;
    session.start();
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }));
    const QString start = QStringLiteral("tessaro://startRecording?showCountdown=false&screenCaptureArea=main.fullScreen"
                                         "&recordingName=Linked");
    EXPECT_EQ(session.run(QStringLiteral(TESSARO_APPLICATION), {start}), 0);
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Allow Link?")).has_value(); }));
    QThread::msleep(300);
    session.typeKeys({64, 38});  // Alt_L, a
    EXPECT_TRUE(session.waitFor([&] { return !session.visibleWindow(QStringLiteral("Allow Link?")).has_value(); }));
    qint64 count = 0;
    ASSERT_TRUE(session.waitFor([&] { session.pasteboardReply(&count); return count >= 1; }));
    QThread::msleep(3500);
    QString stopped = session.automation(QStringLiteral("tessaro://stopRecording"));
    EXPECT_TRUE(stopped.contains(QStringLiteral("<key>recordingName</key>"))) << qPrintable(stopped);

    QByteArray xml;
    ASSERT_EQ(session.run(QStringLiteral("plistutil"), {QStringLiteral("-i"), session.defaultsPath(), QStringLiteral("-f"),
                                                        QStringLiteral("xml")}, &xml), 0);
    EXPECT_TRUE(platform::readPropertyList(xml, nullptr, nullptr).toMap().value(QStringLiteral("XRLinkCommandsAlwaysAllowed")).toBool())
        << xml.constData();

    // The second link: no question, a recording.
    const qint64 before = count;
    EXPECT_EQ(session.run(QStringLiteral(TESSARO_APPLICATION), {start}), 0);
    ASSERT_TRUE(session.waitFor([&] { session.pasteboardReply(&count); return count > before; }));
    EXPECT_FALSE(session.visibleWindow(QStringLiteral("Allow Link?")).has_value());
    QThread::msleep(3500);
    stopped = session.automation(QStringLiteral("tessaro://stopRecording"));
    EXPECT_TRUE(stopped.contains(QStringLiteral("<key>recordingName</key>"))) << qPrintable(stopped);
}

TEST(Application, TheActivationHotKeyShowsTheWindowOnceAndStopsARecordingOnce)
{
    TessaroSession session;
    session.start({QStringLiteral("-showMainWindowWhenLaunched"), QStringLiteral("0")});
    // Running, but without a window until asked.
    ASSERT_TRUE(session.waitFor([&] { return session.automation(QStringLiteral("tessaro://stopRecording")).contains(QStringLiteral("not recording")); }));
    EXPECT_FALSE(session.visibleWindow(QStringLiteral("Tessaro")).has_value());
    const QList<quint8> superShift2{133, 50, 11};  // Super_L, Shift_L, 2
    session.typeKeys(superShift2);
    EXPECT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }))
        << "Super+Shift+2 did not show the window";

    const QString started = session.automation(QStringLiteral("tessaro://startRecording?showCountdown=false&screenCaptureArea=main.fullScreen&recordingName=HotKey"));
    ASSERT_TRUE(started.contains(QStringLiteral("<dict/>"))) << qPrintable(started);
    QThread::msleep(2500);
    // A held key repeats its press: one stop all the same.
    session.typeKeys(superShift2, 3);
    EXPECT_TRUE(session.waitFor([&] { return session.automation(QStringLiteral("tessaro://stopRecording")).contains(QStringLiteral("not recording")); }, 20000));
}

TEST(Application, AnAutomationStartRecordsAndItsStopAnswersTheName)
{
    TessaroSession session;
    session.start();
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }));
    const QString started = session.automation(
        QStringLiteral("tessaro://startRecording?showCountdown=false&screenCaptureArea=main.fullScreen&recordingName=Automated"));
    ASSERT_TRUE(started.contains(QStringLiteral("<dict/>"))) << qPrintable(started);
    QThread::msleep(3000);
    const QString stopped = session.automation(QStringLiteral("tessaro://stopRecording"));
    EXPECT_TRUE(stopped.contains(QStringLiteral("<key>recordingName</key>"))) << qPrintable(stopped);
    qint64 count = 0;
    EXPECT_EQ(session.pasteboardReply(&count).contains(QStringLiteral("recordingName")), true);
    EXPECT_EQ(count, 2);
}

}  // namespace

namespace {

TEST(Application, TheEntrysRecordActionStartsARecordingInTheRunningInstance)
{
    TessaroSession session;
    // The loopback sink is not loaded here, so the recording leaves the computer's sound out.
    session.start({QStringLiteral("-recordSystemAudio"), QStringLiteral("0")});
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }));
    // What the desktop runs for the entry's "Start or Stop Recording" action.
    EXPECT_EQ(session.run(QStringLiteral(TESSARO_APPLICATION), {QStringLiteral("--action=record")}), 0);
    // The area selection comes up over the screens; Return records the area it proposes.
    QThread::msleep(2000);
    session.typeKeys({36});  // Return
    QString reply;
    EXPECT_TRUE(session.waitFor([&] {
        reply = session.automation(QStringLiteral("tessaro://stopRecording"));
        return !reply.contains(QStringLiteral("not recording"));
    }, 20000)) << "no recording started";
}

TEST(Application, QuittingDuringARecordingStopsItFirstAndEndsWithSuccessVideoOrNot)
{
    TessaroSession session;
    session.start();
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }));
    const QString started = session.automation(QStringLiteral("tessaro://startRecording?showCountdown=false&screenCaptureArea=main.fullScreen"));
    ASSERT_TRUE(started.contains(QStringLiteral("<dict/>"))) << qPrintable(started);
    QThread::msleep(1500);
    // A recording this short may end without video: the quit must complete either way, once.
    session.run(QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("-d"), QStringLiteral("org.tessaro.Tessaro"),
                                          QStringLiteral("-o"), QStringLiteral("/org/tessaro/Tessaro"), QStringLiteral("-m"),
                                          QStringLiteral("org.freedesktop.Application.ActivateAction"), QStringLiteral("quit"),
                                          QStringLiteral("[]"), QStringLiteral("{}")});
    ASSERT_TRUE(session.process().waitForFinished(20000)) << "the quit never completed";
    EXPECT_EQ(session.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(session.process().exitCode(), 0);
}

QStringList packagesIn(const TessaroSession& session)
{
    const QDir movies(session.dataHome() + QStringLiteral("/tessaro/org.tessaro.Tessaro/Movies"));
    QStringList paths;
    for (const QString& name : movies.entryList({QStringLiteral("*.plmovie")}, QDir::Dirs))
        paths << movies.filePath(name);
    return paths;
}

// A session that ends sends SIGTERM; a recording must come out finished, as after a Quit, not as a package for
// repair, and an area selection must leave nothing behind.
TEST(Application, ATerminationSignalFinishesTheRecordingAndPutsAwayTheAreaSelection)
{
    TessaroSession session;
    session.start({QStringLiteral("-recordSystemAudio"), QStringLiteral("0")});
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }));
    const QString started = session.automation(
        QStringLiteral("tessaro://startRecording?showCountdown=false&screenCaptureArea=main.fullScreen&recordingName=Signalled"));
    ASSERT_TRUE(started.contains(QStringLiteral("<dict/>"))) << qPrintable(started);
    QString package;
    ASSERT_TRUE(session.waitFor([&] {
        const QStringList packages = packagesIn(session);
        package = packages.value(0);
        // The index gets its first entries once frames are written.
        return packages.size() == 1 && QFileInfo(package + QStringLiteral("/Video.index")).size() > 0;
    }, 30000)) << "no frame was recorded";
    ::kill(static_cast<pid_t>(session.process().processId()), SIGTERM);
    ASSERT_TRUE(session.process().waitForFinished(40000)) << "the signal did not end the program";
    EXPECT_EQ(session.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(session.process().exitCode(), 0);
    platform::Error error;
    const std::shared_ptr<XRCapturedMovie> movie = XRCapturedMovie::initWithMovieFolderPath(package, &error);
    ASSERT_TRUE(movie) << qPrintable(error.description());
    EXPECT_GT(movie->duration(), 0.0);

    session.start({QStringLiteral("-recordSystemAudio"), QStringLiteral("0")});
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }));
    EXPECT_EQ(session.run(QStringLiteral(TESSARO_APPLICATION), {QStringLiteral("--action=record")}), 0);
    // The selection makes the next recording's package as it comes up.
    ASSERT_TRUE(session.waitFor([&] { return packagesIn(session).size() == 2; }, 20000)) << "no area selection came up";
    ::kill(static_cast<pid_t>(session.process().processId()), SIGTERM);
    ASSERT_TRUE(session.process().waitForFinished(20000)) << "the signal did not end the program";
    EXPECT_EQ(session.process().exitCode(), 0);
    EXPECT_EQ(packagesIn(session), QStringList{package});
}

}  // namespace

namespace {

// The session's notification server: it counts the notices it is sent.
class CountingNotificationServer : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("Notify"))
            return false;
        summaries += message.arguments().value(3).toString();
        connection.send(message.createReply(QVariant::fromValue(quint32(summaries.size()))));
        return true;
    }
    QStringList summaries;
};

TEST(Application, AHotKeyAnotherProgramHoldsIsReportedOnceAndTheOthersAreStillGrabbed)
{
    shellTestApplication();
    TessaroSession session;
    QDBusConnection server = QDBusConnection::connectToBus(session.environment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")),
                                                           QStringLiteral("notifications"));
    CountingNotificationServer notifications;
    ASSERT_TRUE(server.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));
    // Another program holds Super+Shift+2 (Mod4 | Shift) before Tessaro starts.
    ASSERT_TRUE(session.grabKeyElsewhere(11, 0x40 | 0x1));

    session.start({QStringLiteral("-showMainWindowWhenLaunched"), QStringLiteral("0")});
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 4000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    EXPECT_EQ(notifications.summaries, QStringList{QStringLiteral("A Tessaro shortcut is not available")});
    EXPECT_EQ(session.process().state(), QProcess::Running);
    // The keys it does hold still act: Super+Ctrl+Shift+2 is grabbed, so another program cannot take it now.
    EXPECT_FALSE(session.grabKeyElsewhere(11, 0x40 | 0x4 | 0x1));
}

}  // namespace

namespace {

TEST(Application, ShowInAllSpacesMakesTheMainWindowSticky)
{
    for (const bool sticky : {true, false}) {
        TessaroSession session;
        session.start({QStringLiteral("-showInAllSpaces"), sticky ? QStringLiteral("1") : QStringLiteral("0")});
        ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }));
        QByteArray ids;
        ASSERT_EQ(session.run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                          QStringLiteral("^Tessaro$")}, &ids), 0);
        const QString window = QString::fromUtf8(ids).split(QLatin1Char('\n')).value(0).trimmed();
        QByteArray state;
        EXPECT_TRUE(session.waitFor([&] {
            // openbox shows a window on every workspace by its desktop number; others also read the sticky state.
            session.run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_DESKTOP")}, &state);
            return state.contains("4294967295") == sticky && state.contains("=");
        }, 5000)) << state.constData();
    }
}

}  // namespace

namespace {

TEST(Application, TheWindowsRecordButtonStartsARecordingThroughTheMenuAction)
{
    TessaroSession session;
    session.start({QStringLiteral("-recordSystemAudio"), QStringLiteral("0")});
    std::optional<QRect> window;
    ASSERT_TRUE(session.waitFor([&] { return (window = session.visibleWindow(QStringLiteral("Tessaro"))).has_value(); }));
    QThread::msleep(500);
    // The record button is the window's one focusable control; the space bar presses it.
    session.typeKeys({65});  // space
    // The area selection comes up over the screens; Return records the area it proposes.
    QThread::msleep(2000);
    session.typeKeys({36});  // Return
    QString reply;
    EXPECT_TRUE(session.waitFor([&] {
        reply = session.automation(QStringLiteral("tessaro://stopRecording"));
        return !reply.isEmpty() && !reply.contains(QStringLiteral("not recording"));
    }, 20000)) << qPrintable(reply);
}

}  // namespace
