// The three automation programs, run as a script runs them, against a fake application of the test's own that
// owns the application's bus name on a private session bus.

#include "tests/common/EventLoop.h"
#include "tests/common/PrivateSessionBus.h"

#include "platform/KeyedArchiver.h"
#include "platform/PropertyList.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString kEmptyReply = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict/></plist>\n");

QString plistText(const QVariantMap& reply)
{
    platform::Error error;
    return QString::fromUtf8(platform::writePropertyList(reply, platform::PropertyListFormat::Xml, &error));
}

struct Answer
{
    QString text = kEmptyReply;
    int delayMs = 0;
    bool never = false;  // the call is never answered
    QString errorName;   // a D-Bus error in place of the reply, with `text` as its message
};

Answer replyAfter(const QString& text, int delayMs = 0)
{
    Answer answer;
    answer.text = text;
    answer.delayMs = delayMs;
    return answer;
}

Answer neverAnswered()
{
    Answer answer;
    answer.never = true;
    return answer;
}

Answer busError(const QString& name, const QString& message)
{
    Answer answer;
    answer.errorName = name;
    answer.text = message;
    return answer;
}

// Serves HandleURL as the application does: the answer is the reply's XML property list.
class FakeApplication : public QDBusVirtualObject
{
public:
    std::function<Answer(const QString& url)> answer = [](const QString&) { return Answer(); };
    QStringList urls;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.tessaro.Tessaro.Automation")
            || message.member() != QLatin1String("HandleURL"))
            return false;
        const QString url = message.arguments().value(0).toString();
        urls << url;
        const Answer chosen = answer(url);
        if (chosen.never)
            return true;
        const QDBusMessage reply = chosen.errorName.isEmpty() ? message.createReply(chosen.text)
                                                              : message.createErrorReply(chosen.errorName, chosen.text);
        QTimer::singleShot(chosen.delayMs, [connection, reply]() mutable { connection.send(reply); });
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

struct ProgramRun
{
    int status = -1;
    QString out;
    QString err;
    qint64 elapsedMs = 0;
};

class AutomationPrograms : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(m_runtime.isValid());
        static int connections = 0;
        m_connectionName = QStringLiteral("fake-application-%1").arg(++connections);
        m_connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_bus.address(), m_connectionName));
        ASSERT_TRUE(m_connection->isConnected());
        ASSERT_TRUE(m_connection->registerVirtualObject(QStringLiteral("/org/tessaro/Tessaro"), &m_fake));
        // Copies: a `Tessaro` built beside the programs must not answer for the fake.
        for (const char* name : {"TsroStartRecording", "TsroStopRecording", "TsroExportRecording"}) {
            const QString target = m_folder.filePath(QLatin1String(name));
            ASSERT_TRUE(QFile::copy(QStringLiteral(TESSARO_AUTOMATOR_DIR "/") + QLatin1String(name), target));
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    void TearDown() override
    {
        m_connection->unregisterObject(QStringLiteral("/org/tessaro/Tessaro"));
        m_connection.reset();
        QDBusConnection::disconnectFromBus(m_connectionName);
    }

    void ownName() { ASSERT_TRUE(m_connection->registerService(QStringLiteral("org.tessaro.Tessaro"))); }

    QProcess* start(const QString& program, const QStringList& arguments)
    {
        auto* process = new QProcess;
        m_processes.emplace_back(process);
        QProcessEnvironment environment = m_bus.environment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        process->setProcessEnvironment(environment);
        process->start(m_folder.filePath(program), arguments);
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }
    ProgramRun finish(QProcess* process, int timeoutMs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        // The fake answers from this loop; waitForFinished's short slices also catch a program that ended before
        // the loop first looked.
        EXPECT_TRUE(testsupport::spinUntil(
            [&] { return process->state() == QProcess::NotRunning || process->waitForFinished(5); }, timeoutMs));
        ProgramRun run;
        run.status = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        run.out = QString::fromUtf8(process->readAllStandardOutput());
        run.err = QString::fromUtf8(process->readAllStandardError());
        run.elapsedMs = timer.elapsed();
        return run;
    }
    ProgramRun run(const QString& program, const QStringList& arguments)
    {
        QElapsedTimer timer;
        timer.start();
        ProgramRun result = finish(start(program, arguments));
        result.elapsedMs = timer.elapsed();
        return result;
    }

    PrivateSessionBus m_bus;
    QTemporaryDir m_folder;
    QTemporaryDir m_runtime;
    QString m_connectionName;
    std::unique_ptr<QDBusConnection> m_connection;
    FakeApplication m_fake;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

struct UrlCase
{
    const char* label;
    const char* program;
    QStringList arguments;
    const char* url;
};

class AutomationProgramUrls : public AutomationPrograms, public testing::WithParamInterface<UrlCase>
{
};

TEST_P(AutomationProgramUrls, SendTheQueryItemsInTheirOrder)
{
    ownName();
    const UrlCase& c = GetParam();
    const ProgramRun result = run(QLatin1String(c.program), c.arguments);
    EXPECT_EQ(result.status, 0) << qPrintable(result.err);
    EXPECT_EQ(m_fake.urls, QStringList{QLatin1String(c.url)});
}

INSTANTIATE_TEST_SUITE_P(
    Table, AutomationProgramUrls,
    testing::Values(
        UrlCase{"startWithoutParameters", "TsroStartRecording", {}, "tessaro://startRecording"},
        UrlCase{"startEveryParameterRecordingNameLast",
                "TsroStartRecording",
                {"--recordingName=Demo", "--recordCamera=true", "--recordCameraName=Cam 1",
                 "--recordMicrophone=true", "--recordMicrophoneName=USB", "--recordSystemAudio=false",
                 "--showCountdown=true", "--showRecordingArea=false", "--screenCaptureMaxRate=30",
                 "--screenCaptureRetina=true", "--screenCaptureScale=2", "--screenCaptureMode=window",
                 "--screenCaptureArea={{0, 0}, {640, 480}}"},
                "tessaro://startRecording?screenCaptureArea=%7B%7B0%2C%200%7D%2C%20%7B640%2C%20480%7D%7D"
                "&screenCaptureMode=window&screenCaptureScale=2&screenCaptureRetina=true&screenCaptureMaxRate=30"
                "&showRecordingArea=false&showCountdown=true&recordSystemAudio=false&recordMicrophone=USB"
                "&recordCamera=Cam%201&recordingName=Demo"},
        UrlCase{"startIntegersAreCutTowardZero",
                "TsroStartRecording",
                {"--screenCaptureScale=0.5", "--screenCaptureMaxRate=-2.7"},
                "tessaro://startRecording?screenCaptureScale=0&screenCaptureMaxRate=-2"},
        UrlCase{"startDevicesOnlyWhenOnDefaultWithoutName",
                "TsroStartRecording",
                {"--recordMicrophone=true", "--recordCamera=false", "--recordCameraName=Cam"},
                "tessaro://startRecording?recordMicrophone=default"},
        UrlCase{"startOneInputReplacesTheName",
                "TsroStartRecording",
                {"--recordingName=Other", "Demo"},
                "tessaro://startRecording?recordingName=Demo"},
        UrlCase{"startTwoInputsKeepTheName",
                "TsroStartRecording",
                {"--recordingName=Other", "Demo", "Second"},
                "tessaro://startRecording?recordingName=Other"},
        UrlCase{"startDelimitersInValuesAreEncoded",
                "TsroStartRecording",
                {"--", "a&b=c+d?#"},
                "tessaro://startRecording?recordingName=a%26b%3Dc%2Bd%3F%23"},
        UrlCase{"stopSendsNoQueryAndIgnoresItsInput", "TsroStopRecording", {"Demo"}, "tessaro://stopRecording"},
        UrlCase{"exportOneInputForAnEmptyName",
                "TsroExportRecording",
                {"--recordingName=", "--presetName=Web", "Demo"},
                "tessaro://exportRecording?recordingName=Demo&presetName=Web&waitForExportToFinish=false"},
        UrlCase{"exportEmptyPresetSentUnchangedFolderNotExpanded",
                "TsroExportRecording",
                {"--recordingName=Demo", "--presetName=", "--destinationFolderPath=~/Movies",
                 "--destinationFileName=Demo export.mov", "--waitForExportToFinish=false"},
                "tessaro://exportRecording?recordingName=Demo&presetName=&destinationFileName=Demo%20export.mov"
                "&destinationFolderPath=~%2FMovies&waitForExportToFinish=false"}),
    [](const testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.label); });

struct RefusedCase
{
    const char* label;
    const char* program;
    QStringList arguments;
    int status;
    const char* message;
};

class AutomationProgramRefusals : public AutomationPrograms, public testing::WithParamInterface<RefusedCase>
{
};

TEST_P(AutomationProgramRefusals, SendNothing)
{
    ownName();
    const RefusedCase& c = GetParam();
    const ProgramRun result = run(QLatin1String(c.program), c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(result.err.contains(QLatin1String(c.message))) << qPrintable(result.err);
    EXPECT_TRUE(m_fake.urls.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, AutomationProgramRefusals,
    testing::Values(
        RefusedCase{"exportWithoutName", "TsroExportRecording", {"--presetName=Web", "--recordingName="}, 1,
                    "Tessaro Automator (0): The name of the recording is required."},
        RefusedCase{"exportWithTwoInputsAndNoName", "TsroExportRecording", {"--presetName=Web", "A", "B"}, 1,
                    "Tessaro Automator (0): The name of the recording is required."},
        RefusedCase{"exportWithoutPreset", "TsroExportRecording", {"Demo"}, 1,
                    "Tessaro Automator (0): The preset name is required."},
        RefusedCase{"booleanNotTrueOrFalse", "TsroStartRecording", {"--showCountdown=yes"}, 2,
                    "--showCountdown takes true or false"},
        RefusedCase{"numberNotANumber", "TsroStartRecording", {"--screenCaptureScale=big"}, 2,
                    "--screenCaptureScale takes a number"},
        RefusedCase{"numberPastAnInteger", "TsroStartRecording", {"--screenCaptureMaxRate=1e12"}, 2,
                    "--screenCaptureMaxRate takes a number"},
        RefusedCase{"unknownOption", "TsroStopRecording", {"--recordingName=Demo"}, 2,
                    "unknown option --recordingName"},
        RefusedCase{"optionWithoutValue", "TsroExportRecording", {"--waitForExportToFinish", "Demo"}, 2,
                    "--waitForExportToFinish needs a value"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.label); });

TEST_F(AutomationPrograms, ReplyAfterFiftyMillisecondsIsTaken)
{
    ownName();
    m_fake.answer = [](const QString&) { return replyAfter(kEmptyReply, 50); };
    const ProgramRun result = run(QStringLiteral("TsroStartRecording"), {});
    EXPECT_EQ(result.status, 0) << qPrintable(result.err);
    EXPECT_TRUE(result.out.isEmpty());
}

TEST_F(AutomationPrograms, InvalidReplyEndsAtOnceAsTimedOutAndIsLogged)
{
    ownName();
    m_fake.answer = [](const QString&) { return replyAfter(QStringLiteral("<plist><dict><key>error"), 0); };
    const ProgramRun result = run(QStringLiteral("TsroStartRecording"), {});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.contains(QLatin1String("Result from Tessaro could not be parsed."))) << qPrintable(result.err);
    EXPECT_TRUE(result.err.contains(QLatin1String("Tessaro Automator (0): The action timed out.")));
    EXPECT_LT(result.elapsedMs, 3000);
}

TEST_F(AutomationPrograms, StopPrintsItsOwnReplyNotOnePlantedInThePasteboard)
{
    ownName();
    const QString pasteboards = m_runtime.filePath(QStringLiteral("tessaro/pasteboards"));
    ASSERT_TRUE(QDir().mkpath(pasteboards));
    m_fake.answer = [&](const QString&) {
        // Another program writes a reply of its own while the run waits.
        QFile planted(pasteboards + QStringLiteral("/org.tessaro.Tessaro"));
        EXPECT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write(plistText({{QStringLiteral("recordingName"), QStringLiteral("Planted")}}).toUtf8());
        return replyAfter(plistText({{QStringLiteral("recordingName"), QStringLiteral("Recording 3")}}), 200);
    };
    const ProgramRun result = run(QStringLiteral("TsroStopRecording"), {});
    EXPECT_EQ(result.status, 0) << qPrintable(result.err);
    EXPECT_EQ(result.out, QStringLiteral("Recording 3\n"));
}

struct ErrorCase
{
    const char* label;
    QVariant error;
    const char* line;
};

class AutomationProgramErrors : public AutomationPrograms, public testing::WithParamInterface<ErrorCase>
{
};

TEST_P(AutomationProgramErrors, FailWithTheReplysError)
{
    ownName();
    const QVariant error = GetParam().error;
    m_fake.answer = [&](const QString&) { return replyAfter(plistText({{QStringLiteral("error"), error}}), 0); };
    const ProgramRun result = run(QStringLiteral("TsroStopRecording"), {});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_EQ(result.err.trimmed(), QLatin1String(GetParam().line));
}

QByteArray archived(const QVariantMap& dictionary)
{
    platform::Error error;
    return platform::KeyedArchiver::archivedData(dictionary, &error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AutomationProgramErrors,
    testing::Values(
        ErrorCase{"string", QStringLiteral("No recording is running."),
                  "Tessaro Automator (0): No recording is running."},
        ErrorCase{"dictionaryWithCodeAsText",
                  QVariantMap{{QStringLiteral("domain"), QStringLiteral("X")}, {QStringLiteral("code"), QStringLiteral("7")}},
                  "X (7):"},
        ErrorCase{"dictionaryWithTexts",
                  QVariantMap{{QStringLiteral("domain"), QStringLiteral("org.tessaro.Tessaro.ErrorDomain")},
                              {QStringLiteral("code"), 12},
                              {QStringLiteral("NSLocalizedDescription"), QStringLiteral("The export failed.")},
                              {QStringLiteral("NSLocalizedFailureReason"), QStringLiteral("The disk is full.")}},
                  "org.tessaro.Tessaro.ErrorDomain (12): The disk is full."},
        ErrorCase{"archivedDictionary",
                  archived({{QStringLiteral("domain"), QStringLiteral("org.tessaro.Tessaro.ErrorDomain")},
                            {QStringLiteral("code"), -3},
                            {QStringLiteral("NSLocalizedDescription"), QStringLiteral("No such preset.")}}),
                  "org.tessaro.Tessaro.ErrorDomain (-3): No such preset."},
        ErrorCase{"dataThatIsNoArchive", QByteArray("not an archive"),
                  "Tessaro Automator (0): An unknown error occurred."},
        ErrorCase{"dictionaryWithoutDomain", QVariantMap{{QStringLiteral("code"), 7}},
                  "Tessaro Automator (0): An unknown error occurred."},
        ErrorCase{"number", 5, "Tessaro Automator (0): An unknown error occurred."}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.label); });

struct TimeoutCase
{
    const char* program;
    QStringList arguments;
    int timeoutMs;
};

class AutomationProgramTimeouts : public AutomationPrograms, public testing::WithParamInterface<TimeoutCase>
{
};

TEST_P(AutomationProgramTimeouts, FailWhenTheApplicationDoesNotAnswerInTime)
{
    ownName();
    m_fake.answer = [](const QString&) { return neverAnswered(); };
    const ProgramRun result = run(QLatin1String(GetParam().program), GetParam().arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.contains(QLatin1String("Tessaro Automator (0): The action timed out."))) << qPrintable(result.err);
    EXPECT_GE(result.elapsedMs, GetParam().timeoutMs - 100);
    EXPECT_LT(result.elapsedMs, GetParam().timeoutMs + 3000);
}

INSTANTIATE_TEST_SUITE_P(Table, AutomationProgramTimeouts,
                         testing::Values(TimeoutCase{"TsroStartRecording", {}, 10000},
                                         TimeoutCase{"TsroStopRecording", {}, 5000},
                                         TimeoutCase{"TsroExportRecording", {"--presetName=Web", "Demo"}, 5000}));

TEST_F(AutomationPrograms, WaitedExportPrintsThePathAndUnwaitedOneFailsOnAnErrorReply)
{
    ownName();
    m_fake.answer = [](const QString& url) {
        if (url.contains(QLatin1String("waitForExportToFinish=true")))
            return replyAfter(plistText({{QStringLiteral("destinationFilePath"), QStringLiteral("/tmp/out/Demo.mov")}}), 300);
        return replyAfter(plistText({{QStringLiteral("error"), QStringLiteral("The destination file name is required.")}}), 0);
    };
    const ProgramRun waited = run(QStringLiteral("TsroExportRecording"),
                           {"--presetName=Web", "--destinationFileName=Demo.mov", "--waitForExportToFinish=true", "Demo"});
    EXPECT_EQ(waited.status, 0) << qPrintable(waited.err);
    EXPECT_EQ(waited.out, QStringLiteral("/tmp/out/Demo.mov\n"));

    const ProgramRun unwaited = run(QStringLiteral("TsroExportRecording"), {"--presetName=Web", "Demo"});
    EXPECT_EQ(unwaited.status, 1);
    EXPECT_TRUE(unwaited.out.isEmpty());
    EXPECT_EQ(unwaited.err.trimmed(), QStringLiteral("Tessaro Automator (0): The destination file name is required."));
}

TEST_F(AutomationPrograms, TwoRunsTogetherEachGetTheirOwnReply)
{
    ownName();
    // The first run's answer comes last.
    m_fake.answer = [](const QString& url) {
        const bool first = url.contains(QLatin1String("recordingName=First"));
        return replyAfter(plistText({{QStringLiteral("destinationFilePath"),
                                      first ? QStringLiteral("/out/First.mov") : QStringLiteral("/out/Second.mov")}}),
                          first ? 600 : 50);
    };
    QProcess* first = start(QStringLiteral("TsroExportRecording"), {"--presetName=Web", "--waitForExportToFinish=true", "First"});
    ASSERT_TRUE(testsupport::spinUntil([&] { return m_fake.urls.size() == 1; }));
    QProcess* second = start(QStringLiteral("TsroExportRecording"), {"--presetName=Web", "--waitForExportToFinish=true", "Second"});
    const ProgramRun secondRun = finish(second);
    const ProgramRun firstRun = finish(first);
    EXPECT_EQ(firstRun.out, QStringLiteral("/out/First.mov\n")) << qPrintable(firstRun.err);
    EXPECT_EQ(secondRun.out, QStringLiteral("/out/Second.mov\n")) << qPrintable(secondRun.err);
}

TEST_F(AutomationPrograms, ApplicationNotReadyYetIsAskedAgain)
{
    ownName();
    m_fake.answer = [this](const QString&) {
        if (m_fake.urls.size() <= 2)
            return busError(QStringLiteral("org.tessaro.Tessaro.Error.NotReady"), QStringLiteral("Tessaro is starting."));
        return replyAfter(plistText({{QStringLiteral("recordingName"), QStringLiteral("Recording 4")}}));
    };
    const ProgramRun result = run(QStringLiteral("TsroStopRecording"), {});
    EXPECT_EQ(result.status, 0) << qPrintable(result.err);
    EXPECT_EQ(result.out, QStringLiteral("Recording 4\n"));
    EXPECT_EQ(m_fake.urls.size(), 3);
}

struct CallErrorCase
{
    const char* label;
    const char* errorName;
    const char* message;
    const char* line;
};

class AutomationProgramCallErrors : public AutomationPrograms, public testing::WithParamInterface<CallErrorCase>
{
};

TEST_P(AutomationProgramCallErrors, FailWithoutWaitingOut)
{
    ownName();
    m_fake.answer = [](const QString&) {
        return busError(QLatin1String(GetParam().errorName), QLatin1String(GetParam().message));
    };
    const ProgramRun result = run(QStringLiteral("TsroStartRecording"), {});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.endsWith(QLatin1String(GetParam().line) + QLatin1Char('\n'))) << qPrintable(result.err);
    EXPECT_LT(result.elapsedMs, 3000);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AutomationProgramCallErrors,
    testing::Values(CallErrorCase{"commandTakenButNotAnswered", "org.tessaro.Tessaro.Error.Failed",
                                  "The reply could not be written.",
                                  "Tessaro Automator (0): The reply could not be written."},
                    CallErrorCase{"noAutomationThere", "org.freedesktop.DBus.Error.UnknownMethod", "No such method",
                                  "Tessaro Automator (0): Tessaro could not be opened."}),
    [](const testing::TestParamInfo<CallErrorCase>& info) { return std::string(info.param.label); });

TEST_F(AutomationPrograms, WithoutApplicationAndNothingBesideItCannotBeOpened)
{
    const ProgramRun result = run(QStringLiteral("TsroStartRecording"), {});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.trimmed(), QStringLiteral("Tessaro Automator (0): Tessaro could not be opened."));
    EXPECT_LT(result.elapsedMs, 3000);
}

TEST_F(AutomationPrograms, ApplicationBesideThatClaimsTheNameLateIsWaitedFor)
{
    const QString record = m_folder.filePath(QStringLiteral("urls"));
    QFile script(m_folder.filePath(QStringLiteral("Tessaro")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nexec '%1' --claim-after-ms=1500 '--record=%2'\n")
                     .arg(QStringLiteral(TESSARO_FAKE_APPLICATION), record)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const ProgramRun result = run(QStringLiteral("TsroStartRecording"), {"Demo"});
    EXPECT_EQ(result.status, 0) << qPrintable(result.err);
    EXPECT_GE(result.elapsedMs, 1400);
    QFile urls(record);
    ASSERT_TRUE(urls.open(QIODevice::ReadOnly));
    EXPECT_EQ(urls.readAll(), QByteArray("tessaro://startRecording?recordingName=Demo\n"));

    // The stand-in runs on in a session of its own, as the application would.
    QDBusMessage pidCall = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("GetConnectionUnixProcessID"));
    pidCall << QStringLiteral("org.tessaro.Tessaro");
    const QDBusMessage pid = m_connection->call(pidCall);
    ASSERT_EQ(pid.type(), QDBusMessage::ReplyMessage);
    const pid_t standIn = pid_t(pid.arguments().value(0).toUInt());
    EXPECT_EQ(::getsid(standIn), standIn);
    ::kill(standIn, SIGKILL);
}

}  // namespace
