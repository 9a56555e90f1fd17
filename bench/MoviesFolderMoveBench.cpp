// Moving a movies folder from a tmpfs to the disk, as the Recording preferences do (one file operation over every
// package), beside `cp -a` then `rm -r` of the same tree in the same run. Targets: at most 1.2 times their time,
// at most 10 progress reports a second, and a cancel answered within 0.5 s.
//
// bench_MoviesFolderMoveBench [total MiB, default 2048]

#include "foundation/MVFileOperation.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

constexpr int kPackages = 8;

// Packages of a few large files, as recordings are: the video, its index, the events.
QStringList writePackages(const QString& folder, qint64 totalMiB)
{
    QStringList packages;
    const QByteArray chunk(1 << 20, 'v');
    const qint64 perPackage = totalMiB / kPackages;
    for (int i = 0; i < kPackages; ++i) {
        const QString package = QDir(folder).filePath(QStringLiteral("Recording %1.plmovie").arg(i));
        QDir().mkpath(package);
        QFile video(QDir(package).filePath(QStringLiteral("Video")));
        video.open(QIODevice::WriteOnly);
        for (qint64 m = 0; m < perPackage; ++m)
            video.write(chunk);
        QFile index(QDir(package).filePath(QStringLiteral("Video.index")));
        index.open(QIODevice::WriteOnly);
        index.write(QByteArray(64 * 1024, 'i'));
        packages << package;
    }
    return packages;
}

class Counter : public MVFileOperationDelegate
{
public:
    void fileOperationStatusChanged(MVFileOperation&) override { ++reports; }
    void fileOperationDidFinish(MVFileOperation&, qint32 error) override
    {
        status = error;
        finished = true;
    }
    int reports = 0;
    qint32 status = 0;
    bool finished = false;
};

double runOperation(const QStringList& from, const QString& to, int* reports, qint32* status)
{
    QStringList destinations;
    for (const QString& source : from)
        destinations << QDir(to).filePath(QFileInfo(source).fileName());
    MVFileOperation operation;
    auto counter = std::make_shared<Counter>();
    operation.setDelegate(counter);
    QElapsedTimer clock;
    clock.start();
    platform::Error error;
    if (!operation.beginMoveItemsAtPaths(from, destinations, foundation::kFSFileOperationOverwrite, &error))
        return -1;
    while (!counter->finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    *reports = counter->reports;
    *status = counter->status;
    return clock.elapsed() / 1000.0;
}

double cancelLatency(const QStringList& from, const QString& to)
{
    QStringList destinations;
    for (const QString& source : from)
        destinations << QDir(to).filePath(QFileInfo(source).fileName());
    auto operation = std::make_unique<MVFileOperation>();
    auto counter = std::make_shared<Counter>();
    operation->setDelegate(counter);
    platform::Error error;
    operation->beginMoveItemsAtPaths(from, destinations, foundation::kFSFileOperationOverwrite, &error);
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 600)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QElapsedTimer clock;
    clock.start();
    operation->cancel();
    operation.reset();  // returns once the work has stopped
    return clock.elapsed() / 1000.0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const qint64 totalMiB = argc > 1 ? QByteArray(argv[1]).toLongLong() : 2048;
    QTemporaryDir tmpfs(QStringLiteral("/dev/shm/tessaro-bench-XXXXXX"));
    QTemporaryDir disk(QDir::current().filePath(QStringLiteral("tessaro-bench-XXXXXX")));
    if (!tmpfs.isValid() || !disk.isValid()) {
        std::fprintf(stderr, "no scratch folders\n");
        return 1;
    }

    // cp -a, then rm -r: the public tools doing the same move.
    const QString source = QDir(tmpfs.path()).filePath(QStringLiteral("Movies"));
    QDir().mkpath(source);
    writePackages(source, totalMiB);
    QElapsedTimer clock;
    clock.start();
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), source, QDir(disk.path()).filePath(QStringLiteral("cp"))});
    QProcess::execute(QStringLiteral("sync"), {});
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-r"), source});
    const double toolSeconds = clock.elapsed() / 1000.0;
    QDir(QDir(disk.path()).filePath(QStringLiteral("cp"))).removeRecursively();

    QDir().mkpath(source);
    const QStringList packages = writePackages(source, totalMiB);
    int reports = 0;
    qint32 status = 0;
    const QString target = QDir(disk.path()).filePath(QStringLiteral("Movies"));
    const double oursSeconds = runOperation(packages, target, &reports, &status);
    QDir(target).removeRecursively();

    QDir().mkpath(source);
    const QStringList again = writePackages(source, totalMiB);
    const double cancelSeconds = cancelLatency(again, target);

    std::printf("movies folder move, %lld MiB in %d packages, tmpfs to disk\n", static_cast<long long>(totalMiB), kPackages);
    std::printf("  cp -a + sync + rm -r   %8.2f s\n", toolSeconds);
    std::printf("  MVFileOperation move   %8.2f s   ratio %.2f (target <= 1.20), status %d\n", oursSeconds,
                oursSeconds / toolSeconds, status);
    std::printf("  progress reports       %8.1f per second (target <= 10)\n", reports / oursSeconds);
    std::printf("  cancel answered in     %8.3f s (target <= 0.5)\n", cancelSeconds);
    return 0;
}
