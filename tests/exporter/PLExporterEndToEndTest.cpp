// Recordings exported through the real export process: the application's export-process runner starts the
// real plexporter, which runs the real exporter; the movies are read back with ffprobe.

#include "tests/export/ExportTestSupport.h"
#include "tests/export/XRExportManagerTestSupport.h"

#include "app/export/manager/XRExportManagerExternal.h"
#include "app/export/support/XRExportDestination.h"

#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include <sys/types.h>

namespace {

constexpr int kGenerousMs = 300000;  // a loaded machine under the sanitizers is slow; only a hang waits this long

class PLExporterEndToEndTest : public testing::Test
{
protected:
    void SetUp() override
    {
        exporttest::setUpEnvironment();
        XRExportManagerExternal::setExporterExecutablePath(QStringLiteral(TESSARO_PLEXPORTER));
        ASSERT_TRUE(runner->setupServerConnection());
        runner->addObserver(observer);
        observer->nameOf = [](const std::shared_ptr<XRExport>& r) {
            return QFileInfo(r->destinationURL().toLocalFile()).completeBaseName();
        };
    }
    void TearDown() override { XRExportManagerExternal::setExporterExecutablePath({}); }

    std::shared_ptr<XRCapturedMovie> record(const exporttest::RecordingSpec& spec)
    {
        movie = exporttest::writeRecording(package, spec);
        return movie;
    }
    std::shared_ptr<XRExport> exportTo(const QString& fileName, const exporttest::AVFSpec& spec = {})
    {
        platform::Error error;
        auto result = runner->beginExportingMovie(movie, QUrl::fromLocalFile(package.root() + QLatin1Char('/') + fileName),
                                                  exporttest::avfOptions(spec), &error);
        EXPECT_TRUE(result) << qPrintable(error.description());
        return result;
    }
    static bool waitUntilDone(const std::shared_ptr<XRExport>& r)
    {
        return exporttest::runEventLoopUntil([&] { return r->status() == XRExport::StatusDone; }, kGenerousMs);
    }
    static int videoFrames(const QString& path)
    {
        const auto streams = exporttest::streamsOfType(exporttest::probe(path, {QStringLiteral("-count_frames")}),
                                                       QStringLiteral("video"));
        return streams.empty() ? -1 : streams[0].value(QStringLiteral("nb_read_frames")).toString().toInt();
    }

    storetest::RecordingPackage package;
    std::shared_ptr<XRCapturedMovie> movie;
    std::shared_ptr<XRExportManagerExternal> runner = std::make_shared<XRExportManagerExternal>();
    std::shared_ptr<exporttest::RecordingObserver> observer = std::make_shared<exporttest::RecordingObserver>();
};

}  // namespace

struct CodecCase {
    const char* name;
    QString codec;
    QString fileType;
    const char* file;
    const char* codecName;  // ffprobe's
    const char* tag;        // the sample entry's four characters
};

class PLExporterCodecs : public PLExporterEndToEndTest, public testing::WithParamInterface<CodecCase>
{
};

TEST_P(PLExporterCodecs, ExportARecordingThatReadsBackRight)
{
    const CodecCase& c = GetParam();
    ASSERT_TRUE(record({}));
    exporttest::AVFSpec spec;
    spec.codec = c.codec;
    spec.fileType = c.fileType;
    auto r = exportTo(QString::fromLatin1(c.file), spec);
    ASSERT_TRUE(waitUntilDone(r));
    ASSERT_TRUE(observer->lastError.isNull()) << qPrintable(observer->lastError.description());
    EXPECT_FALSE(r->isCancelled());
    EXPECT_TRUE(observer->events.contains(QStringLiteral("progress ") + QFileInfo(QString::fromLatin1(c.file)).completeBaseName()));
    ASSERT_TRUE(r->state());
    EXPECT_EQ(r->state()->progress(), 1.0);

    const QString path = r->destinationURL().toLocalFile();
    const QJsonObject probed = exporttest::probe(path);
    const auto video = exporttest::streamsOfType(probed, QStringLiteral("video"));
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].value(QStringLiteral("codec_name")).toString(), QString::fromLatin1(c.codecName));
    EXPECT_EQ(video[0].value(QStringLiteral("codec_tag_string")).toString(), QString::fromLatin1(c.tag));
    EXPECT_EQ(video[0].value(QStringLiteral("width")).toInt(), 320);
    EXPECT_EQ(video[0].value(QStringLiteral("height")).toInt(), 180);
    EXPECT_EQ(video[0].value(QStringLiteral("color_primaries")).toString(), QStringLiteral("bt709"));
    EXPECT_EQ(exporttest::streamsOfType(probed, QStringLiteral("audio")).size(), 1u);
    EXPECT_EQ(videoFrames(path), 60);
    EXPECT_FALSE(QFile::exists(XRExportDestination::temporaryPath(path, r->exportIdentifier())));
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, PLExporterCodecs,
    testing::Values(CodecCase{"H264", PLVideoSettings::AVVideoCodecTypeH264, XRAssetWriter::kFileTypeMPEG4, "movie.mp4",
                              "h264", "avc1"},
                    CodecCase{"HEVC", PLVideoSettings::AVVideoCodecTypeHEVC, XRAssetWriter::kFileTypeQuickTimeMovie,
                              "movie.mov", "hevc", "hvc1"},
                    CodecCase{"ProRes4444", PLVideoSettings::AVVideoCodecTypeAppleProRes4444,
                              XRAssetWriter::kFileTypeQuickTimeMovie, "movie.mov", "prores", "ap4h"},
                    CodecCase{"ProRes422", PLVideoSettings::AVVideoCodecTypeAppleProRes422,
                              XRAssetWriter::kFileTypeQuickTimeMovie, "movie.mov", "prores", "apcn"}),
    [](const testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

// The export process killed in the middle of an export: the export ends with the termination error, the old
// destination is left as it was and no partial file stays behind.
TEST_F(PLExporterEndToEndTest, KilledExportProcessLeavesTheDestinationAlone)
{
    exporttest::RecordingSpec spec;
    spec.width = 640;
    spec.height = 360;
    spec.seconds = 12.0;
    ASSERT_TRUE(record(spec));
    const QString destination = package.root() + QStringLiteral("/movie.mp4");
    {
        QFile old(destination);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the movie exported yesterday");
    }
    exporttest::AVFSpec avf;
    avf.width = 640;
    avf.height = 360;
    auto r = exportTo(QStringLiteral("movie.mp4"), avf);
    const qint64 pid = r->task()->processId();
    const QString partial = XRExportDestination::temporaryPath(destination, r->exportIdentifier());
    // Mid-way: it has reported progress and is writing its file.
    ASSERT_TRUE(exporttest::runEventLoopUntil([&] {
        return r->status() == XRExport::StatusDone || (r->state() && r->state()->progress() > 0.0 && QFile::exists(partial));
    }, kGenerousMs));
    ASSERT_NE(r->status(), XRExport::StatusDone) << "the export ended before it could be killed";
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);

    ASSERT_TRUE(waitUntilDone(r));
    EXPECT_EQ(observer->lastError.code(), XRExportManagerExternal::kErrorProcessTerminated);
    EXPECT_EQ(observer->lastError.localizedFailureReason(), QStringLiteral("Termination status 2/9."));
    QFile old(destination);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("the movie exported yesterday"));
    EXPECT_FALSE(QFile::exists(partial));
}

// Three exports at once: two run, the third waits until one of them is done, and all three finish.
TEST_F(PLExporterEndToEndTest, TwoRunAtOnceWhileTheThirdWaits)
{
    ASSERT_TRUE(record({}));
    std::vector<std::shared_ptr<XRExport>> exports{exportTo(QStringLiteral("one.mp4")), exportTo(QStringLiteral("two.mp4")),
                                                   exportTo(QStringLiteral("three.mp4"))};
    EXPECT_EQ(exports[0]->status(), XRExport::StatusExporting);
    EXPECT_EQ(exports[1]->status(), XRExport::StatusExporting);
    EXPECT_EQ(exports[2]->status(), XRExport::StatusQueued);
    int mostRunning = 0;
    bool thirdWaitedForAnEnd = true;
    ASSERT_TRUE(exporttest::runEventLoopUntil([&] {
        const int running = int(std::count_if(exports.begin(), exports.end(), [](const auto& e) {
            return e->status() == XRExport::StatusExporting || e->status() == XRExport::StatusCancelling;
        }));
        mostRunning = std::max(mostRunning, running);
        if (exports[2]->status() != XRExport::StatusQueued && exports[0]->status() != XRExport::StatusDone
            && exports[1]->status() != XRExport::StatusDone)
            thirdWaitedForAnEnd = false;
        return std::all_of(exports.begin(), exports.end(), [](const auto& e) { return e->status() == XRExport::StatusDone; });
    }, kGenerousMs));
    EXPECT_EQ(mostRunning, 2);
    EXPECT_TRUE(thirdWaitedForAnEnd);
    EXPECT_EQ(observer->events.filter(QStringLiteral("finished")).size(), 3);
    for (const auto& e : exports) {
        EXPECT_FALSE(observer->events.contains(QStringLiteral("finished %1 error").arg(QFileInfo(e->destinationURL().toLocalFile()).completeBaseName())));
        EXPECT_EQ(videoFrames(e->destinationURL().toLocalFile()), 60);
    }
}
