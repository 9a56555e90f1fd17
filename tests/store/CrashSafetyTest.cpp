// What a recording leaves when its process dies at any moment, and what the library and the repair make of it.
// A process that is killed loses its stdio buffers but not what it handed to the kernel, so reading the files
// from the test while their writer still holds its buffers shows exactly what a kill would leave.

#include "LibraryTestSupport.h"
#include "tests/common/RecordingPackageFixture.h"

#include "app/pixels/XRColorSpaces.h"
#include "app/store/codec/XRTJCompressor.h"
#include "app/store/events/XREventStreamer.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/video/PLFrameReader.h"
#include "app/store/video/XRFrameIndex.h"
#include "app/store/video/XRFrameStreamer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

using namespace librarytest;

namespace {

constexpr int kWidth = storetest::RecordingPackage::kWidth;
constexpr int kHeight = storetest::RecordingPackage::kHeight;

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

std::uint32_t u32At(const QByteArray& bytes, qsizetype offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.constData() + offset, 4);
    return value;
}

// A video writer left open, as a recording in progress has it.
class OpenRecording
{
public:
    explicit OpenRecording(const QString& folder) : m_folder(folder)
    {
        platform::Error error;
        m_compressor = XRTJCompressor::create({}, kWidth, kHeight, 10.0, 1, &error);
        m_streamer = XRFrameStreamer::streamerWithFilePath(videoPath(), {kWidth, kHeight}, XRVideoCodecPLJ1, false, &error);
        EXPECT_TRUE(m_compressor && m_streamer) << qPrintable(error.description());
        m_buffer = platform::PixelBuffer::create(kWidth, kHeight, platform::PixelFormat::BGRA32);
    }
    QString videoPath() const { return QDir(m_folder).filePath(QStringLiteral("Video")); }
    XRFrameStreamer& streamer() { return *m_streamer; }

    // Frames every 0.1 s; the first is a key frame, the others change a stripe.
    void writeFrames(int count)
    {
        for (int i = 0; i < count; ++i, ++m_written) {
            std::memset(m_buffer->baseAddress(), 0x20 + 8 * m_written, m_buffer->bytesPerRow() * kHeight);
            XRRawVideoFrame frame(m_buffer);
            frame.setTimestamp(m_written / 10.0);
            frame.setFlags(m_written == 0 ? XRFrameFlagKeyFrame : 0);
            frame.setGlobalCaptureRect(QRectF(0, 0, kWidth, kHeight));
            frame.setUsesDirtyRects(true);
            const std::vector<QRectF> rects{m_written == 0 ? QRectF(0, 0, kWidth, kHeight) : QRectF(0, 4, kWidth, 4)};
            frame.setNumberOfDirtyRects(rects.size());
            frame.setDirtyRectsWithinFrame(rects);
            frame.setDirtyRectsWithinBuffer(rects);
            XRCursor cursor;
            frame.setCursor(cursor);
            const XRCompressedFrameRef compressed = m_compressor->compressFrame(frame, true);
            ASSERT_TRUE(compressed);
            platform::Error error;
            ASSERT_TRUE(m_streamer->writeCompressedFrame(*compressed, &error)) << qPrintable(error.description());
        }
    }
    // The end of a recording that stopped normally: the header counts its frames.
    void finish(bool finishHeader)
    {
        if (finishHeader) {
            m_streamer->setDuration((m_written - 1) / 10.0);
            m_streamer->setTotalNumberOfFrames(std::uint32_t(m_written));
        }
        platform::Error error;
        ASSERT_TRUE(m_streamer->finish(&error)) << qPrintable(error.description());
        m_streamer.reset();
    }
    int written() const { return m_written; }

private:
    QString m_folder;
    std::unique_ptr<XRTJCompressor> m_compressor;
    std::unique_ptr<XRFrameStreamer> m_streamer;
    platform::PixelBufferRef m_buffer;
    int m_written = 0;
};

// Copies what is on the disk now, as a kill would leave it.
void copyAsKilled(const QString& from, const QString& to, const QStringList& names)
{
    QDir().mkpath(to);
    for (const QString& name : names)
        writeBytes(QDir(to).filePath(name), bytesOf(QDir(from).filePath(name)));
}

const QStringList kVideoFiles{QStringLiteral("Video"), QStringLiteral("Video.index"), QStringLiteral("Cursor"),
                              QStringLiteral("CursorImages")};

TEST(WrittenDataReachesTheKernel, VideoCursorsAndIndexWithinASecondWithoutAFinish)
{
    QTemporaryDir dir;
    OpenRecording recording(dir.path());
    recording.writeFrames(6);
    const QString index = dir.filePath(QStringLiteral("Video.index"));
    ASSERT_TRUE(spinUntil([&] { return QFileInfo(index).size() == 6 * 32; }, 5000))
        << "the index held " << QFileInfo(index).size() << " bytes";

    const QString killed = dir.filePath(QStringLiteral("killed"));
    copyAsKilled(dir.path(), killed, kVideoFiles);
    platform::Error error;
    auto reader = XRFrameStreamer::streamerWithFilePathForReading(QDir(killed).filePath("Video"), false, &error);
    ASSERT_TRUE(reader) << qPrintable(error.description());
    EXPECT_EQ(reader->numberOfFrames(), 6u);
    for (std::uint32_t i = 0; i < 6; ++i) {
        reader->gotoFrameIndex(i);
        const auto frame = reader->readFrameInfoOnly();
        ASSERT_TRUE(frame) << i;
        EXPECT_TRUE(frame->cursor()) << i;
    }
    recording.finish(true);
}

TEST(WrittenDataReachesTheKernel, EventsWithinASecondWithoutAFinish)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("Events")), index = dir.filePath(QStringLiteral("Events.index"));
    platform::Error error;
    auto writer = XREventStreamer::createForWriting(data, index, true, true, &error);
    ASSERT_TRUE(writer) << qPrintable(error.description());
    // The headers are there at once.
    EXPECT_EQ(QFileInfo(data).size(), 32);
    EXPECT_EQ(QFileInfo(index).size(), 32);
    XREvent click;
    click.type = 1;
    click.timestamp = 0.5;
    click.buttonNumber = 1;
    click.absoluteLocation = QPointF(10, 20);
    XREvent key;
    key.type = 10;
    key.timestamp = 0.7;
    key.keyCode = 0;
    key.characters = QStringLiteral("a");
    writer->writeEvent(click);
    writer->writeEvent(key);
    ASSERT_TRUE(spinUntil([&] { return QFileInfo(index).size() == 32 + 2 * 20; }, 5000));

    const QString killed = dir.filePath(QStringLiteral("killed"));
    copyAsKilled(dir.path(), killed, {QStringLiteral("Events"), QStringLiteral("Events.index")});
    auto reader = XREventStreamer::createForReading(QDir(killed).filePath("Events"), QDir(killed).filePath("Events.index"),
                                                    &error);
    ASSERT_TRUE(reader) << qPrintable(error.description());
    EXPECT_EQ(reader->numberOfRecords(), 2u);
    const auto first = reader->readEvent();
    const auto second = reader->readEvent();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->absoluteLocation, QPointF(10, 20));
    EXPECT_EQ(second->characters, QStringLiteral("a"));
    ASSERT_TRUE(writer->finish(&error));
}

// Every cut of `Events` or `Events.index` keeps the whole records before it readable, and nothing after it.
TEST(CutEventFiles, KeepEveryWholeRecordBeforeTheCut)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("Events")), index = dir.filePath(QStringLiteral("Events.index"));
    platform::Error error;
    auto writer = XREventStreamer::createForWriting(data, index, true, true, &error);
    ASSERT_TRUE(writer);
    std::vector<qint64> recordEnds;
    for (int i = 0; i < 6; ++i) {
        XREvent event;
        event.type = i % 2 ? 10 : 1;
        event.timestamp = 0.1 * (i + 1);
        event.characters = QStringLiteral("x");
        writer->writeEvent(event);
        // A mouse record is 26 bytes; a key record 19, its characters "x" 6 and the absent ones 5.
        recordEnds.push_back((recordEnds.empty() ? 32 : recordEnds.back()) + (i % 2 ? 19 + 6 + 5 : 26));
    }
    ASSERT_TRUE(writer->finish(&error));
    const QByteArray dataBytes = bytesOf(data), indexBytes = bytesOf(index);
    ASSERT_EQ(dataBytes.size(), recordEnds.back());

    const QString cutData = dir.filePath(QStringLiteral("cut")), cutIndex = dir.filePath(QStringLiteral("cut.index"));
    for (qsizetype cut = 32; cut <= dataBytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        writeBytes(cutData, dataBytes.left(cut));
        writeBytes(cutIndex, indexBytes);
        auto reader = XREventStreamer::createForReading(cutData, cutIndex, &error);
        ASSERT_TRUE(reader);
        const std::uint64_t whole = std::uint64_t(std::count_if(recordEnds.begin(), recordEnds.end(),
                                                                [&](qint64 end) { return end <= cut; }));
        std::uint64_t read = 0;
        while (reader->readEvent())
            ++read;
        EXPECT_EQ(read, whole);
        // Entries past the data are left out; an entry for a cut record may stay, and reads as nothing.
        EXPECT_LE(reader->numberOfRecords(), whole + 1);
        EXPECT_GE(reader->numberOfRecords(), whole);
    }
    for (qsizetype cut = 32; cut <= indexBytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        writeBytes(cutData, dataBytes);
        writeBytes(cutIndex, indexBytes.left(cut));
        auto reader = XREventStreamer::createForReading(cutData, cutIndex, &error);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->numberOfRecords(), std::uint64_t((cut - 32) / 20));
        std::uint64_t read = 0;
        while (reader->readEvent())
            ++read;
        EXPECT_EQ(read, 6u);
    }
}

// A killed recording's files cut anywhere: the recording either opens with every frame its video holds whole, or
// asks for repair, and the repair brings back every whole record.
struct CutCase {
    const char* name;
    const char* file;
    bool headerFinished;
};

class CutVideoFiles : public testing::TestWithParam<CutCase> {};

TEST_P(CutVideoFiles, NeverHideAWholeFrame)
{
    const CutCase& c = GetParam();
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("original"));
    QDir().mkpath(original);
    std::vector<qint64> recordEnds;
    {
        OpenRecording recording(original);
        for (int i = 0; i < 5; ++i) {
            recording.writeFrames(1);
            recordEnds.push_back(qint64(recording.streamer().movieDataSize()));
        }
        recording.finish(c.headerFinished);
    }
    const QByteArray video = bytesOf(QDir(original).filePath("Video"));
    const QByteArray cut = bytesOf(QDir(original).filePath(c.file));
    const QString copy = dir.filePath(QStringLiteral("copy"));
    const QString copyVideo = QDir(copy).filePath("Video");
    // Cuts at and beside every record or entry boundary, and inside each record.
    const bool cuttingVideo = QString::fromLatin1(c.file) == u"Video";
    std::vector<qsizetype> lengths;
    std::vector<qint64> boundaries{cuttingVideo ? XRFrameStreamer::kHeaderSize : 0};
    for (std::size_t i = 0; i < recordEnds.size(); ++i)
        boundaries.push_back(cuttingVideo ? recordEnds[i] : qint64(32 * (i + 1)));
    for (std::size_t i = 0; i < boundaries.size(); ++i) {
        for (qint64 delta : {-1, 0, 1})
            if (boundaries[i] + delta >= boundaries[0] && boundaries[i] + delta <= cut.size())
                lengths.push_back(qsizetype(boundaries[i] + delta));
        if (i + 1 < boundaries.size())
            lengths.push_back(qsizetype((boundaries[i] + boundaries[i + 1]) / 2));
    }
    for (const qsizetype length : lengths) {
        SCOPED_TRACE(length);
        copyAsKilled(original, copy, kVideoFiles);
        writeBytes(QDir(copy).filePath(c.file), cut.left(length));
        const qint64 videoLength = QString::fromLatin1(c.file) == u"Video" ? length : video.size();
        const std::uint64_t whole = std::uint64_t(std::count_if(recordEnds.begin(), recordEnds.end(),
                                                                [&](qint64 end) { return end <= videoLength; }));
        platform::Error error;
        auto reader = XRFrameStreamer::streamerWithFilePathForReading(copyVideo, false, &error);
        if (reader) {
            EXPECT_EQ(reader->frameIndex()->numberOfFrames(), whole);
            EXPECT_EQ(reader->numberOfFrames(), whole);
            continue;
        }
        EXPECT_EQ(error.code(), XRFrameIndex::kErrorInconsistent) << qPrintable(error.description());
        auto repair = XRFrameStreamer::streamerWithFilePathForReading(copyVideo, true, &error);
        ASSERT_TRUE(repair) << qPrintable(error.description());
        const bool rebuilt = repair->reindex(&error);
        EXPECT_EQ(rebuilt, whole > 0) << qPrintable(error.description());
        if (!rebuilt)
            continue;
        repair.reset();
        reader = XRFrameStreamer::streamerWithFilePathForReading(copyVideo, false, &error);
        ASSERT_TRUE(reader) << qPrintable(error.description());
        EXPECT_EQ(reader->numberOfFrames(), whole);
        EXPECT_EQ(reader->frameIndex()->numberOfFrames(), whole);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CutVideoFiles,
                         testing::Values(CutCase{"VideoOfAKilledRecording", "Video", false},
                                         CutCase{"VideoOfAFinishedRecording", "Video", true},
                                         CutCase{"IndexOfAKilledRecording", "Video.index", false},
                                         CutCase{"IndexOfAFinishedRecording", "Video.index", true}),
                         [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST(FrameReaderOfAKilledRecording, StopsAtZeroBytesPastTheLastRecord)
{
    QTemporaryDir dir;
    {
        OpenRecording recording(dir.path());
        recording.writeFrames(4);
        recording.finish(true);
    }
    // A file system may leave the file longer than what reached it, filled with zeros.
    QFile video(dir.filePath("Video"));
    ASSERT_TRUE(video.open(QIODevice::Append));
    video.write(QByteArray(300, '\0'));
    video.close();
    platform::Error error;
    auto reader = PLFrameReader::readerWithFilePath(dir.filePath("Video"), ICCProfileForRec709WithGamma1_96(), &error);
    ASSERT_TRUE(reader) << qPrintable(error.description());
    reader->gotoFrameIndex(0);
    int frames = 0;
    while (const auto frame = reader->readFrame()) {
        EXPECT_TRUE(frames == 0 || frame->timestamp() > 0.001) << frames;
        ++frames;
        ASSERT_LT(frames, 20);
    }
    EXPECT_EQ(frames, 4);
}

// Package files that are not what they claim (a link to a device, a FIFO, a folder) are refused at once: the
// recording does not open, and nothing reads without end or blocks.
struct BoundCase {
    const char* name;
    const char* file;
    enum Kind { LinkToZero, Fifo, Folder } kind;
};

class PackageFilesAreBounded : public testing::TestWithParam<BoundCase> {};

TEST_P(PackageFilesAreBounded, AnythingButARegularFileIsRefused)
{
    const BoundCase& c = GetParam();
    storetest::RecordingPackage package;
    package.writeMinimal();
    package.writeEvents();
    const QString path = package.file(QString::fromLatin1(c.file));
    QFile::remove(path);
    switch (c.kind) {
    case BoundCase::LinkToZero:
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
        break;
    case BoundCase::Fifo:
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case BoundCase::Folder:
        ASSERT_TRUE(QDir().mkdir(path));
        break;
    }
    platform::Error error;
    const auto movie = XRCapturedMovie::initWithMovieFolderPath(package.path(), &error);
    if (QString::fromLatin1(c.file).startsWith(u"Events")) {
        // The recording opens; its events do not.
        ASSERT_TRUE(movie) << qPrintable(error.description());
        EXPECT_FALSE(XREventStreamer::createForReading(movie->eventsPath(), movie->eventsIndexPath(), &error));
    } else {
        EXPECT_FALSE(movie);
    }
    EXPECT_TRUE(XRCapturedMovieManager::identifierOfMovieAtPath(package.path()).isEmpty() ||
                QString::fromLatin1(c.file) != u"Info.plist");
}

INSTANTIATE_TEST_SUITE_P(
    Files, PackageFilesAreBounded,
    testing::Values(BoundCase{"InfoLinkedToDevZero", "Info.plist", BoundCase::LinkToZero},
                    BoundCase{"InfoIsAFifo", "Info.plist", BoundCase::Fifo},
                    BoundCase{"VideoLinkedToDevZero", "Video", BoundCase::LinkToZero},
                    BoundCase{"VideoIsAFifo", "Video", BoundCase::Fifo},
                    BoundCase{"IndexLinkedToDevZero", "Video.index", BoundCase::LinkToZero},
                    BoundCase{"IndexIsAFolder", "Video.index", BoundCase::Folder},
                    BoundCase{"EventsIsAFifo", "Events", BoundCase::Fifo},
                    BoundCase{"EventsIndexLinkedToDevZero", "Events.index", BoundCase::LinkToZero}),
    [](const testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

// ---- the library

using LibraryOfKilledRecordings = LibraryTest;

TEST_F(LibraryOfKilledRecordings, RemovesAnEndedRecordingWithoutFramesAndKeepsOneInProgress)
{
    storetest::RecordingPackage empty(QStringLiteral("Empty.plmovie"));
    empty.writeInfo(packageInfo(newUuid(), day(1)));
    empty.writeEvents();
    const QString ended = moviePath(QStringLiteral("Empty"));
    ASSERT_TRUE(QDir().rename(empty.path(), ended));
    {
        OpenRecording killedBeforeItsFirstFrame(ended);
        killedBeforeItsFirstFrame.finish(false);
    }
    // Being recorded: the writer holds its file, with no frame yet.
    storetest::RecordingPackage running(QStringLiteral("Running.plmovie"));
    running.writeInfo(packageInfo(newUuid(), day(2)));
    const QString inProgress = moviePath(QStringLiteral("Running"));
    ASSERT_TRUE(QDir().rename(running.path(), inProgress));
    auto recording = std::make_unique<OpenRecording>(inProgress);
    const QString intact = writePackage(m_movies, QStringLiteral("Intact"), newUuid(), day(3));

    library();
    EXPECT_FALSE(QFileInfo::exists(ended));
    EXPECT_TRUE(QFileInfo::exists(inProgress));
    ASSERT_EQ(library().capturedMovies().size(), 1u);
    EXPECT_EQ(library().capturedMovies()[0]->movieFolderPath(), intact);
    EXPECT_TRUE(library().pathsOfMoviesNeedingReindexing().isEmpty());

    // With frames, once it has ended, it is listed.
    recording->writeFrames(3);
    library().reloadCapturedMovies();
    EXPECT_FALSE(library().capturedMovieAtPath(inProgress));
    recording->finish(true);
    recording.reset();
    library().reloadCapturedMovies();
    EXPECT_TRUE(library().capturedMovieAtPath(inProgress));
}

struct HiddenFramesCase {
    const char* name;
    std::function<void(const QString& package)> damage;
};

class LibraryFindsHiddenFrames : public LibraryTest, public testing::WithParamInterface<HiddenFramesCase> {};

TEST_P(LibraryFindsHiddenFrames, OffersTheRepairThatBringsThemBack)
{
    const QString path = writePackage(m_movies, QStringLiteral("Hidden"), newUuid(), day(1));
    const QString index = QDir(path).filePath(QStringLiteral("Video.index"));
    GetParam().damage(path);
    ASSERT_EQ(library().pathsOfMoviesNeedingReindexing(), QStringList{path});

    m_answers = {0, 0};
    library().repairMovieAtPath(path);
    ASSERT_TRUE(spinUntil([&] { return !m_finished.empty() || !m_presented.empty(); }));
    ASSERT_TRUE(m_presented.empty()) << qPrintable(m_presented[0].description());
    const auto movie = library().capturedMovieAtPath(path);
    ASSERT_TRUE(movie);
    EXPECT_EQ(QFileInfo(index).size(), storetest::RecordingPackage::kFrames * 32);
    const QByteArray video = bytesOf(QDir(path).filePath("Video"));
    EXPECT_EQ(u32At(video, 20), std::uint32_t(storetest::RecordingPackage::kFrames));
}

INSTANTIATE_TEST_SUITE_P(
    Damage, LibraryFindsHiddenFrames,
    testing::Values(
        // An index that reached the disk in pieces: its last entry is whole, later records have none.
        HiddenFramesCase{"IndexLostItsLastEntries",
                         [](const QString& p) { cutFile(QDir(p).filePath(QStringLiteral("Video.index")), 2 * 32); }},
        HiddenFramesCase{"HeaderCountDisagrees",
                         [](const QString& p) {
                             QFile video(QDir(p).filePath(QStringLiteral("Video")));
                             ASSERT_TRUE(video.open(QIODevice::ReadWrite));
                             video.seek(20);
                             const std::uint32_t count = 99;
                             video.write(reinterpret_cast<const char*>(&count), 4);
                         }}),
    [](const testing::TestParamInfo<HiddenFramesCase>& info) { return std::string(info.param.name); });

// ---- the repair

using RepairThatTellsTheTruth = LibraryTest;

TEST_F(RepairThatTellsTheTruth, AFileWithoutAWholeRecordFailsAndStaysAsItWas)
{
    library();
    const QString path = writePackage(m_movies, QStringLiteral("Cut"), newUuid(), day(1));
    const QString videoPath = QDir(path).filePath(QStringLiteral("Video"));
    cutFile(videoPath, QFileInfo(videoPath).size() - XRFrameStreamer::kHeaderSize - 10);
    const QByteArray video = bytesOf(videoPath), index = bytesOf(QDir(path).filePath(QStringLiteral("Video.index")));

    m_answers = {0};
    library().repairMovieAtPath(path);
    ASSERT_TRUE(spinUntil([&] { return !m_presented.empty() || !m_sheets.empty(); }));
    EXPECT_TRUE(m_sheets.empty());
    ASSERT_EQ(m_presented.size(), 1u);
    EXPECT_EQ(m_presented[0].code(), XRFrameIndex::kErrorReindexingFailed);
    EXPECT_EQ(m_presented[0].localizedFailureReason(),
              QStringLiteral("The video file holds no whole frame, so there is nothing to rebuild the recording from."));
    EXPECT_EQ(bytesOf(videoPath), video);
    EXPECT_EQ(bytesOf(QDir(path).filePath(QStringLiteral("Video.index"))), index);
    EXPECT_FALSE(QFileInfo::exists(QDir(path).filePath(QStringLiteral("Video.index-new"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(path).filePath(QStringLiteral("Video.index-old"))));
}

TEST_F(RepairThatTellsTheTruth, ACutFileReportsTheFramesAndTimeThatRemain)
{
    const QString path = writePackage(m_movies, QStringLiteral("Cut"), newUuid(), day(1));
    const QString videoPath = QDir(path).filePath(QStringLiteral("Video"));
    cutFile(videoPath, 3);
    m_answers = {0};
    library().repairMovieAtPath(path);
    ASSERT_TRUE(spinUntil([&] { return !m_finished.empty() || !m_presented.empty(); }));
    ASSERT_TRUE(m_presented.empty());
    const auto movie = library().capturedMovieAtPath(path);
    ASSERT_TRUE(movie);
    platform::Error error;
    auto reader = XRFrameStreamer::streamerWithFilePathForReading(videoPath, false, &error);
    ASSERT_TRUE(reader) << qPrintable(error.description());
    constexpr int kLeft = storetest::RecordingPackage::kFrames - 1;
    EXPECT_EQ(reader->numberOfFrames(), std::uint32_t(kLeft));
    EXPECT_DOUBLE_EQ(reader->duration(), (kLeft - 1) / storetest::RecordingPackage::kFrameRate);
}

TEST_F(RepairThatTellsTheTruth, WithoutCursorImagesTheCursorPositionsStay)
{
    const QString path = writePackage(m_movies, QStringLiteral("NoImages"), newUuid(), day(1));
    const QString indexPath = QDir(path).filePath(QStringLiteral("Video.index"));
    const QByteArray before = bytesOf(indexPath);
    QFile::remove(QDir(path).filePath(QStringLiteral("CursorImages")));
    platform::Error error;
    auto streamer = XRFrameStreamer::streamerWithFilePathForReading(QDir(path).filePath("Video"), true, &error);
    ASSERT_TRUE(streamer) << qPrintable(error.description());
    ASSERT_TRUE(streamer->reindex(&error)) << qPrintable(error.description());
    const QByteArray after = bytesOf(indexPath);
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype entry = 0; entry < after.size(); entry += 32)
        EXPECT_EQ(after.mid(entry + 24, 8), before.mid(entry + 24, 8)) << "entry " << entry / 32;
    // And with no cursor file at all, the old index's positions are kept.
    QFile::remove(QDir(path).filePath(QStringLiteral("Cursor")));
    streamer = XRFrameStreamer::streamerWithFilePathForReading(QDir(path).filePath("Video"), true, &error);
    ASSERT_TRUE(streamer);
    ASSERT_TRUE(streamer->reindex(&error)) << qPrintable(error.description());
    const QByteArray again = bytesOf(indexPath);
    for (qsizetype entry = 0; entry < again.size(); entry += 32)
        EXPECT_EQ(again.mid(entry + 24, 8), before.mid(entry + 24, 8)) << "entry " << entry / 32;
}

}  // namespace
