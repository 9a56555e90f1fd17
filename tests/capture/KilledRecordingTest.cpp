// Recordings killed with SIGKILL at random moments, in both video versions: a small program records through the
// controller on a private X server (tests/programs/RecordingUntilKilled.cpp) and is killed; the library then
// finds each package, repairs the ones it offers to repair, and every frame, cursor record and click written
// more than one second before the kill reads back. A kill before the first frame leaves a package the library
// removes.

#include "tests/common/PrivateXServer.h"
#include "SessionFakes.h"

#include "app/store/events/XREventStreamer.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "app/store/support/XRHostTime.h"
#include "app/store/video/XRFrameIndex.h"
#include "app/store/video/XRFrameStreamer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

using namespace sessiontest;

namespace {

constexpr int kKillsPerVersion = 4;
constexpr std::uint64_t kOneSecondNs = 1'000'000'000;

// What the recording program wrote into its journal before it was killed.
struct Journal {
    QString package;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> beats;  // host time, frames written by then
    std::vector<std::uint64_t> clicks;                           // host time just before each press was sent

    static Journal read(const QString& path)
    {
        Journal journal;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return journal;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() >= 2 && fields[0] == "started")
                journal.package = QFile::decodeName(line.mid(8));
            else if (fields.size() == 3 && fields[0] == "beat")
                journal.beats.emplace_back(fields[1].toULongLong(), fields[2].toULongLong());
            else if (fields.size() == 2 && fields[0] == "click")
                journal.clicks.push_back(fields[1].toULongLong());
        }
        return journal;
    }
    std::uint64_t frames() const { return beats.empty() ? 0 : beats.back().second; }
    // Frames the recorder had handed to the video file by `hostTime`.
    std::uint64_t framesWrittenBy(std::uint64_t hostTime) const
    {
        std::uint64_t frames = 0;
        for (const auto& [time, count] : beats)
            if (time <= hostTime)
                frames = count;
        return frames;
    }
    std::uint64_t clicksSentBy(std::uint64_t hostTime) const
    {
        return std::uint64_t(std::count_if(clicks.begin(), clicks.end(), [&](std::uint64_t t) { return t <= hostTime; }));
    }
};

struct Totals {
    int kills = 0;
    int recovered = 0;
    int offeredRepair = 0;
    int removedEmpty = 0;
    std::uint64_t framesBefore = 0, framesKept = 0;
    std::uint64_t cursorsBefore = 0, cursorsKept = 0;
    std::uint64_t clicksBefore = 0, clicksKept = 0;
};

class KilledRecording : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        if (!m_server.isRunning())
            GTEST_SKIP() << "Xvfb could not be started";
        application();
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QDir().mkpath(moviesFolder()));
        isolatedDefaults().setValue("moviesFolderPath", moviesFolder());
    }
    void TearDown() override
    {
        if (m_child > 0)
            killChild();
    }

    QString moviesFolder() const { return QDir(m_folder.path()).filePath("Movies"); }

    // Starts the recording program; true once it runs.
    bool spawn(const QString& journal, const QString& name)
    {
        const QByteArray program = TESSARO_RECORDING_UNTIL_KILLED;
        const QByteArray movies = QFile::encodeName(moviesFolder());
        const QByteArray version = QByteArray::number(GetParam());
        const QByteArray journalPath = QFile::encodeName(journal);
        const QByteArray recordingName = name.toUtf8();
        char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(movies.constData()),
                        const_cast<char*>(version.constData()), const_cast<char*>(journalPath.constData()),
                        const_cast<char*>(recordingName.constData()), nullptr};
        return posix_spawn(&m_child, program.constData(), nullptr, nullptr, argv, environ) == 0;
    }
    bool childIsRunning() { return m_child > 0 && ::waitpid(m_child, nullptr, WNOHANG) == 0; }
    std::uint64_t killChild()
    {
        const std::uint64_t when = XRCurrentHostTime();
        ::kill(m_child, SIGKILL);
        ::waitpid(m_child, nullptr, 0);
        m_child = -1;
        return when;
    }

    PrivateXServer m_server;
    QTemporaryDir m_folder;
    pid_t m_child = -1;
};

TEST_P(KilledRecording, KeepsEverythingWrittenASecondBeforeTheKill)
{
    const unsigned seed = std::random_device()();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> extraMs(0, 2500);

    struct Killed {
        Journal journal;
        std::uint64_t killedAt = 0;
    };
    std::vector<Killed> killed;
    for (int k = 0; k < kKillsPerVersion; ++k) {
        SCOPED_TRACE(k);
        const QString journalPath = QDir(m_folder.path()).filePath(QStringLiteral("journal-%1").arg(k));
        ASSERT_TRUE(spawn(journalPath, QStringLiteral("Killed %1").arg(k)));
        // The first kill comes before the first frame, as soon as the package has its info file; the others
        // 1.5 to 4 s into the recording.
        const bool early = k == 0;
        const auto ready = [&] {
            const Journal journal = Journal::read(journalPath);
            if (early)
                return !journal.package.isEmpty() && QFileInfo::exists(journal.package + "/Info.plist");
            return journal.frames() > 0;
        };
        ASSERT_TRUE(spinUntil([&] { return ready() || !childIsRunning(); }, 60000)) << "the recording did not start";
        ASSERT_TRUE(childIsRunning()) << "the recording program ended by itself";
        if (!early) {
            QElapsedTimer running;
            running.start();
            const int runMs = 1500 + extraMs(random);
            ASSERT_TRUE(spinUntil([&] { return running.elapsed() >= runMs || !childIsRunning(); }, runMs + 5000));
            ASSERT_TRUE(childIsRunning()) << "the recording program ended by itself";
        }
        const std::uint64_t killedAt = killChild();
        killed.push_back({Journal::read(journalPath), killedAt});
        ASSERT_FALSE(killed.back().journal.package.isEmpty());
    }

    // The library as the application has it at its next start.
    XRCapturedMovieManager::Timing timing;
    timing.repairDelay = std::chrono::milliseconds(0);
    XRCapturedMovieManager library(isolatedDefaults(), timing);
    std::vector<QString> sheets;
    std::vector<platform::Error> errors;
    XRCapturedMovieManager::Hooks hooks;
    hooks.beginSheet = [&](const QString& message, const QString&, const QStringList&, std::function<void(int)> answer) {
        sheets.push_back(message);
        answer(0);
    };
    hooks.presentError = [&](const platform::Error& error) { errors.push_back(error); };
    library.setHooks(hooks);
    library.reloadCapturedMovies();

    Totals totals;
    for (const Killed& k : killed) {
        const QString package = k.journal.package;
        SCOPED_TRACE(package.toStdString());
        ++totals.kills;
        const std::uint64_t before = k.killedAt - kOneSecondNs;
        const std::uint64_t framesBefore = k.journal.framesWrittenBy(before);
        const std::uint64_t clicksBefore = k.journal.clicksSentBy(before);
        totals.framesBefore += framesBefore;
        totals.cursorsBefore += framesBefore;
        totals.clicksBefore += clicksBefore;

        if (!QFileInfo::exists(package)) {
            // Only a package without a frame goes.
            EXPECT_EQ(framesBefore, 0u);
            EXPECT_FALSE(library.capturedMovieAtPath(package));
            ++totals.removedEmpty;
            continue;
        }
        if (library.pathsOfMoviesNeedingReindexing().contains(package)) {
            ++totals.offeredRepair;
            const std::size_t sheetsBefore = sheets.size(), errorsBefore = errors.size();
            library.repairMovieAtPath(package);
            ASSERT_TRUE(spinUntil([&] { return sheets.size() > sheetsBefore || errors.size() > errorsBefore; }, 60000));
            ASSERT_EQ(errors.size(), errorsBefore) << errors.back().description().toStdString();
            EXPECT_EQ(sheets.back(), QStringLiteral("Repairing the recording succeeded!"));
        }
        const std::shared_ptr<XRCapturedMovie> movie = library.capturedMovieAtPath(package);
        ASSERT_TRUE(movie) << "neither listed nor offered for repair";
        EXPECT_FALSE(library.pathsOfMoviesNeedingReindexing().contains(package));
        ++totals.recovered;

        // Every indexed frame reads back with its cursor record.
        platform::Error error;
        std::unique_ptr<XRFrameStreamer> video =
            XRFrameStreamer::streamerWithFilePathForReading(movie->videoDataPath(), false, &error);
        ASSERT_TRUE(video) << error.description().toStdString();
        const std::uint64_t frames = video->frameIndex()->numberOfFrames();
        EXPECT_EQ(video->numberOfFrames(), frames);
        std::uint64_t whole = 0, cursors = 0;
        for (std::uint64_t i = 0; i < frames; ++i) {
            video->gotoFrameIndex(std::uint32_t(i));
            const std::shared_ptr<XRRawVideoFrame> frame = video->readFrameInfoOnly();
            if (!frame)
                break;
            ++whole;
            if (frame->cursor())
                ++cursors;
        }
        EXPECT_EQ(whole, frames);
        EXPECT_GE(frames, framesBefore);
        EXPECT_GE(cursors, framesBefore);
        totals.framesKept += std::min(whole, framesBefore);
        totals.cursorsKept += std::min(cursors, framesBefore);

        // Every click sent a second before the kill was recorded as a press.
        std::unique_ptr<XREventStreamer> events =
            XREventStreamer::createForReading(movie->eventsPath(), movie->eventsIndexPath(), &error);
        ASSERT_TRUE(events) << error.description().toStdString();
        std::uint64_t presses = 0;
        while (const std::optional<XREvent> event = events->readEvent())
            presses += event->type == 1 ? 1 : 0;
        EXPECT_GE(presses, clicksBefore);
        totals.clicksKept += std::min(presses, clicksBefore);
    }
    EXPECT_EQ(totals.recovered + totals.removedEmpty, totals.kills);
    std::printf("Killed recordings, video version %d: %d kills; %d packages recovered (%d offered for repair and "
                "repaired), %d removed as empty; recorded more than 1 s before the kill and kept: frames %llu of "
                "%llu, cursor records %llu of %llu, clicks %llu of %llu\n",
                GetParam(), totals.kills, totals.recovered, totals.offeredRepair, totals.removedEmpty,
                (unsigned long long)totals.framesKept, (unsigned long long)totals.framesBefore,
                (unsigned long long)totals.cursorsKept, (unsigned long long)totals.cursorsBefore,
                (unsigned long long)totals.clicksKept, (unsigned long long)totals.clicksBefore);
}

INSTANTIATE_TEST_SUITE_P(VideoVersions, KilledRecording, testing::Values(3, 4),
                         [](const testing::TestParamInfo<int>& info) { return "Version" + std::to_string(info.param); });

}  // namespace
