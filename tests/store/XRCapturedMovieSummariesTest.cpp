#include "LibraryTestSupport.h"

#include "app/store/library/XRCapturedMovieSummaries.h"
#include "tests/common/ScopedFileSizeLimit.h"

#include <QDataStream>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

using namespace librarytest;

namespace {

XRCapturedMovieSummaries::Entry sampleEntry()
{
    XRCapturedMovieSummaries::Entry entry;
    entry.stamps.video = {true, 2049, 77, 123456, 1700000000123456789, 1700000000223456789};
    entry.stamps.videoIndex = {true, 2049, 78, 480, 1700000000323456789, 1700000000423456789};
    entry.facts = {4, 12.5, 375, {1920, 1080}, 0x61766331};
    return entry;
}

// `payload` behind a header that vouches for it, as the writer makes one.
QByteArray withHeader(const QByteArray& payload, std::uint32_t version = 1)
{
    QByteArray contents("TSLS", 4);
    const std::uint32_t crc =
        std::uint32_t(::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(payload.constData()), uInt(payload.size())));
    for (const std::uint32_t value : {version, std::uint32_t(payload.size()), crc})
        for (int i = 0; i < 4; ++i)
            contents.append(char((value >> (8 * i)) & 0xff));
    return contents + payload;
}

QByteArray payloadOf(quint32 count, const QString& path)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << count << path;
    return payload;
}

struct DamageCase {
    const char* name;
    std::function<QByteArray(QByteArray valid)> damage;
    bool trusted;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class SummariesFile : public testing::TestWithParam<DamageCase> {};

// A file that is not wholly what the writer made is never trusted in part: any entry of it could name the wrong
// length or skip the check of a frame index that has since been damaged.
TEST_P(SummariesFile, IsTrustedOnlyWhole)
{
    XRCapturedMovieSummaries::Entries entries;
    entries.insert(QStringLiteral("/movies/A.plmovie"), sampleEntry());
    entries.insert(QStringLiteral("/movies/B.plmovie"), sampleEntry());
    const QByteArray valid = XRCapturedMovieSummaries::encode(entries);
    const std::optional<XRCapturedMovieSummaries::Entries> decoded =
        XRCapturedMovieSummaries::decode(GetParam().damage(valid));
    ASSERT_EQ(decoded.has_value(), GetParam().trusted);
    if (decoded) {
        ASSERT_EQ(decoded->size(), 2);
        const XRCapturedMovieSummaries::Entry entry = decoded->value(QStringLiteral("/movies/B.plmovie"));
        EXPECT_EQ(entry.stamps, sampleEntry().stamps);
        EXPECT_EQ(entry.facts, sampleEntry().facts);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Damage, SummariesFile,
    testing::Values(
        DamageCase{"AsWritten", [](QByteArray v) { return v; }, true},
        DamageCase{"Empty", [](QByteArray) { return QByteArray(); }, false},
        DamageCase{"CutInTheHeader", [](QByteArray v) { return v.left(10); }, false},
        DamageCase{"CutInTheEntries", [](QByteArray v) { return v.left(v.size() - 9); }, false},
        DamageCase{"OneByteChanged",
                   [](QByteArray v) {
                       v[v.size() - 30] = char(v[v.size() - 30] ^ 0x10);
                       return v;
                   },
                   false},
        DamageCase{"BytesAppended", [](QByteArray v) { return v + QByteArray(8, '\0'); }, false},
        DamageCase{"AnotherMagic",
                   [](QByteArray v) {
                       v[0] = 'X';
                       return v;
                   },
                   false},
        DamageCase{"ALaterFormat", [](QByteArray v) { return withHeader(v.mid(16), 2); }, false},
        // Vouched for by its header, yet not what the writer makes.
        DamageCase{"MoreEntriesThanItHolds",
                   [](QByteArray v) {
                       QByteArray payload = v.mid(16);
                       payload[3] = char(3);  // the count, big-endian as QDataStream writes it
                       return withHeader(payload);
                   },
                   false},
        DamageCase{"MoreEntriesThanAnyLibrary",
                   [](QByteArray) { return withHeader(payloadOf(XRCapturedMovieSummaries::kMaxEntries + 1, "/x")); },
                   false},
        DamageCase{"AnEntryWithoutAPath",
                   [](QByteArray) {
                       XRCapturedMovieSummaries::Entries entries;
                       entries.insert(QString(), sampleEntry());
                       return XRCapturedMovieSummaries::encode(entries);
                   },
                   false}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST(SummariesBounds, HoldAtMostTheirBoundAndForgetPackagesThatLeft)
{
    XRCapturedMovieSummaries summaries{QString()};
    const XRCapturedMovieSummaries::Entry entry = sampleEntry();
    QSet<QString> all;
    for (int i = 0; i <= XRCapturedMovieSummaries::kMaxEntries; ++i) {
        const QString path = QStringLiteral("/movies/%1.plmovie").arg(i);
        summaries.remember(path, entry.stamps, entry.facts);
        all.insert(path);
    }
    std::optional<XRCapturedMovieSummaries::Entries> written = XRCapturedMovieSummaries::decode(summaries.takeChangedContents());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), XRCapturedMovieSummaries::kMaxEntries);
    // Nothing new: nothing to write.
    summaries.remember(QStringLiteral("/movies/0.plmovie"), entry.stamps, entry.facts);
    EXPECT_TRUE(summaries.takeChangedContents().isEmpty());

    summaries.keepOnly({QStringLiteral("/movies/7.plmovie")});
    written = XRCapturedMovieSummaries::decode(summaries.takeChangedContents());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->keys(), QStringList{QStringLiteral("/movies/7.plmovie")});
}

TEST(SummariesWriter, AFullDiskKeepsThePreviousFileWhole)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("cache/tessaro/library-summaries"));
    XRCapturedMovieSummaries::Entries entries;
    entries.insert(QStringLiteral("/movies/A.plmovie"), sampleEntry());
    const QByteArray before = XRCapturedMovieSummaries::encode(entries);
    ASSERT_TRUE(XRCapturedMovieSummaries::writeFile(path, before, nullptr));
    EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    for (int i = 0; i < 2000; ++i)
        entries.insert(QStringLiteral("/movies/%1.plmovie").arg(i), sampleEntry());
    platform::Error error;
    {
        testcommon::ScopedFileSizeLimit limit(4096);
        ASSERT_TRUE(limit.isSet());
        EXPECT_FALSE(XRCapturedMovieSummaries::writeFile(path, XRCapturedMovieSummaries::encode(entries), &error));
    }
    EXPECT_FALSE(error.isNull());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// The library with a cache folder of the test's own: test programs running side by side share one otherwise.
class LibrarySummaries : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        m_previousCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("cache"))));
        m_summariesPath = XRCapturedMovieSummaries::defaultFilePath();
    }
    void TearDown() override
    {
        LibraryTest::TearDown();
        qputenv("XDG_CACHE_HOME", m_previousCache);
    }

    // The file as the library last wrote it, once it names `package` (the writing runs behind the reload) and,
    // when asked, once its entry says `duration`: an older file may still name the package.
    XRCapturedMovieSummaries::Entries writtenWith(const QString& package, std::optional<double> duration = std::nullopt)
    {
        std::optional<XRCapturedMovieSummaries::Entries> entries;
        spinUntil([&] {
            QFile file(m_summariesPath);
            entries = file.open(QIODevice::ReadOnly) ? XRCapturedMovieSummaries::decode(file.readAll()) : std::nullopt;
            return entries && entries->contains(package)
                && (!duration || entries->value(package).facts.duration == *duration);
        });
        return entries.value_or(XRCapturedMovieSummaries::Entries());
    }

    // A new library on the same folder and cache file.
    XRCapturedMovieManager& reopened()
    {
        m_library.reset();
        return library();
    }

    QByteArray m_previousCache;
    QString m_summariesPath;
};

struct ChangeCase {
    const char* name;
    std::function<void(const QString& package)> change;
    bool needsRepair;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class LibrarySummaryChanges : public LibrarySummaries, public testing::WithParamInterface<ChangeCase> {};

// An unchanged recording is listed from what the summary says of it (here a length no file holds, to show it is
// the summary speaking); any change to its video files, even one that keeps their sizes, opens the video again,
// so a damaged index is found and offered for repair.
TEST_P(LibrarySummaryChanges, AreSeenAndTheVideoIsOpenedAgain)
{
    const QString package = QDir::cleanPath(writePackage(m_movies, QStringLiteral("One"), newUuid(), day(3)));
    const double trueDuration = library().capturedMovies().at(0)->duration();
    XRCapturedMovieSummaries::Entries entries = writtenWith(package);
    m_library.reset();
    entries[package].facts.duration = trueDuration + 99.5;
    ASSERT_TRUE(XRCapturedMovieSummaries::writeFile(m_summariesPath, XRCapturedMovieSummaries::encode(entries), nullptr));
    ASSERT_EQ(reopened().capturedMovies().size(), 1u);
    EXPECT_DOUBLE_EQ(library().capturedMovies().at(0)->duration(), trueDuration + 99.5);

    m_library.reset();
    GetParam().change(package);
    if (GetParam().needsRepair) {
        EXPECT_TRUE(reopened().capturedMovies().empty());
        EXPECT_EQ(library().pathsOfMoviesNeedingReindexing(), QStringList{package});
    } else {
        ASSERT_EQ(reopened().capturedMovies().size(), 1u);
        EXPECT_DOUBLE_EQ(library().capturedMovies().at(0)->duration(), trueDuration);
        EXPECT_DOUBLE_EQ(writtenWith(package, trueDuration).value(package).facts.duration, trueDuration);
    }
}

void setModificationTime(const QString& path, std::int64_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(
    VideoFiles, LibrarySummaryChanges,
    testing::Values(
        ChangeCase{"IndexDamaged", [](const QString& package) { cutIndex(package); }, true},
        ChangeCase{"IndexRewrittenAtItsSize",
                   [](const QString& package) {
                       const QString index = QDir(package).filePath(QStringLiteral("Video.index"));
                       QFile file(index);
                       ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                       const QByteArray bytes = file.readAll();
                       file.seek(0);
                       file.write(QByteArray(int(bytes.size()), '\xff'));
                   },
                   true},
        ChangeCase{"VideoTouched",
                   [](const QString& package) { setModificationTime(QDir(package).filePath(QStringLiteral("Video")), 1600000000); },
                   false},
        ChangeCase{"VideoReplacedByACopy",
                   [](const QString& package) {
                       const QString video = QDir(package).filePath(QStringLiteral("Video"));
                       ASSERT_TRUE(QFile::copy(video, video + QStringLiteral(".copy")));
                       ASSERT_TRUE(QFile::remove(video));
                       ASSERT_TRUE(QFile::rename(video + QStringLiteral(".copy"), video));
                   },
                   false},
        ChangeCase{"CursorFileAdded",
                   [](const QString& package) {
                       QFile cursor(QDir(package).filePath(QStringLiteral("Cursor")));
                       ASSERT_TRUE(cursor.open(QIODevice::WriteOnly));
                   },
                   false}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

TEST_F(LibrarySummaries, ADamagedFileIsIgnoredReplacedAndForgetsPackagesThatLeft)
{
    const QString first = QDir::cleanPath(writePackage(m_movies, QStringLiteral("First"), newUuid(), day(3)));
    const QString second = QDir::cleanPath(writePackage(m_movies, QStringLiteral("Second"), newUuid(), day(4)));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(m_summariesPath).absolutePath()));
    {
        QFile damaged(m_summariesPath);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray("TSLS\x01\0\0\0", 8) + QByteArray(5000, '\x7f'));
    }
    EXPECT_EQ(library().capturedMovies().size(), 2u);
    EXPECT_EQ(writtenWith(second).size(), 2);

    ASSERT_TRUE(foundation::filetree::removeTree(first, nullptr));
    library().reloadCapturedMovies();
    spinUntil([&] { return writtenWith(second).size() == 1; });
    EXPECT_EQ(writtenWith(second).keys(), QStringList{second});
}

}  // namespace

namespace {

// A reload knows a listed package by the identifier its Info.plist held, without reading the file again, only
// while that file is unchanged: one given another identifier (an outside copy put in its place) is another
// recording, whose predecessor's exports are cancelled.
TEST_F(LibrarySummaries, AnInfoFileGivenAnotherIdentifierMakesAnotherRecording)
{
    const QString package = QDir::cleanPath(writePackage(m_movies, QStringLiteral("One"), newUuid(), day(3)));
    const auto before = library().capturedMovies();
    ASSERT_EQ(before.size(), 1u);
    library().reloadCapturedMovies();
    ASSERT_EQ(library().capturedMovies(), before);

    const QString replacement = newUuid();
    ASSERT_TRUE(XRCapturedMovieInfo::writeInfoFile(QDir(package).filePath(QStringLiteral("Info.plist")),
                                                   packageInfo(replacement, day(3)), nullptr));
    library().reloadCapturedMovies();
    const auto after = library().capturedMovies();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0], before[0]);
    EXPECT_EQ(after[0]->identifier(), replacement);
    EXPECT_TRUE(spinUntil([&] { return m_cancelled.size() == 1; }));
}

}  // namespace
