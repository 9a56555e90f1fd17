// The record pane in the real program: sources ticked with the keyboard in the pane, the recording started from
// its button, an area dragged and confirmed, the recording stopped with the hot key, and the package read back by
// ffprobe and ffmpeg.

#include "EndToEndSupport.h"
#include "tests/shell/TessaroSession.h"

#include "platform/PropertyList.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

namespace {

constexpr quint8 kAlt = 64, kS = 39, kM = 58, kReturn = 36, kSuper = 133, kShift = 50, kTwo = 11;

QVariantMap storedDefaults(const TessaroSession& session)
{
    QFile file(session.defaultsPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return platform::readPropertyList(file.readAll(), nullptr, nullptr).toMap();
}

// Mouse input through XTest, on a connection of the test's own to the session's display.
class Mouse
{
public:
    explicit Mouse(const QString& display) : m_x(xcb_connect(qPrintable(display), nullptr)) {}
    ~Mouse() { xcb_disconnect(m_x); }
    bool isConnected() const { return !xcb_connection_has_error(m_x); }
    void move(int x, int y)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
        xcb_test_fake_input(m_x, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(x), std::int16_t(y), 0);
        xcb_flush(m_x);
        QThread::msleep(15);
    }
    void button(bool press)
    {
        xcb_test_fake_input(m_x, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_x);
        QThread::msleep(30);
    }
    void drag(QPoint from, QPoint to)
    {
        move(from.x(), from.y());
        button(true);
        for (int step = 1; step <= 10; ++step)
            move(from.x() + (to.x() - from.x()) * step / 10, from.y() + (to.y() - from.y()) * step / 10);
        button(false);
    }

private:
    xcb_connection_t* m_x;
};

QString findFile(const QStringList& folders, const QString& name)
{
    for (const QString& folder : folders) {
        QDirIterator it(folder, {name}, QDir::Files, QDirIterator::Subdirectories);
        if (it.hasNext())
            return it.next();
    }
    return {};
}

TEST(RecordPaneEndToEnd, SourcesTickedInThePaneReachTheRecordedPackage)
{
    TessaroSession session;
    ASSERT_TRUE(e2e::loadLoopbackAndSineMicrophone(session));
    // System audio starts unticked, as a person who turned it off once left it.
    QDir().mkpath(QFileInfo(session.defaultsPath()).absolutePath());
    {
        QFile file(session.defaultsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                   "<key>recordSystemAudio</key><false/></dict></plist>\n");
    }
    session.start({QStringLiteral("-showCountdownBeforeRecording"), QStringLiteral("0")});
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }));
    QThread::msleep(800);

    // Alt and the underlined letters tick system audio and the microphone, as a person would.
    session.typeKeys({kAlt, kS});
    session.typeKeys({kAlt, kM});
    QVariantMap stored;
    EXPECT_TRUE(session.waitFor([&] {
        stored = storedDefaults(session);
        return stored.value(QStringLiteral("recordSystemAudio")).toBool() && stored.value(QStringLiteral("recordMicrophoneInput")).toBool()
            && stored.value(QStringLiteral("chosenMicrophoneDevice")).toString() == QLatin1String("sine_mic");
    }, 10000)) << QJsonDocument::fromVariant(stored).toJson().constData();

    // A click on Record, at the bottom right of the window, then an area dragged and confirmed.
    QByteArray display;
    session.run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf %s \"$DISPLAY\"")}, &display);
    Mouse mouse(QString::fromUtf8(display));
    ASSERT_TRUE(mouse.isConnected());
    const QRect window = session.visibleWindow(QStringLiteral("Tessaro")).value_or(QRect());
    mouse.move(window.right() - 18 - 40, window.bottom() - 16 - 17);
    mouse.button(true);
    mouse.button(false);
    QThread::msleep(2000);
    // From outside the proposed area: a new one, 640 by 480.
    mouse.drag(QPoint(60, 60), QPoint(700, 540));
    QThread::msleep(500);
    session.typeKeys({kReturn});
    QThread::msleep(5000);
    session.typeKeys({kSuper, kShift, kTwo});

    const QStringList folders{session.homeDir(), session.dataHome()};
    QString audio;
    EXPECT_TRUE(session.waitFor([&] {
        audio = findFile(folders, QStringLiteral("Microphone Audio.m4a"));
        return !audio.isEmpty() && QFileInfo(audio).size() > 1000
            && session.automation(QStringLiteral("tessaro://stopRecording")).contains(QStringLiteral("not recording"));
    }, 30000)) << "no microphone track in " << [&] {
        QStringList all;
        for (const QString& folder : folders) {
            QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                all << it.next();
        }
        return all.join(QLatin1Char('\n')).toStdString();
    }();
    ASSERT_FALSE(audio.isEmpty());

    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                                            QStringLiteral("-of"), QStringLiteral("json"), audio});
    ASSERT_TRUE(probe.waitForFinished(20000));
    const QJsonArray streams = QJsonDocument::fromJson(probe.readAllStandardOutput()).object().value("streams").toArray();
    ASSERT_EQ(streams.size(), 1);
    EXPECT_EQ(streams[0].toObject().value("codec_type").toString(), QStringLiteral("audio"));
    EXPECT_GT(streams[0].toObject().value("duration").toString().toDouble(), 1.5);

    // The sine, not silence: ffmpeg's meter of the decoded track.
    QProcess level;
    level.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("info"), QStringLiteral("-i"), audio,
                                           QStringLiteral("-af"), QStringLiteral("volumedetect"), QStringLiteral("-f"),
                                           QStringLiteral("null"), QStringLiteral("-")});
    ASSERT_TRUE(level.waitForFinished(20000));
    const QString report = QString::fromUtf8(level.readAllStandardError());
    const QRegularExpressionMatch mean = QRegularExpression(QStringLiteral("mean_volume: (-?[0-9.]+) dB")).match(report);
    ASSERT_TRUE(mean.hasMatch()) << report.toStdString();
    EXPECT_GT(mean.captured(1).toDouble(), -30.0) << report.toStdString();

    // The package also holds the system audio and the video of the dragged area.
    const QString package = QFileInfo(audio).absolutePath();
    EXPECT_TRUE(QFileInfo::exists(package + QStringLiteral("/System Audio.m4a")));
    EXPECT_TRUE(QFileInfo(package + QStringLiteral("/Video")).size() > 0);
    const QVariantMap info = platform::readPropertyListFile(package + QStringLiteral("/Info.plist"), nullptr, nullptr).toMap();
    EXPECT_EQ(info.value(QStringLiteral("width")).toInt(), 640);
    EXPECT_EQ(info.value(QStringLiteral("height")).toInt(), 480);
    EXPECT_TRUE(info.value(QStringLiteral("hasAudio")).toBool());
}

}  // namespace
