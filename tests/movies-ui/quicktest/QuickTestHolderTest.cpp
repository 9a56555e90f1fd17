// The quick test's holder and its private folders, without a window: what must never leak or be removed.

#include "app/movies-ui/quicktest/XRQuickTestExportMiddleMan.h"
#include "app/movies-ui/quicktest/XRQuickTestViewController.h"
#include "tests/common/EventLoop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(QuickTestHolder, OneNeverUsedLetsGoOfItselfAndAUsedOneLivesUntilItsLastUnuse)
{
    testsupport::anyApplication();
    const std::weak_ptr<XRQuickTestExportMiddleMan> refused = XRQuickTestExportMiddleMan::create();
    ASSERT_FALSE(refused.expired());
    refused.lock()->abandon();
    EXPECT_TRUE(refused.expired());

    const std::weak_ptr<XRQuickTestExportMiddleMan> used = XRQuickTestExportMiddleMan::create();
    used.lock()->use();
    used.lock()->use();
    used.lock()->abandon();
    EXPECT_FALSE(used.expired()) << "a used holder is not abandoned";
    used.lock()->unuse();
    EXPECT_FALSE(used.expired());
    used.lock()->unuse();
    EXPECT_TRUE(used.expired());
}

TEST(QuickTestFolders, OnlyFoldersOfEndedRunsOfOurOwnAreRemoved)
{
    // A process id that surely ended: a child that ran and was reaped.
    QProcess probe;
    probe.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
    ASSERT_TRUE(probe.waitForFinished());
    const qint64 endedPid = QString::fromLatin1(probe.readAllStandardOutput()).trimmed().toLongLong();
    ASSERT_GT(endedPid, 0);

    const QDir temporary(QDir::tempPath());
    const auto make = [&](const QString& name) {
        const QString path = temporary.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        QFile file(path + QStringLiteral("/Tessaro Quick Test.mp4"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    };
    const QString prefix = XRQuickTestViewController::kFolderPrefix;
    const QString left = make(prefix + QString::number(endedPid) + QStringLiteral("-abcdef"));
    const QString ours = make(prefix + QString::number(::getpid()) + QStringLiteral("-abcdef"));
    const QString living = make(prefix + QStringLiteral("1-abcdef"));
    // A link named like a folder of an ended run is never followed.
    const QString target = make(QStringLiteral("tessaro-link-target-") + QString::number(::getpid()));
    const QString link = temporary.filePath(prefix + QString::number(endedPid) + QStringLiteral("-link"));
    ASSERT_TRUE(QFile::link(target, link));

    XRQuickTestViewController::removeFoldersLeftByEndedRuns();
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_TRUE(QFileInfo::exists(ours));
    EXPECT_TRUE(QFileInfo::exists(living));
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/Tessaro Quick Test.mp4")));
    for (const QString& path : {ours, living, target})
        QDir(path).removeRecursively();
    QFile::remove(link);
}

}  // namespace
