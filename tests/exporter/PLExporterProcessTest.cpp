#include "tests/export/XRExportManagerTestSupport.h"

#include "app/compositing/compositor/XRFrameCompositorOptions.h"
#include "app/export/manager/PLExporterProtocol.h"
#include "app/store/options/XRMovieExportOptions.h"
#include "platform/Exception.h"
#include "platform/KeyedArchiver.h"
#include "platform/NamedConnection.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using exporttest::Recording;
using platform::NamedConnection;

namespace {

constexpr int kGenerousMs = 60000;  // only a broken implementation waits this long

QString ourConnectionName()
{
    return QStringLiteral("org.tessaro.Tessaro.plexporter.%1").arg(::getpid());
}

QByteArray archive(const platform::CodingPtr& root)
{
    platform::Error error;
    const QByteArray data = platform::KeyedArchiver::archivedData(root, &error);
    EXPECT_FALSE(data.isEmpty()) << qPrintable(error.description());
    return data;
}

// Options for an audio-only export, which the scripted worker of the test build carries out.
QByteArray audioOnlyOptions()
{
    auto exportOptions = std::make_shared<XRMovieExportOptions>();
    exportOptions->setAudioOnlyOptions({{QStringLiteral("fileType"), QStringLiteral("m4a")}});
    auto options = std::make_shared<XRCompositedMovieOptions>();
    options->setCompositorOptions(std::make_shared<XRFrameCompositorOptions>());
    options->setExportOptions(exportOptions);
    return archive(options);
}

// The application's side, served on the test's own thread while plexporter runs.
class FakeApplication
{
public:
    using Handler = std::function<QVariant(NamedConnection& connection, const QString& method, const QVariantList& args)>;

    explicit FakeApplication(const QString& name = ourConnectionName())
    {
        server.setNewConnectionHandler([this](std::shared_ptr<NamedConnection> connection) {
            NamedConnection* raw = connection.get();
            connection->setHandler([this, raw](const QString& method, const QVariantList& args) {
                calls << method;
                if (method == plexporter::kExportDidProgress)
                    progress << args.value(1).toDouble();
                return handler ? handler(*raw, method, args) : QVariant();
            });
            connections.push_back(std::move(connection));
        });
        platform::Error error;
        listening = server.listen(name, &error);
    }

    platform::NamedConnectionServer server;
    bool listening = false;
    Handler handler;
    QStringList calls;
    QList<double> progress;
    std::vector<std::shared_ptr<NamedConnection>> connections;
};

struct ProcessEnd
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString standardError;
};

ProcessEnd runExporter(const QStringList& arguments, const char* program = TESSARO_PLEXPORTER,
                       const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProgram(QString::fromUtf8(program));
    process.setArguments(arguments);
    process.start();
    EXPECT_TRUE(process.waitForStarted(kGenerousMs));
    EXPECT_TRUE(exporttest::runEventLoopUntil([&] { return process.state() == QProcess::NotRunning; }, kGenerousMs));
    ProcessEnd run;
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    run.standardError = QString::fromUtf8(process.readAllStandardError());
    return run;
}

class PLExporterProcessTest : public testing::Test
{
protected:
    void SetUp() override { exporttest::ensureCoreApplication(); }

    // plexporter (the test build) exporting the recording to `fileName`, driven by `app`; the readiness call
    // begins the export as the application does.
    ProcessEnd exportTo(FakeApplication& app, const QString& fileName, QVariantMap* beginAnswer = nullptr)
    {
        destination = recording.destination(fileName);
        auto previous = app.handler;
        app.handler = [&, previous, beginAnswer](NamedConnection& connection, const QString& method, const QVariantList& args) {
            if (method == plexporter::kReadyToBeginExporting) {
                QVariant answer;
                platform::Error error;
                EXPECT_TRUE(connection.call(plexporter::kBeginExportingMovie,
                                            {recording.movie()->folderURL(), destination, options}, &answer, kGenerousMs, &error))
                    << qPrintable(error.description());
                if (beginAnswer)
                    *beginAnswer = answer.toMap();
                return QVariant(true);
            }
            return previous ? previous(connection, method, args) : QVariant();
        };
        return runExporter({ourConnectionName(), QStringLiteral("EXPORT-1")}, TESSARO_PLEXPORTER_SCRIPTED);
    }
    bool cancelMarkerExists() const
    {
        return QFile::exists(QFileInfo(destination.toLocalFile()).dir().filePath(QStringLiteral("cancelled")));
    }

    Recording recording{1};
    QByteArray options = audioOnlyOptions();
    QUrl destination;
};

}  // namespace

// Exactly two arguments, checked before anything else.
TEST_F(PLExporterProcessTest, WrongArgumentCountExits101)
{
    for (const QStringList& arguments : {QStringList{ourConnectionName()},
                                         QStringList{ourConnectionName(), QStringLiteral("A"), QStringLiteral("B")}}) {
        const ProcessEnd run = runExporter(arguments);
        EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
        EXPECT_EQ(run.exitCode, plexporter::kExitArgumentCount);
        EXPECT_TRUE(run.standardError.startsWith(QStringLiteral("Incorrect argument count: "))) << qPrintable(run.standardError);
    }
}

// Nothing under the name, a name that is not one, or a server that is not the application the name names
// (its pid differs): the process will not talk to it.
TEST_F(PLExporterProcessTest, NoServerOrAForeignOneExits103)
{
    FakeApplication impostor(QStringLiteral("org.tessaro.Tessaro.plexporter.1"));
    ASSERT_TRUE(impostor.listening);
    for (const QString& name : {QStringLiteral("org.tessaro.Tessaro.plexporter.999999999"), QStringLiteral("../escape"),
                                QStringLiteral("org.tessaro.Tessaro.plexporter.1")}) {
        const ProcessEnd run = runExporter({name, QStringLiteral("EXPORT-1")});
        EXPECT_EQ(run.exitCode, plexporter::kExitNoConnection) << qPrintable(name);
        EXPECT_TRUE(run.standardError.contains(QStringLiteral("PLExporter could not create a connection to Tessaro.: ")))
            << qPrintable(run.standardError);
    }
    EXPECT_TRUE(impostor.calls.isEmpty());
}

TEST_F(PLExporterProcessTest, UnknownIdentifierExits105)
{
    FakeApplication app;
    ASSERT_TRUE(app.listening);
    app.handler = [](NamedConnection&, const QString&, const QVariantList&) { return QVariant(false); };
    const ProcessEnd run = runExporter({ourConnectionName(), QStringLiteral("NOT-AN-EXPORT")});
    EXPECT_EQ(run.exitCode, plexporter::kExitIdentifierUnknown);
    EXPECT_TRUE(run.standardError.contains(QStringLiteral("PLExporter: Tessaro did not recognize export identifier.: ")));
    EXPECT_EQ(app.calls, QStringList{plexporter::kReadyToBeginExporting});
}

struct BeginFailureCase
{
    const char* name;
    std::function<QByteArray()> options;
    bool missingRecording;
    const char* domain;
    qint64 code;  // 0: any
    const char* description;  // null: not checked
};

void PrintTo(const BeginFailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class PLExporterBeginFailure : public PLExporterProcessTest, public testing::WithParamInterface<BeginFailureCase>
{
};

// A begin that cannot start answers NO with the reason; no export runs, so the process then ends by itself.
TEST_P(PLExporterBeginFailure, AnswersWithTheErrorAndEnds)
{
    const BeginFailureCase& c = GetParam();
    FakeApplication app;
    ASSERT_TRUE(app.listening);
    options = c.options();
    QTemporaryDir elsewhere;
    QVariantMap answer;
    destination = recording.destination(QStringLiteral("out.m4a"));
    const QUrl folder = c.missingRecording ? QUrl::fromLocalFile(elsewhere.filePath(QStringLiteral("None.plmovie")))
                                           : recording.movie()->folderURL();
    app.handler = [&](NamedConnection& connection, const QString& method, const QVariantList&) {
        if (method == plexporter::kReadyToBeginExporting) {
            QVariant reply;
            platform::Error error;
            EXPECT_TRUE(connection.call(plexporter::kBeginExportingMovie, {folder, destination, options}, &reply, kGenerousMs, &error));
            answer = reply.toMap();
            return QVariant(true);
        }
        return QVariant();
    };
    const ProcessEnd run = runExporter({ourConnectionName(), QStringLiteral("EXPORT-1")}, TESSARO_PLEXPORTER_SCRIPTED);
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(answer.value(plexporter::kBeginResultKey).toBool());
    const auto error = answer.value(plexporter::kBeginErrorKey).value<platform::Error>();
    EXPECT_EQ(error.domain(), QString::fromUtf8(c.domain));
    if (c.code) {
        EXPECT_EQ(error.code(), c.code);
    }
    if (c.description) {
        EXPECT_EQ(error.localizedDescription(), QString::fromUtf8(c.description));
        EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("Contact Morvane Support for help."));
        EXPECT_TRUE(error.underlyingError());
    }
    if (c.missingRecording) {
        EXPECT_EQ(error.userInfo().value(QStringLiteral("source")).toString(), QStringLiteral("PLExporter beginExportingMovieAtURL"));
    }
    EXPECT_EQ(app.calls, QStringList{plexporter::kReadyToBeginExporting});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PLExporterBeginFailure,
    testing::Values(
        BeginFailureCase{"garbage", [] { return QByteArray("not an archive"); }, false, "PLExporterErrorDomain", 3,
                         "PLExporter can't unarchive options."},
        BeginFailureCase{"wrongRootClass", [] { return archive(std::make_shared<XRFrameCompositorOptions>()); }, false,
                         "PLExporterErrorDomain", 3, "PLExporter can't unarchive options."},
        BeginFailureCase{"tooLarge", [] { return QByteArray(17 * 1024 * 1024, 'x'); }, false, "PLExporterErrorDomain", 3,
                         "PLExporter can't unarchive options."},
        BeginFailureCase{"noRecording", audioOnlyOptions, true, "org.tessaro.Tessaro.ErrorDomain", 0, nullptr}),
    [](const testing::TestParamInfo<BeginFailureCase>& info) { return std::string(info.param.name); });

// A finished export: progress relayed, the finish without error, and inside the finish the application asks
// for the last status text and estimates, which the process still answers before it ends.
TEST_F(PLExporterProcessTest, RelaysProgressAndTheFinish)
{
    FakeApplication app;
    ASSERT_TRUE(app.listening);
    bool finishedWithoutError = false;
    QVariant status, size, remaining;
    app.handler = [&](NamedConnection& connection, const QString& method, const QVariantList& args) {
        if (method == plexporter::kExportDidFinish) {
            finishedWithoutError = args.size() == 2 && !args[1].isValid();
            platform::Error error;
            EXPECT_TRUE(connection.call(plexporter::kStatusMessage, {}, &status, kGenerousMs, &error));
            EXPECT_TRUE(connection.call(plexporter::kEstimatedFileSize, {}, &size, kGenerousMs, &error));
            EXPECT_TRUE(connection.call(plexporter::kEstimatedTimeRemaining, {}, &remaining, kGenerousMs, &error));
        }
        return QVariant();
    };
    QVariantMap begin;
    const ProcessEnd run = exportTo(app, QStringLiteral("quick.m4a"), &begin);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.standardError);
    EXPECT_TRUE(begin.value(plexporter::kBeginResultKey).toBool());
    EXPECT_TRUE(finishedWithoutError);
    EXPECT_EQ(app.calls.last(), plexporter::kExportDidFinish);
    EXPECT_TRUE(app.progress.contains(1.0));
    EXPECT_TRUE(app.progress.contains(-1.0));  // a status change travels as progress -1
    EXPECT_EQ(status.typeId(), QMetaType::QString);
    EXPECT_TRUE(platform::isPropertyListNumber(size));
    EXPECT_TRUE(platform::isPropertyListNumber(remaining));
}

// An engine failure reaches the application marked as coming from the export process.
TEST_F(PLExporterProcessTest, RelaysAFailureMarkedAsItsOwn)
{
    FakeApplication app;
    ASSERT_TRUE(app.listening);
    platform::Error received;
    app.handler = [&](NamedConnection&, const QString& method, const QVariantList& args) {
        if (method == plexporter::kExportDidFinish)
            received = args.value(1).value<platform::Error>();
        return QVariant();
    };
    const ProcessEnd run = exportTo(app, QStringLiteral("fail.m4a"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(received.domain(), QStringLiteral("Engine"));
    EXPECT_EQ(received.code(), 9);
    EXPECT_TRUE(received.userInfo().value(QStringLiteral("Error from plexporter")).toBool());
}

struct StopCase
{
    const char* name;
    const char* action;  // what the application does at the first progress message
    int exitCode;
    bool finishSent;
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.name;
}

class PLExporterStop : public PLExporterProcessTest, public testing::WithParamInterface<StopCase>
{
};

// However a running export is stopped from the application's side, the export is cancelled (the worker sees
// it) and the process ends: reported and with 0 after a cancel, with 0 when the connection is gone, with 1
// after a message could not be delivered.
TEST_P(PLExporterStop, CancelsTheExportAndEnds)
{
    const StopCase& c = GetParam();
    FakeApplication app;
    ASSERT_TRUE(app.listening);
    const QString action = QString::fromUtf8(c.action);
    bool acted = false;
    app.handler = [&](NamedConnection& connection, const QString& method, const QVariantList&) {
        if (method == plexporter::kExportDidProgress && !acted) {
            acted = true;
            if (action == QLatin1String("raise"))
                platform::raise(platform::NSGenericException, QStringLiteral("the application's handler failed"));
            if (action == QLatin1String("drop"))
                connection.invalidate();
            if (action == QLatin1String("cancel"))
                connection.call(plexporter::kCancelExporting, {}, nullptr, kGenerousMs, nullptr);
        }
        return QVariant();
    };
    const ProcessEnd run = exportTo(app, QStringLiteral("slow.m4a"));
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, c.exitCode) << qPrintable(run.standardError);
    EXPECT_TRUE(cancelMarkerExists());
    EXPECT_EQ(app.calls.contains(plexporter::kExportDidFinish), c.finishSent);
}

INSTANTIATE_TEST_SUITE_P(Actions, PLExporterStop,
                         testing::Values(StopCase{"cancel", "cancel", 0, true}, StopCase{"connectionDropped", "drop", 0, false},
                                         StopCase{"failingHandler", "raise", 1, false}),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// The connection goes away before any export began: nothing to cancel, the process ends at once.
TEST_F(PLExporterProcessTest, ConnectionLostBeforeAnExportEndsAtOnce)
{
    FakeApplication app;
    ASSERT_TRUE(app.listening);
    app.handler = [](NamedConnection& connection, const QString&, const QVariantList&) {
        connection.invalidate();
        return QVariant();
    };
    const ProcessEnd run = runExporter({ourConnectionName(), QStringLiteral("EXPORT-1")});
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0);
}

// The application takes the readiness call but begins no export in it: the process has nothing to wait for
// and ends at once, instead of idling until the application quits.
TEST_F(PLExporterProcessTest, ReadinessWithoutABeginEndsAtOnce)
{
    FakeApplication app;
    ASSERT_TRUE(app.listening);
    app.handler = [](NamedConnection&, const QString&, const QVariantList&) { return QVariant(true); };
    const ProcessEnd run = runExporter({ourConnectionName(), QStringLiteral("EXPORT-1")});
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(app.calls, QStringList{plexporter::kReadyToBeginExporting});
}

// The process reads the application's settings: a debug-logging value other than 0 writes its log to the
// desktop (1 at the information level, any other value at the detail level); 0 writes none.
TEST_F(PLExporterProcessTest, DebugLoggingSettingOfTheApplicationWritesTheDesktopLog)
{
    for (const int debugLogging : {0, 1, 3}) {
        SCOPED_TRACE(debugLogging);
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        platform::Error error;
        ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config/tessaro"))));
        ASSERT_TRUE(platform::writePropertyListFile(home.filePath(QStringLiteral("config/tessaro/org.tessaro.Tessaro.plist")),
                                                    QVariantMap{{QStringLiteral("debugLogging"), debugLogging}},
                                                    platform::PropertyListFormat::Binary, &error))
            << qPrintable(error.description());
        FakeApplication app;
        ASSERT_TRUE(app.listening);
        app.handler = [](NamedConnection&, const QString&, const QVariantList&) { return QVariant(false); };
        const ProcessEnd run = runExporter({ourConnectionName(), QStringLiteral("EXPORT-1")}, TESSARO_PLEXPORTER, environment);
        EXPECT_EQ(run.exitCode, plexporter::kExitIdentifierUnknown);
        QFile log(home.filePath(QStringLiteral("Desktop/PLExporter Log.txt")));
        if (debugLogging == 0) {
            EXPECT_FALSE(log.exists());
        } else {
            ASSERT_TRUE(log.open(QIODevice::ReadOnly));
            EXPECT_TRUE(log.readAll().contains("plexporter"));
        }
    }
}
