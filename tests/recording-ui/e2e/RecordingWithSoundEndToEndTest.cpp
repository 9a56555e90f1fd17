// A recording with the system audio and the microphone in the real program, started and stopped through the
// automation link as a script does: the package's first frame is at the recording's start, and both sound tracks,
// read back by ffprobe, span the whole recording. A start that left the picture seconds behind the sound, or a
// track that began late, would lose the first seconds of what the person recorded.

#include "EndToEndSupport.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRFrameRetriever.h"
#include "app/store/model/XRRawVideoFrame.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

const QString kSoundRecordingArea = QStringLiteral("{{200, 150}, {480, 320}}");
// From the command to the stop; the recording itself starts a lead of two seconds after the command.
constexpr int kSoundRecordingMs = 7000;

// The stream's start and duration in seconds, as ffprobe reads the file.
struct TrackSpan {
    double start = -1;
    double duration = -1;
};

TrackSpan trackSpan(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                                            QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!probe.waitForFinished(60000))
        return {};
    const QJsonArray streams = QJsonDocument::fromJson(probe.readAllStandardOutput()).object().value("streams").toArray();
    if (streams.size() != 1 || streams[0].toObject().value("codec_type").toString() != QLatin1String("audio"))
        return {};
    const QJsonObject stream = streams[0].toObject();
    return {stream.value("start_time").toString().toDouble(), stream.value("duration").toString().toDouble()};
}

TEST(RecordingWithSoundEndToEnd, TheFirstFrameIsAtTheStartAndBothSoundTracksSpanTheRecording)
{
    e2e::application();
    TessaroSession session;
    ASSERT_TRUE(e2e::loadLoopbackAndSineMicrophone(session));
    const QString movies = session.homeDir() + QStringLiteral("/Movies");
    QDir().mkpath(movies);
    session.start({QStringLiteral("-recordSystemAudio"), QStringLiteral("1"), QStringLiteral("-recordMicrophoneInput"),
                   QStringLiteral("1"), QStringLiteral("-chosenMicrophoneDevice"), QStringLiteral("sine_mic"),
                   QStringLiteral("-showCountdownBeforeRecording"), QStringLiteral("0"),
                   QStringLiteral("-showFloatingRecordingControls"), QStringLiteral("0"),
                   QStringLiteral("-showMainWindowWhenLaunched"), QStringLiteral("0"), QStringLiteral("-moviesFolderPath"),
                   movies});
    const auto notRecording = [&] {
        return session.automation(QStringLiteral("tessaro://stopRecording")).contains(QStringLiteral("not recording"));
    };
    ASSERT_TRUE(session.waitFor(notRecording, 30000)) << "the program never took commands";

    const QString reply = session.automation(QStringLiteral("tessaro://startRecording?showCountdown=false&screenCaptureArea=") +
                                             QString::fromLatin1(QUrl::toPercentEncoding(kSoundRecordingArea)));
    ASSERT_TRUE(reply.contains(QStringLiteral("<dict/>"))) << qPrintable(reply);
    // The recording's length, not a wait for anything.
    QThread::msleep(kSoundRecordingMs);
    session.automation(QStringLiteral("tessaro://stopRecording"));
    ASSERT_TRUE(session.waitFor(notRecording, 30000)) << "the recording did not stop";

    const QStringList packages = e2e::packagesIn(movies);
    ASSERT_EQ(packages.size(), 1);
    ASSERT_TRUE(session.waitFor([&] { return QFileInfo(packages[0] + QStringLiteral("/Info.plist")).exists(); }, 30000));
    platform::Error error;
    const std::shared_ptr<XRCapturedMovie> movie = XRCapturedMovie::initWithMovieFolderPath(packages[0], &error);
    ASSERT_TRUE(movie) << qPrintable(error.description());
    std::unique_ptr<XRFrameRetriever> retriever = XRFrameRetriever::create(movie, &error);
    ASSERT_TRUE(retriever) << qPrintable(error.description());
    const std::uint64_t frames = retriever->numberOfFrames();
    ASSERT_GE(frames, 2u);
    const std::shared_ptr<XRRawVideoFrame> first = retriever->frameAtIndex(0);
    const std::shared_ptr<XRRawVideoFrame> last = retriever->frameAtIndex(frames - 1);
    ASSERT_TRUE(first && last);
    EXPECT_LT(first->timestamp(), 0.05) << "the picture begins after the recording did";
    // The stop came at least this long after the command, however slow the machine: less the lead, seconds of
    // recording at the least.
    const double seconds = last->timestamp();
    EXPECT_GE(seconds, 2.5) << frames << " frames";

    for (const QString& name : {QStringLiteral("System Audio.m4a"), QStringLiteral("Microphone Audio.m4a")}) {
        SCOPED_TRACE(qPrintable(name));
        const TrackSpan span = trackSpan(packages[0] + QLatin1Char('/') + name);
        ASSERT_GE(span.duration, 0) << "no sound track";
        EXPECT_LT(span.start, 0.05);
        EXPECT_NEAR(span.start + span.duration, seconds, 0.3) << "the video lasts " << seconds << " s";
    }
}

}  // namespace
