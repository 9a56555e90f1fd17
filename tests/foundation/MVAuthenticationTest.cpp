#include "foundation/MVAuthentication.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <deque>

using namespace foundation;

namespace {

const QString kPkexec = QStringLiteral("/usr/bin/pkexec");

struct Call
{
    QString program;
    QStringList arguments;
};

// Stands in for pkexec: records every command line and answers from a script of outcomes (success when the
// script is empty). With `runTools` it also runs the tool itself, with the user's own rights, so the argument
// lists are checked against the real rm, cp, mv and mkdir on real folders.
class PrivilegedRuns : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        MVAuthentication::sharedInstance().setRunner([this](const QString& program, const QStringList& arguments) {
            m_calls.push_back({program, arguments});
            if (!m_script.empty()) {
                const MVPrivilegedRun run = m_script.front();
                m_script.pop_front();
                return run;
            }
            MVPrivilegedRun run;
            run.outcome = MVPrivilegedRun::Outcome::Exited;
            if (m_runTools && program == kPkexec && !arguments.isEmpty())
                run.exitCode = QProcess::execute(arguments.first(), arguments.mid(1));
            return run;
        });
    }
    void TearDown() override { MVAuthentication::sharedInstance().setRunner({}); }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    void makeFile(const QString& name, const QByteArray& contents = "x")
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    static MVPrivilegedRun exited(int code)
    {
        MVPrivilegedRun run;
        run.outcome = MVPrivilegedRun::Outcome::Exited;
        run.exitCode = code;
        return run;
    }

    QTemporaryDir m_dir;
    std::vector<Call> m_calls;
    std::deque<MVPrivilegedRun> m_script;
    bool m_runTools = false;
};

}  // namespace

// Every privileged operation is one pkexec run of a fixed tool, with "--" between its options and its paths, so
// a name beginning with "-" is never read as an option.
TEST_F(PrivilegedRuns, EachOperationIsOnePkexecRunWithPathsAfterTheSeparator)
{
    const QString dashed = path(QStringLiteral("-rf"));
    makeFile(QStringLiteral("-rf"));
    ASSERT_TRUE(QDir().mkdir(path(QStringLiteral("folder"))));

    struct Case
    {
        const char* label;
        std::function<bool()> run;
        QStringList expected;
    };
    const QString a = path(QStringLiteral("a"));
    const QString b = path(QStringLiteral("b"));
    const std::vector<Case> cases = {
        {"remove recursively", [&] { return authorizedRemoveFileAtPath(dashed, true, true) == 0; },
         {"/bin/rm", "-R", "-d", "-f", "--", dashed}},
        {"remove a file", [&] { return authorizedRemoveFileAtPath(dashed, false, false) == 0; },
         {"/bin/rm", "-f", "--", dashed}},
        {"copy replacing", [&] { return authorizedCopyPath(a, b, true) == 0; }, {"/bin/cp", "-f", "--", a, b}},
        {"copy", [&] { return authorizedCopyPath(a, b, false) == 0; }, {"/bin/cp", "--", a, b}},
        {"move replacing", [&] { return authorizedMovePath(a, b, true) == 0; }, {"/bin/mv", "-f", "--", a, b}},
        {"move", [&] { return authorizedMovePath(dashed, b, false) == 0; }, {"/bin/mv", "--", dashed, b}},
        {"convenience move", [&] { return MVAuthentication::sharedInstance().movePath(a, b, nullptr); },
         {"/bin/mv", "-f", "--", a, b}},
        {"convenience remove of a folder",
         [&] { return MVAuthentication::sharedInstance().removeItemAtPath(path(QStringLiteral("folder")), nullptr); },
         {"/bin/rm", "-f", "-R", "--", path(QStringLiteral("folder"))}},
        {"convenience remove of a file",
         [&] { return MVAuthentication::sharedInstance().removeItemAtPath(dashed, nullptr); },
         {"/bin/rm", "-f", "--", dashed}},
        {"create a folder", [&] { return MVAuthentication::sharedInstance().createFolderAtPath(a, nullptr); },
         {"/bin/mkdir", "--", a}},
    };
    for (const Case& c : cases) {
        m_calls.clear();
        EXPECT_TRUE(c.run()) << c.label;
        ASSERT_EQ(m_calls.size(), 1u) << c.label;
        EXPECT_EQ(m_calls[0].program, kPkexec) << c.label;
        EXPECT_EQ(m_calls[0].arguments, c.expected) << c.label;
    }
}

// Only absolute, normalised paths reach a tool that runs as root; anything else is refused before any run.
TEST_F(PrivilegedRuns, RefusesPathsThatAreNotAbsoluteAndNormalised)
{
    const QStringList badPaths = {QString(),     QStringLiteral("relative/file"), QStringLiteral("-rf"),
                                  QStringLiteral(".."), QStringLiteral("/tmp/../etc"), QStringLiteral("/tmp/./x"),
                                  QStringLiteral("/tmp//x"), QStringLiteral("/tmp/x/"), QStringLiteral("/tmp/x/..")};
    const QString good = path(QStringLiteral("good"));
    for (const QString& bad : badPaths) {
        m_calls.clear();
        EXPECT_EQ(authorizedRemoveFileAtPath(bad, true, true), errAuthorizationToolExecuteFailure) << qPrintable(bad);
        EXPECT_EQ(authorizedCopyPath(good, bad, true), errAuthorizationToolExecuteFailure) << qPrintable(bad);
        EXPECT_EQ(authorizedMovePath(bad, good, false), errAuthorizationToolExecuteFailure) << qPrintable(bad);
        platform::Error error;
        EXPECT_FALSE(MVAuthentication::sharedInstance().movePath(good, bad, &error)) << qPrintable(bad);
        EXPECT_EQ(error.code(), errAuthorizationToolExecuteFailure) << qPrintable(bad);
        EXPECT_TRUE(m_calls.empty()) << qPrintable(bad);
    }
    // A folder that exists is simply there; a missing one needs a path the tool may take.
    EXPECT_FALSE(MVAuthentication::sharedInstance().createFolderAtPath(m_dir.path() + QStringLiteral("/a/../b"), nullptr));
    EXPECT_FALSE(MVAuthentication::sharedInstance().createFolderAtPath(QStringLiteral("missing-relative"), nullptr));
    EXPECT_TRUE(m_calls.empty());
}

// No right outlives the operation that asked for it: whatever ran before, a tool outside the fixed set, an
// option outside a tool's few, or a misplaced path is refused without a run.
TEST_F(PrivilegedRuns, RunsOnlyTheFixedToolsAndOptionsEvenRightAfterAGrant)
{
    MVAuthentication& auth = MVAuthentication::sharedInstance();
    const QString a = path(QStringLiteral("a"));
    const QString b = path(QStringLiteral("b"));
    ASSERT_EQ(authorizedMovePath(a, b, true), errAuthorizationSuccess);

    struct Refused
    {
        QString tool;
        QStringList arguments;
    };
    const std::vector<Refused> refused = {
        {"/bin/sh", {"-c", "id"}},
        {"/bin/chmod", {"4755", a}},
        {"rm", {"-f", a}},
        {"/usr/bin/rm", {"-f", a}},
        {"/bin/rm", {"--no-preserve-root", "-R", "/"}},
        {"/bin/rm", {"-rf", a}},
        {"/bin/rm", {a, b}},
        {"/bin/cp", {"-R", a, b}},
        {"/bin/cp", {a}},
        {"/bin/mv", {a, "-f"}},
        {"/bin/mkdir", {"-p", a}},
    };
    for (const Refused& r : refused) {
        m_calls.clear();
        EXPECT_EQ(auth.executeTask(r.tool, r.arguments, 0), errAuthorizationToolExecuteFailure)
            << qPrintable(r.tool) << " " << qPrintable(r.arguments.join(' '));
        EXPECT_TRUE(m_calls.empty()) << qPrintable(r.tool);
    }
    m_calls.clear();
    ASSERT_EQ(auth.executeTask(QStringLiteral("/bin/rm"), {"-f", a}, 0), errAuthorizationSuccess);
    ASSERT_EQ(auth.executeTask(QStringLiteral("/bin/rm"), {"-f", a}, 0), errAuthorizationSuccess);
    EXPECT_EQ(m_calls.size(), 2u) << "every operation asks on its own";
}

// pkexec's answers become the platform's statuses, and the convenience methods turn them into results.
TEST_F(PrivilegedRuns, StatusesOfThePasswordRequestAndTheTool)
{
    struct Case
    {
        const char* label;
        MVPrivilegedRun run;
        qint32 status;
    };
    MVPrivilegedRun notStarted;
    const std::vector<Case> cases = {
        {"done", exited(0), errAuthorizationSuccess},
        {"request dismissed", exited(126), errAuthorizationCanceled},
        {"not authorised", exited(127), errAuthorizationDenied},
        {"tool failed", exited(1), errAuthorizationInternal},
        {"pkexec missing", notStarted, errAuthorizationToolExecuteFailure},
    };
    const QString a = path(QStringLiteral("a"));
    const QString b = path(QStringLiteral("b"));
    for (const Case& c : cases) {
        m_script = {c.run};
        EXPECT_EQ(authorizedMovePath(a, b, false), c.status) << c.label;

        m_script = {c.run};
        platform::Error error;
        const bool moved = MVAuthentication::sharedInstance().movePath(a, b, &error);
        EXPECT_EQ(moved, c.status == errAuthorizationSuccess) << c.label;
        if (c.status == errAuthorizationSuccess || c.status == errAuthorizationCanceled) {
            EXPECT_TRUE(error.isNull()) << c.label << ": a dismissed request is no error";
        } else {
            EXPECT_EQ(error.domain(), platform::NSOSStatusErrorDomain) << c.label;
            EXPECT_EQ(error.code(), c.status) << c.label;
            EXPECT_EQ(error.localizedDescription(), QStringLiteral("Could not move the file.")) << c.label;
            EXPECT_EQ(error.localizedRecoverySuggestion(), MVAuthentication::authorizationErrorString(c.status))
                << c.label;
        }
    }
}

TEST_F(PrivilegedRuns, ATaskThatEndedWithoutAnExitCodeRunsOnceMore)
{
    MVPrivilegedRun crashed;
    crashed.outcome = MVPrivilegedRun::Outcome::Crashed;
    m_script = {crashed};
    EXPECT_EQ(authorizedRemoveFileAtPath(path(QStringLiteral("a")), false, false), errAuthorizationSuccess);
    ASSERT_EQ(m_calls.size(), 2u);
    EXPECT_EQ(m_calls[0].arguments, m_calls[1].arguments);

    m_calls.clear();
    m_script = {crashed, crashed};
    EXPECT_EQ(authorizedRemoveFileAtPath(path(QStringLiteral("a")), false, false),
              errAuthorizationToolEnvironmentError);
    EXPECT_EQ(m_calls.size(), 2u) << "only once more";
}

TEST_F(PrivilegedRuns, RemovingNothingAsksForNothing)
{
    platform::Error error;
    EXPECT_FALSE(MVAuthentication::sharedInstance().removeItemAtPath(path(QStringLiteral("missing")), &error));
    EXPECT_TRUE(error.isNull());
    EXPECT_TRUE(m_calls.empty());
}

// The real tools, run with the user's rights on a temporary folder, do what the argument lists promise.
TEST_F(PrivilegedRuns, TheToolsDoTheWorkOnRealFolders)
{
    m_runTools = true;
    MVAuthentication& auth = MVAuthentication::sharedInstance();

    // Folders are made from the top down, each existing one left alone.
    ASSERT_TRUE(auth.createFoldersInPath(path(QStringLiteral("one/two/three")), nullptr));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("one/two/three"))).isDir());
    ASSERT_EQ(m_calls.size(), 3u);
    EXPECT_EQ(m_calls[0].arguments.last(), path(QStringLiteral("one")));
    EXPECT_EQ(m_calls[2].arguments.last(), path(QStringLiteral("one/two/three")));
    m_calls.clear();
    EXPECT_TRUE(auth.createFoldersInPath(path(QStringLiteral("one/two")), nullptr));
    EXPECT_TRUE(m_calls.empty());

    // A name that looks like an option is still just a name.
    makeFile(QStringLiteral("-f"));
    EXPECT_EQ(authorizedCopyPath(path(QStringLiteral("-f")), path(QStringLiteral("copy")), false), 0);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("copy"))));
    EXPECT_TRUE(auth.removeItemAtPath(path(QStringLiteral("-f")), nullptr));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("-f"))));
    EXPECT_TRUE(auth.removeItemAtPath(path(QStringLiteral("one")), nullptr));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("one"))));

    // A failing tool is a failure.
    EXPECT_EQ(authorizedMovePath(path(QStringLiteral("missing")), path(QStringLiteral("b")), false),
              errAuthorizationInternal);
}

// Entries not beginning with "." move; with replacing, what is in the way goes first, folders included.
TEST_F(PrivilegedRuns, MovingTheContentsOfAFolder)
{
    m_runTools = true;
    for (const bool replace : {false, true}) {
        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral("from"));
        const QString into = dir.filePath(QStringLiteral("into"));
        ASSERT_TRUE(QDir().mkpath(from + QStringLiteral("/folder/inner")));
        ASSERT_TRUE(QDir().mkpath(into + QStringLiteral("/folder/old")));
        for (const QString& name : {QStringLiteral("/file"), QStringLiteral("/.hidden"), QStringLiteral("/-n")}) {
            QFile file(from + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("new");
        }
        {
            QFile file(into + QStringLiteral("/file"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("old");
        }

        EXPECT_EQ(authorizedMoveContentsOfDirectoryAtPath(from, into, replace), 0) << replace;

        QFile file(into + QStringLiteral("/file"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), replace ? QByteArray("new") : QByteArray("old")) << replace;
        EXPECT_EQ(QFileInfo::exists(into + QStringLiteral("/folder/inner")), replace);
        EXPECT_EQ(QFileInfo::exists(into + QStringLiteral("/folder/old")), !replace);
        EXPECT_TRUE(QFileInfo::exists(into + QStringLiteral("/-n")));
        EXPECT_TRUE(QFileInfo::exists(from + QStringLiteral("/.hidden")));
        EXPECT_FALSE(QFileInfo::exists(into + QStringLiteral("/.hidden")));
    }
    EXPECT_EQ(authorizedMoveContentsOfDirectoryAtPath(path(QStringLiteral("missing")), m_dir.path(), false),
              errAuthorizationInternal);
}

TEST(MVAuthenticationText, StatusTexts)
{
    EXPECT_EQ(MVAuthentication::authorizationErrorString(0), QStringLiteral("The operation completed successfully."));
    EXPECT_EQ(MVAuthentication::authorizationErrorString(-60006),
              QStringLiteral("The authorization was cancelled by the user."));
    EXPECT_EQ(MVAuthentication::authorizationErrorString(-60008), QStringLiteral("something else went wrong"));
    EXPECT_EQ(MVAuthentication::authorizationErrorString(-60033), QStringLiteral("invalid socket address requested"));
    EXPECT_EQ(MVAuthentication::authorizationErrorString(-60012), QString());
    EXPECT_EQ(MVAuthentication::authorizationErrorString(1), QString());
}
