// The movie exporter around its workers: fake workers stand in for the formats, so what is checked here is the
// exporter's own part: one ending per export after every progress call, the destination replaced only by a
// finished file, the cancel rules, the worker of each interface, the size rounding of the asset writer, the
// status and picture hand-offs, the estimates and the notice of long exports (served on the test bus).

#include "ExportTestSupport.h"

#include "app/compositing/producer/XRCompositedMovie.h"
#include "app/pixels/XRColorSpaces.h"
#include "app/export/support/XRExportDestination.h"
#include "app/export/support/XRExportUserNotification.h"
#include "platform/Bundle.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <atomic>
#include <cmath>

using namespace exporttest;

namespace {

// Wall-clock seconds the test moves by hand.
struct FakeClock {
    std::atomic<double> now{1000.0};
    XRMovieExporter::Clock clock()
    {
        return [this] { return now.load(); };
    }
};

// What a fake worker does, step by step, on the body thread.
struct Script {
    std::vector<double> progresses{0.0, 0.5, 1.0};
    bool passStop = true;
    bool result = true;
    bool writeFile = true;
    double advanceClockBy = 0.0;
    platform::Error error;
    std::function<void()> afterReports;
};

struct WorkerLog {
    std::atomic<int> calls{0};
    std::atomic<bool> sawStop{false};
    QString url;
    QVariantMap settings;
    XRVideoDimensions dimensions{};
};

FakeClock* g_clock = nullptr;

class FakePlainWorker : public XRMovieExporterPlainWorker
{
public:
    FakePlainWorker(Script script, WorkerLog* log) : m_script(std::move(script)), m_log(log) {}
    void setSettings(const QVariantMap& settings) override { m_log->settings = settings; }
    bool exportMovie(const std::shared_ptr<XRCapturedMovie>&, const QUrl& url, const XRPlainProgressHandler& handler,
                     platform::Error* error) override
    {
        ++m_log->calls;
        m_log->url = url.toLocalFile();
        if (m_script.writeFile) {
            QFile file(url.toLocalFile());
            file.open(QIODevice::WriteOnly);
            file.write("new movie");
        }
        for (const double p : m_script.progresses) {
            bool stop = false;
            handler(p, m_script.passStop ? &stop : nullptr);
            if (stop) {
                m_log->sawStop = true;
                return true;
            }
        }
        if (g_clock)
            g_clock->now = g_clock->now + m_script.advanceClockBy;
        if (m_script.afterReports)
            m_script.afterReports();
        if (!m_script.result)
            return platform::fail(error, m_script.error);
        return true;
    }

private:
    Script m_script;
    WorkerLog* m_log;
};

class FakeCompositedWorker : public XRMovieExporterCompositedWorker
{
public:
    FakeCompositedWorker(std::vector<std::pair<double, bool>> reports, WorkerLog* log, FakeClock* clock)
        : m_reports(std::move(reports)), m_log(log), m_clock(clock)
    {
    }
    void setSettings(const QVariantMap& settings) override { m_log->settings = settings; }
    bool exportMovie(const std::shared_ptr<XRCapturedMovie>&, const std::shared_ptr<XRCompositedMovie>& composited,
                     const QUrl& url, const XRCompositedProgressHandler& handler, platform::Error*) override
    {
        ++m_log->calls;
        m_log->url = url.toLocalFile();
        m_log->dimensions = composited->dimensions();
        QFile file(url.toLocalFile());
        file.open(QIODevice::WriteOnly);
        const auto picture = platform::PixelBuffer::create(8, 8, platform::PixelFormat::BGRA32);
        for (const auto& [progress, withFrame] : m_reports) {
            bool stop = false;
            handler(progress, withFrame ? picture : nullptr, progress == -99.0 || progress == 1.0 ? nullptr : &stop);
            if (m_clock)
                m_clock->now = m_clock->now + 0.4;
        }
        return true;
    }

private:
    std::vector<std::pair<double, bool>> m_reports;
    WorkerLog* m_log;
    FakeClock* m_clock;
};

// The fakes replace the built-in workers for one test.
class WorkerOverride
{
public:
    WorkerOverride(unsigned api, XRMovieExporter::WorkerFactory factory) : m_api(api)
    {
        XRMovieExporter::setWorkerFactory(api, std::move(factory));
    }
    ~WorkerOverride() { XRMovieExporter::setWorkerFactory(m_api, {}); }

private:
    unsigned m_api;
};

std::shared_ptr<XRCompositedMovieOptions> audioOnlyOptions()
{
    auto exportOptions = std::make_shared<XRMovieExportOptions>();
    exportOptions->setAudioOnlyOptions({{XRAudioOptionFileTypeKey, QStringLiteral("m4a")}});
    auto options = std::make_shared<XRCompositedMovieOptions>();
    options->setExportOptions(exportOptions);
    return options;
}

class MovieExporterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        setUpEnvironment();
        m_package.writeMinimal();
        platform::Error error;
        m_movie = XRCapturedMovie::initWithMovieFolderPath(m_package.path(), &error);
        ASSERT_TRUE(m_movie) << qPrintable(error.description());
        m_destination = m_folder.filePath(QStringLiteral("Movie.m4a"));
        writeFile(m_destination, "old movie");
    }

    std::shared_ptr<XRMovieExporter> run(const std::shared_ptr<XRCompositedMovieOptions>& options,
                                         RecordingDelegate& delegate, XRMovieExporter::Clock clock = nullptr,
                                         const QString& destination = {})
    {
        auto exporter = runExport(QUuid::createUuid().toString(QUuid::WithoutBraces), m_movie, options, delegate,
                                  destination.isEmpty() ? m_destination : destination, std::move(clock));
        // Anything queued behind the ending would arrive now.
        QCoreApplication::processEvents();
        return exporter;
    }

    storetest::RecordingPackage m_package;
    std::shared_ptr<XRCapturedMovie> m_movie;
    QTemporaryDir m_folder;
    QString m_destination;
};

TEST_F(MovieExporterTest, EndsOnceAfterEveryProgressAndReplacesTheDestination)
{
    WorkerLog log;
    WorkerOverride fake(XRExportAPIAudioOnly, {nullptr, [&] { return std::make_unique<FakePlainWorker>(Script{}, &log); }});
    RecordingDelegate delegate;
    const auto exporter = run(audioOnlyOptions(), delegate);

    EXPECT_EQ(delegate.ending, RecordingDelegate::Ending::Done);
    EXPECT_EQ(delegate.endings, 1);
    EXPECT_FALSE(delegate.callsAfterEnding);
    EXPECT_FALSE(delegate.wrongExporter);
    EXPECT_EQ(delegate.donePath, m_destination);
    EXPECT_EQ(delegate.progresses, (std::vector<double>{0.0, 0.5, 1.0}));
    ASSERT_FALSE(delegate.statuses.empty());
    EXPECT_EQ(delegate.calls.front(), QStringLiteral("status"));
    EXPECT_EQ(delegate.statuses.front(), QStringLiteral("Exporting…")) << "words, never the table's key";
    // The worker wrote beside the destination, under the export's own temporary name.
    EXPECT_NE(log.url, m_destination);
    EXPECT_EQ(QFileInfo(log.url).absolutePath(), QFileInfo(m_destination).absolutePath());
    EXPECT_EQ(log.settings.value(XRAudioOptionFileTypeKey).toString(), QStringLiteral("m4a"));
    EXPECT_EQ(contents(m_destination), QByteArray("new movie"));
    EXPECT_EQ(leftovers(m_folder.path(), {QStringLiteral("Movie.m4a")}), QStringList());
    EXPECT_FALSE(exporter->isExporting());
    EXPECT_EQ(exporter->exportStage(), XRMovieExporter::StageEnded);
    EXPECT_EQ(exporter->estimatedFileSize(), 0u);
}

// How a worker's outcome becomes the ending, and what the destination holds afterwards.
struct OutcomeCase {
    const char* name;
    bool workerSucceeds;
    bool cancelAtFirstReport;  // the worker sees the stop flag and stops
    bool cancelAfterReports;   // too late for the worker to see
    RecordingDelegate::Ending ending;
};

class MovieExporterOutcome : public MovieExporterTest, public testing::WithParamInterface<OutcomeCase>
{
};

TEST_P(MovieExporterOutcome, OnlyAFinishedExportReplacesTheDestination)
{
    const OutcomeCase& c = GetParam();
    WorkerLog log;
    std::shared_ptr<XRMovieExporter> exporter;
    Script script;
    script.result = c.workerSucceeds;
    script.error = platform::Error(platform::kApplicationErrorDomain, -109);
    if (c.cancelAfterReports)
        script.afterReports = [&] { exporter->cancelExporting(); };
    WorkerOverride fake(XRExportAPIAudioOnly, {nullptr, [&] { return std::make_unique<FakePlainWorker>(script, &log); }});
    RecordingDelegate delegate;
    exporter = XRMovieExporter::create(QStringLiteral("E1"), m_movie, audioOnlyOptions(), &delegate);
    if (c.cancelAtFirstReport)
        exporter->cancelExporting();
    ASSERT_TRUE(exporter->beginExportingToURL(QUrl::fromLocalFile(m_destination), nullptr));
    ASSERT_TRUE(delegate.waitForEnding());

    EXPECT_EQ(delegate.ending, c.ending);
    EXPECT_EQ(delegate.endings, 1);
    EXPECT_EQ(log.sawStop.load(), c.cancelAtFirstReport);
    const bool replaced = c.ending == RecordingDelegate::Ending::Done;
    EXPECT_EQ(contents(m_destination), replaced ? QByteArray("new movie") : QByteArray("old movie"));
    EXPECT_EQ(leftovers(m_folder.path(), {QStringLiteral("Movie.m4a")}), QStringList());
    if (c.ending == RecordingDelegate::Ending::Failed)
        EXPECT_EQ(delegate.error.code(), -109);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, MovieExporterOutcome,
    testing::Values(OutcomeCase{"Written", true, false, false, RecordingDelegate::Ending::Done},
                    OutcomeCase{"Failed", false, false, false, RecordingDelegate::Ending::Failed},
                    OutcomeCase{"CancelledAtAReport", true, true, false, RecordingDelegate::Ending::Cancelled},
                    // The worker wrote the whole file, but the user asked to cancel: it is not kept.
                    OutcomeCase{"CancelledAfterTheLastReport", true, false, true, RecordingDelegate::Ending::Cancelled},
                    OutcomeCase{"FailedAfterCancel", false, false, true, RecordingDelegate::Ending::Failed}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

TEST_F(MovieExporterTest, RefusesAFolderAsDestinationWithoutCallingTheWorker)
{
    WorkerLog log;
    WorkerOverride fake(XRExportAPIAudioOnly, {nullptr, [&] { return std::make_unique<FakePlainWorker>(Script{}, &log); }});
    const QString folder = m_folder.filePath(QStringLiteral("Folder.m4a"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inside")));
    RecordingDelegate delegate;
    run(audioOnlyOptions(), delegate, nullptr, folder);

    EXPECT_EQ(delegate.ending, RecordingDelegate::Ending::Failed);
    EXPECT_EQ(delegate.error.domain(), platform::NSPOSIXErrorDomain);
    EXPECT_EQ(delegate.error.code(), EISDIR);
    EXPECT_EQ(delegate.error.localizedFailureReason(), QStringLiteral("“Folder.m4a” is a folder. Choose a name for the movie file."));
    EXPECT_EQ(log.calls.load(), 0);
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/inside")).isDir());
}

TEST_F(MovieExporterTest, AnInterfaceWithoutAWorkerFailsWithTheInternalError)
{
    // An interface whose factory makes no worker of its kind (here: camera only, given only a composited one);
    // a preset may still name the interface.
    XRMovieExporter::WorkerFactory composedOnly;
    composedOnly.composited = [] { return std::unique_ptr<XRMovieExporterCompositedWorker>(); };
    XRMovieExporter::setWorkerFactory(XRExportAPICameraOnly, composedOnly);
    auto exportOptions = std::make_shared<XRMovieExportOptions>();
    exportOptions->setCameraOnlyOptions({{XRCameraOptionFileTypeKey, QStringLiteral("mov")}});
    auto options = std::make_shared<XRCompositedMovieOptions>();
    options->setExportOptions(exportOptions);
    RecordingDelegate delegate;
    run(options, delegate);
    XRMovieExporter::setWorkerFactory(XRExportAPICameraOnly, {});

    EXPECT_EQ(delegate.ending, RecordingDelegate::Ending::Failed);
    EXPECT_EQ(delegate.error.domain(), platform::kApplicationErrorDomain);
    EXPECT_EQ(delegate.error.code(), 0);
    EXPECT_EQ(delegate.error.localizedDescription(), QStringLiteral("Tessaro could not export the movie."));
    EXPECT_EQ(delegate.error.localizedFailureReason(), QStringLiteral("An internal error occurred picking the API."));
    EXPECT_EQ(contents(m_destination), QByteArray("old movie"));
}

// The composited launchers: the asset writer rounds odd sizes down to even before the compositor is made (its
// 4:2:0 encoders refuse odd sizes), the GIF worker keeps them; only the asset writer and WebM show the
// rewriting status for -99.0; pictures reach the delegate at most once a second.
struct LauncherCase {
    const char* name;
    unsigned api;
    int width, height;
    int expectedWidth, expectedHeight;
    bool rewritingStatus;
};

class MovieExporterLauncher : public testing::TestWithParam<LauncherCase>
{
};

TEST_P(MovieExporterLauncher, PreparesTheCompositedMovieForItsWorker)
{
    const LauncherCase& c = GetParam();
    setUpEnvironment();
    storetest::RecordingPackage package;
    const auto movie = writeRecording(package, RecordingSpec{.width = 321, .height = 181, .fps = 10.0, .seconds = 1.0,
                                                             .systemAudio = false, .microphoneAudio = false});
    ASSERT_TRUE(movie);
    FakeClock clock;
    WorkerLog log;
    // Eight reports 0.4 s apart, each with a picture: 3.2 s of export gives three pictures.
    std::vector<std::pair<double, bool>> reports;
    for (int i = 0; i < 7; ++i)
        reports.push_back({i / 7.0, true});
    reports.push_back({-99.0, true});
    reports.push_back({1.0, false});
    WorkerOverride fake(c.api, {[&] { return std::make_unique<FakeCompositedWorker>(reports, &log, &clock); }, nullptr});

    AVFSpec spec;
    spec.width = c.width;
    spec.height = c.height;
    auto options = avfOptions(spec);
    if (c.api == XRExportAPIGIF) {
        auto exportOptions = options->exportOptions()->copy();
        exportOptions->setAVFOptions({});
        exportOptions->setGIFOptions({{QStringLiteral("loops"), 0}});
        options->setExportOptions(exportOptions);
    }
    QTemporaryDir folder;
    RecordingDelegate delegate;
    auto exporter = XRMovieExporter::create(QStringLiteral("E2"), movie, options, &delegate, clock.clock());
    ASSERT_TRUE(exporter->beginExportingToURL(QUrl::fromLocalFile(folder.filePath(QStringLiteral("out.mov"))), nullptr));
    ASSERT_TRUE(delegate.waitForEnding());

    EXPECT_EQ(delegate.ending, RecordingDelegate::Ending::Done);
    EXPECT_EQ(log.dimensions.width, c.expectedWidth);
    EXPECT_EQ(log.dimensions.height, c.expectedHeight);
    if (c.api == XRExportAPIAVFoundation) {
        const QVariantMap video = log.settings.value(XRAVFOptionVideoSettingsKey).toMap();
        EXPECT_EQ(video.value(PLVideoSettings::AVVideoWidthKey).toInt(), c.expectedWidth);
        EXPECT_EQ(video.value(PLVideoSettings::AVVideoHeightKey).toInt(), c.expectedHeight);
    }
    const bool rewriting = std::find(delegate.statuses.begin(), delegate.statuses.end(),
                                     QStringLiteral("Finishing the movie…")) != delegate.statuses.end();
    EXPECT_EQ(rewriting, c.rewritingStatus);
    EXPECT_NE(std::find(delegate.progresses.begin(), delegate.progresses.end(), -99.0), delegate.progresses.end());
    EXPECT_EQ(delegate.frames, 3);
}

INSTANTIATE_TEST_SUITE_P(Launchers, MovieExporterLauncher,
                         testing::Values(LauncherCase{"AssetWriterOdd", XRExportAPIAVFoundation, 321, 181, 320, 180, true},
                                         LauncherCase{"AssetWriterEven", XRExportAPIAVFoundation, 320, 180, 320, 180, true},
                                         LauncherCase{"GIFKeepsOdd", XRExportAPIGIF, 321, 181, 321, 181, false}),
                         [](const testing::TestParamInfo<LauncherCase>& info) { return info.param.name; });

// The time remaining: nothing during the first 10 s of a stage, then elapsed / p − elapsed, smoothed by a tenth;
// -99.0 drops it to 0, reports with no progress leave it alone, and it is recomputed at most once a second.
struct EstimateStep {
    double atSeconds;  // since the stage began
    double progress;
    double expected;
};

class MovieExporterEstimates : public testing::TestWithParam<std::vector<EstimateStep>>
{
};

TEST_P(MovieExporterEstimates, TimeRemainingFollowsTheProgress)
{
    setUpEnvironment();
    storetest::RecordingPackage package;
    package.writeMinimal();
    platform::Error error;
    const auto movie = XRCapturedMovie::initWithMovieFolderPath(package.path(), &error);
    ASSERT_TRUE(movie);
    FakeClock clock;
    auto exporter = XRMovieExporter::create(QStringLiteral("E3"), movie, audioOnlyOptions(), nullptr, clock.clock());
    const double start = clock.now;
    exporter->beginStage(XRMovieExporter::StageExporting);
    for (const EstimateStep& step : GetParam()) {
        clock.now = start + step.atSeconds;
        exporter->calculateTimeRemaining(step.progress);
        EXPECT_NEAR(exporter->estimatedTimeRemaining(), step.expected, 1e-9)
            << "at " << step.atSeconds << " s, progress " << step.progress;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, MovieExporterEstimates,
    testing::Values(
        // Quiet for the first 10 s, then the raw estimate, then smoothed.
        std::vector<EstimateStep>{{5, 0.1, 0}, {9.5, 0.2, 0}, {20, 0.5, 20}, {40, 0.8, 20 + 0.1 * (10 - 20)}},
        // At most once a second: a report 0.5 s later changes nothing.
        std::vector<EstimateStep>{{20, 0.5, 20}, {20.5, 0.9, 20}},
        // No progress yet gives no infinite estimate, and keeps the last one.
        std::vector<EstimateStep>{{12, 0.0, 0}, {20, 0.5, 20}, {25, 0.0, 20}, {26, -1.0, 20}},
        // The file being finished: 0 at once, whatever the throttle.
        std::vector<EstimateStep>{{20, 0.5, 20}, {20.2, -99.0, 0}}));

// The notice of exports that took more than a minute, served by a notification server of the test's own.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notice {
        QString summary, body;
        QVariantMap hints;
    };
    std::vector<Notice> notices;

public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body, const QStringList&,
                const QVariantMap& hints, int)
    {
        notices.push_back({summary, body, hints});
        return uint(notices.size());
    }
};

struct NoticeCase {
    const char* name;
    double exportSeconds;
    bool succeed;
    bool cancel;
    const char* summary;  // null: no notice
};

class MovieExporterNotice : public MovieExporterTest, public testing::WithParamInterface<NoticeCase>
{
};

TEST_P(MovieExporterNotice, OnlyLongExportsThatEndedPostANotice)
{
    const NoticeCase& c = GetParam();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    NotificationServer server;
    ASSERT_TRUE(bus.registerObject(XRExportUserNotification::kPath, &server, QDBusConnection::ExportAllSlots));
    // Test programs running side by side share the bus: each waits its turn for the name, so every notice
    // reaches the program that caused it.
    bus.interface()->registerService(XRExportUserNotification::kService, QDBusConnectionInterface::QueueService,
                                     QDBusConnectionInterface::DontAllowReplacement);
    ASSERT_TRUE(spinUntil([&] {
        return bus.interface()->serviceOwner(XRExportUserNotification::kService).value() == bus.baseService();
    }, 240000));

    FakeClock clock;
    g_clock = &clock;
    std::shared_ptr<XRMovieExporter> exporter;
    Script script;
    script.advanceClockBy = c.exportSeconds;
    script.result = c.succeed;
    script.error = platform::Error(platform::kApplicationErrorDomain, -109,
                                   {{platform::NSLocalizedDescriptionKey, QStringLiteral("The <writer> broke.")}});
    if (c.cancel)
        script.afterReports = [&] { exporter->cancelExporting(); };
    WorkerLog log;
    WorkerOverride fake(XRExportAPIAudioOnly, {nullptr, [&] { return std::make_unique<FakePlainWorker>(script, &log); }});
    RecordingDelegate delegate;
    exporter = XRMovieExporter::create(QStringLiteral("E4"), m_movie, audioOnlyOptions(), &delegate, clock.clock());
    ASSERT_TRUE(exporter->beginExportingToURL(QUrl::fromLocalFile(m_destination), nullptr));
    ASSERT_TRUE(delegate.waitForEnding());
    if (c.summary)
        EXPECT_TRUE(spinUntil([&] { return !server.notices.empty(); }, 20000));
    else
        spinUntil([] { return false; }, 500);
    g_clock = nullptr;
    bus.unregisterService(XRExportUserNotification::kService);
    bus.unregisterObject(XRExportUserNotification::kPath);

    if (!c.summary) {
        EXPECT_TRUE(server.notices.empty());
        return;
    }
    ASSERT_EQ(server.notices.size(), 1u);
    const NotificationServer::Notice& notice = server.notices.front();
    EXPECT_EQ(notice.summary, QString::fromUtf8(c.summary));
    EXPECT_TRUE(notice.body.startsWith(QStringLiteral("Movie.m4a"))) << qPrintable(notice.body);
    if (c.succeed) {
        EXPECT_EQ(notice.hints.value(QStringLiteral("x-tessaro-movieFilePath")).toString(), m_destination);
    } else {
        // The error's text is shown as text, not taken as markup.
        EXPECT_TRUE(notice.body.endsWith(QStringLiteral("The &lt;writer&gt; broke."))) << qPrintable(notice.body);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Notices, MovieExporterNotice,
    testing::Values(NoticeCase{"ShortSuccess", 30, true, false, nullptr},
                    NoticeCase{"LongSuccess", 61, true, false, "Movie export succeeded."},
                    NoticeCase{"LongFailure", 61, false, false, "Movie export failed."},
                    NoticeCase{"LongCancel", 61, true, true, nullptr}),
    [](const testing::TestParamInfo<NoticeCase>& info) { return info.param.name; });

TEST(ExportDestination, TemporaryNamesStayInTheFolderAndWithinTheNameLimit)
{
    const QString longName = QString(300, QChar(0x00e9)) + QStringLiteral(".mp4");
    const struct {
        QString destination, identifier;
    } cases[] = {
        {QStringLiteral("/movies/Demo.mp4"), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301")},
        {QStringLiteral("/movies/") + longName, QStringLiteral("id")},
        {QStringLiteral("/movies/Demo.mp4"), QStringLiteral("../../etc/passwd")},
    };
    for (const auto& c : cases) {
        const QString temporary = XRExportDestination::temporaryPath(c.destination, c.identifier);
        const QFileInfo info(temporary);
        EXPECT_EQ(info.absolutePath(), QStringLiteral("/movies")) << qPrintable(temporary);
        EXPECT_TRUE(info.fileName().startsWith(QLatin1Char('.'))) << qPrintable(temporary);
        EXPECT_LE(info.fileName().toUtf8().size(), 255) << qPrintable(temporary);
        EXPECT_NE(temporary, c.destination);
        // The same destination and identifier always name the same file, so a runner can remove it.
        EXPECT_EQ(temporary, XRExportDestination::temporaryPath(c.destination, c.identifier));
    }
    EXPECT_NE(XRExportDestination::temporaryPath(QStringLiteral("/m/a.mp4"), QStringLiteral("1")),
              XRExportDestination::temporaryPath(QStringLiteral("/m/a.mp4"), QStringLiteral("2")));
}

}  // namespace

#include "MovieExporterTest.moc"
