// The three command-line automation programs against the real application, as a shell script runs them: start a
// recording, stop it (the name is printed), export it and wait (the path is printed), the file read by ffprobe.

#include "TessaroSession.h"

#include "app/movies-ui/export/XRExportGeneralViewController.h"
#include "app/store/options/XRPresets.h"
#include "foundation/SupportPathAdditions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

namespace {

QString besideTheApplication(const char* program)
{
    return QFileInfo(QStringLiteral(TESSARO_APPLICATION)).dir().filePath(QLatin1String(program));
}

// Saves an export preset into the session's own data folder the way the export panel does: the Web and Devices
// page's finalized record at its H.264 defaults, through the preset store, under the application's folder name.
bool saveWebAndDevicesPreset(const TessaroSession& session, const QString& name, platform::Error* error)
{
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(session.dataHome()));
    appkit::setApplicationSupportFolderNameDelegate([] { return QStringLiteral("org.tessaro.Tessaro"); });
    XRExportWebAndDevicesViewController page(nullptr);
    page.loadAutosavedExportOptions();
    page.finalizeExportOptions();
    const bool saved = XRPresets::saveOptions(page.exportOptions(), XRVideoAudioOptionsPresetType, name, error);
    appkit::setApplicationSupportFolderNameDelegate({});
    if (before.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", before);
    return saved;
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

    platform::Error error;
    ASSERT_TRUE(saveWebAndDevicesPreset(session, QStringLiteral("H.264"), &error)) << qPrintable(error.description());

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
    const double duration = read.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    // The export keeps the recording's length: its own record of it, read back by plistutil, within one frame
    // interval (the last frame lasts one) and a little for the container's rounding.
    QByteArray info;
    ASSERT_EQ(session.run(QStringLiteral("plistutil"),
                          {QStringLiteral("-f"), QStringLiteral("xml"), QStringLiteral("-i"),
                           session.dataHome() + QStringLiteral("/tessaro/org.tessaro.Tessaro/Movies/") + name +
                               QStringLiteral(".plmovie/Info.plist")},
                          &info),
              0);
    const auto realFor = [&](const char* key) {
        const QRegularExpression pattern(QStringLiteral("<key>%1</key>\\s*<real>([^<]+)</real>").arg(QLatin1String(key)));
        return pattern.match(QString::fromUtf8(info)).captured(1).toDouble();
    };
    const double recorded = realFor("duration");
    const double captureRate = realFor("captureRate");
    ASSERT_GT(recorded, 0) << info.constData();
    ASSERT_GT(captureRate, 0) << info.constData();
    EXPECT_NEAR(duration, recorded, 1 / captureRate + 0.05) << "recorded " << recorded << " s";
}

}  // namespace
