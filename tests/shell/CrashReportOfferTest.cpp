// A crash of the real program leaves its crash log; the next start offers it once in the feedback window, with
// the crashed run's log attached, and once answered it is not offered again.

#include "TessaroSession.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr quint8 kReturnKeycode = 36;
const QString kCrashTitle = QStringLiteral("Tessaro quit unexpectedly");

TEST(CrashReportOffer, ACrashIsOfferedOnceAtTheNextStart)
{
    TessaroSession session;
    session.start();
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }));
    QThread::msleep(500);
    ASSERT_EQ(::kill(pid_t(session.process().processId()), SIGSEGV), 0);
    ASSERT_TRUE(session.process().waitForFinished(10000));
    EXPECT_EQ(session.process().exitStatus(), QProcess::CrashExit);

    const QDir reports(session.environment().value(QStringLiteral("XDG_STATE_HOME")) + QStringLiteral("/tessaro/DiagnosticReports"));
    const QStringList logs = reports.entryList({QStringLiteral("Tessaro_*.crash")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1) << reports.entryList(QDir::AllEntries | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
    QFile log(reports.filePath(logs[0]));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("^Version:\\s+\\w+$"), QRegularExpression::MultilineOption)))
        << text.left(400).toStdString();

    session.start();
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(kCrashTitle).has_value(); }))
        << "the crash report was not offered";
    QThread::msleep(500);
    session.screenshot().save(QDir::temp().filePath(QStringLiteral("tessaro-crash-offer.png")));
    // The only button is "OK", which answers Return.
    session.typeKeys({kReturnKeycode});
    ASSERT_TRUE(session.waitFor([&] { return !session.visibleWindow(kCrashTitle).has_value(); }));
    // Answered: the check date is stored, and the crashed run's log, which went with the report, is gone.
    ASSERT_TRUE(session.waitFor([&] {
        platform::Error error;
        const QVariantMap defaults = platform::readPropertyListFile(session.defaultsPath(), nullptr, &error).toMap();
        return defaults.value(QStringLiteral("MVFeedbackDateOfLastCrashCheckDate")).toMap().contains(QStringLiteral("Tessaro"));
    }));
    // The main window need not have the focus back: end the program from outside.
    session.process().terminate();
    if (!session.process().waitForFinished(10000))
        session.process().kill();
    session.process().waitForFinished(5000);

    session.start();
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }));
    QThread::msleep(1500);
    EXPECT_FALSE(session.visibleWindow(kCrashTitle).has_value()) << "offered twice";
    EXPECT_EQ(session.quitWithControlQ(), 0);
}

TEST(CrashReportOffer, LaterOffersItAgainWithTheCrashedRunsLog)
{
    TessaroSession session;
    const QString logs = session.environment().value(QStringLiteral("XDG_STATE_HOME")) + QStringLiteral("/tessaro");
    const QString previousLog = logs + QStringLiteral("/Previous Tessaro Log.log");
    // Ended without the quit's own steps (which put the logs away), as a power cut or a kill would end it.
    const auto endFromOutside = [&session] {
        session.process().kill();
        session.process().waitForFinished(10000);
    };

    session.start();
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }));
    const QByteArray crashedPid = "[" + QByteArray::number(session.process().processId()) + ":";
    QThread::msleep(300);
    ASSERT_EQ(::kill(pid_t(session.process().processId()), SIGSEGV), 0);
    ASSERT_TRUE(session.process().waitForFinished(10000));

    const auto previousLogIsTheCrashedRuns = [&] {
        QFile file(previousLog);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(crashedPid);
    };
    for (int run = 0; run < 2; ++run) {
        session.start();
        ASSERT_TRUE(session.waitFor([&] { return session.visibleWindow(kCrashTitle).has_value(); }))
            << "not offered at start " << run + 1;
        EXPECT_TRUE(previousLogIsTheCrashedRuns()) << "start " << run + 1;
        session.typeKeys({9});  // Escape: Later
        ASSERT_TRUE(session.waitFor([&] { return !session.visibleWindow(kCrashTitle).has_value(); }));
        QThread::msleep(300);
        endFromOutside();
    }
}

}  // namespace
