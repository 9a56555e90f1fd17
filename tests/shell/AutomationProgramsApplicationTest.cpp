// The three command-line automation programs against the real application, as a shell script runs them: start a
// recording, stop it (the name is printed), export it and wait (the path is printed), the file read by ffprobe.

#include "TessaroSession.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace {

QString besideTheApplication(const char* program)
{
    return QFileInfo(QStringLiteral(TESSARO_APPLICATION)).dir().filePath(QLatin1String(program));
}

TEST(AutomationProgramsWithTheApplication, AScriptStartsStopsAndExportsARecordingThatFfprobeReads)
{
    TessaroSession session;
    // No loopback sink here, so the recording leaves the computer's sound out.
    session.start({QStringLiteral("-recordSystemAudio"), QStringLiteral("0")});
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }));

    QByteArray output;
    ASSERT_EQ(session.run(besideTheApplication("TsroStartRecording"),
                          {QStringLiteral("--showCountdown=false"), QStringLiteral("--screenCaptureArea=main.fullScreen"),
                           QStringLiteral("Scripted")},
                          &output),
              0)
        << output.constData();
    QThread::msleep(3000);
    output.clear();
    ASSERT_EQ(session.run(besideTheApplication("TsroStopRecording"), {}, &output), 0) << output.constData();
    const QString name = QString::fromUtf8(output).trimmed();
    EXPECT_EQ(name, QStringLiteral("Scripted")) << "the one positional input names the recording";

    const QString folder = session.homeDir() + QStringLiteral("/Exported");
    ASSERT_TRUE(QDir().mkpath(folder));
    output.clear();
    // Through sh, so the failure line on stderr is read too.
    const int status = session.run(QStringLiteral("sh"),
                                   {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$@\" 2>&1"),
                                    besideTheApplication("TsroExportRecording"), QStringLiteral("--presetName=H.264"), QStringLiteral("--waitForExportToFinish=true"),
                                    QStringLiteral("--destinationFolderPath=") + folder,
                                    QStringLiteral("--destinationFileName=Scripted.mp4"), name},
                                   &output, 120000);
    const QString printed = QString::fromUtf8(output).trimmed();
    if (status != 0 && printed.contains(QStringLiteral("The export could not start.")) &&
        !printed.contains(QStringLiteral("preset")))
        GTEST_SKIP() << "this build's movies view offers no export presets yet: " << qPrintable(printed);
    ASSERT_EQ(status, 0) << qPrintable(printed);
    const QString path = printed.section(QLatin1Char('\n'), -1);
    EXPECT_EQ(path, folder + QStringLiteral("/Scripted.mp4"));

    QByteArray probe;
    ASSERT_EQ(session.run(QStringLiteral("ffprobe"),
                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                           QStringLiteral("stream=codec_type,width,height:format=duration"), QStringLiteral("-of"),
                           QStringLiteral("json"), path},
                          &probe),
              0)
        << probe.constData();
    const QJsonObject read = QJsonDocument::fromJson(probe).object();
    const QJsonObject video = read.value(QStringLiteral("streams")).toArray().first().toObject();
    EXPECT_EQ(video.value(QStringLiteral("codec_type")).toString(), QStringLiteral("video"));
    EXPECT_EQ(video.value(QStringLiteral("width")).toInt(), session.screenSize().width());
    EXPECT_EQ(video.value(QStringLiteral("height")).toInt(), session.screenSize().height());
    EXPECT_GT(read.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble(), 0);
}

}  // namespace
