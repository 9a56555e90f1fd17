#include "app/store/codec/XRAtomicTrackStartFinder.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace {

// Big-endian atom writing for hand-built movies.
QByteArray be32(std::uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i));
    return b;
}

QByteArray be64(std::uint64_t v)
{
    return be32(std::uint32_t(v >> 32)) + be32(std::uint32_t(v));
}

QByteArray atom(const char* type, const QByteArray& payload)
{
    return be32(std::uint32_t(8 + payload.size())) + QByteArray(type, 4) + payload;
}

QByteArray atom64(const char* type, const QByteArray& payload)
{
    return be32(1) + QByteArray(type, 4) + be64(std::uint64_t(16 + payload.size())) + payload;
}

QByteArray ftyp()
{
    return atom("ftyp", QByteArray("qt  ") + be32(0x200) + QByteArray("qt  "));
}

QByteArray mdhd(std::uint32_t timescale, std::uint32_t duration)
{
    return atom("mdhd", be32(0) + be32(0) + be32(0) + be32(timescale) + be32(duration) + be32(0));
}

QByteArray mdhdVersion1(std::uint32_t timescale, std::uint64_t duration)
{
    return atom("mdhd", be32(0x01000000) + be64(0) + be64(0) + be32(timescale) + be64(duration) + be32(0));
}

QByteArray hdlr(const char* subtype)
{
    return atom("hdlr", be32(0) + QByteArray("mhlr") + QByteArray(subtype, 4) + be32(0) + be32(0) + be32(0) +
                            QByteArray("\x05Media", 6));
}

struct Edit {
    std::int64_t duration;
    std::int64_t mediaTime;
};

QByteArray elst(std::initializer_list<Edit> edits, bool version1 = false)
{
    QByteArray payload = be32(version1 ? 0x01000000 : 0) + be32(std::uint32_t(edits.size()));
    for (const Edit& e : edits) {
        if (version1)
            payload += be64(std::uint64_t(e.duration)) + be64(std::uint64_t(e.mediaTime));
        else
            payload += be32(std::uint32_t(e.duration)) + be32(std::uint32_t(e.mediaTime));
        payload += be32(0x00010000);
    }
    return atom("elst", payload);
}

QByteArray trak(const char* subtype, std::uint32_t timescale, std::uint32_t duration, const QByteArray& edts = {})
{
    return atom("trak", atom("tkhd", QByteArray(84, '\0')) + edts +
                            atom("mdia", mdhd(timescale, duration) + hdlr(subtype) + atom("minf", QByteArray(8, 'x'))));
}

QByteArray videoAndSoundMovie()
{
    const QByteArray video = trak("vide", 600, 1200);
    const QByteArray sound = trak("soun", 44100, 88200, atom("edts", elst({{300, -1}, {2000, 1024}})));
    return ftyp() + atom("wide", {}) + atom("mdat", QByteArray(64, '\0')) +
           atom("moov", atom("mvhd", QByteArray(100, '\0')) + video + sound);
}

QVariantMap track(const QString& type, quint32 timescale, quint64 start, quint64 duration)
{
    return {{"mediaType", type}, {"timescale", QVariant::fromValue(timescale)},
            {"start", QVariant::fromValue(start)}, {"duration", QVariant::fromValue(duration)}};
}

void expectTrack(const QVariant& result, const QVariantMap& expected)
{
    const QVariantMap map = result.toMap();
    EXPECT_EQ(map.value("mediaType").toString(), expected.value("mediaType").toString());
    EXPECT_EQ(map.value("timescale").toULongLong(), expected.value("timescale").toULongLong());
    EXPECT_EQ(map.value("start").toULongLong(), expected.value("start").toULongLong());
    EXPECT_EQ(map.value("duration").toULongLong(), expected.value("duration").toULongLong());
}

class XRAtomicTrackStartFinderTest : public testing::Test
{
protected:
    QUrl write(const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("Camera-%1.mov").arg(m_count++));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(path);
    }

    QTemporaryDir m_dir;
    int m_count = 0;
};

TEST_F(XRAtomicTrackStartFinderTest, ReportsEveryTrackWithTheStartOfItsFirstNonEmptyEdit)
{
    platform::Error error;
    const auto results = XRAtomicTrackStartFinder::findStartTimesInAssetURL(write(videoAndSoundMovie()), &error);
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 2);
    expectTrack(results->at(0), track("vide", 600, 0, 1200));
    expectTrack(results->at(1), track("soun", 44100, 1024, 88200));
}

TEST_F(XRAtomicTrackStartFinderTest, ReadsVersionOneMediaHeadersAndEditLists)
{
    const QByteArray sound = atom(
        "trak", atom("edts", elst({{300, -1}, {5'000'000'000, 6'000'000'000}}, true)) +
                    atom("mdia", mdhdVersion1(48000, 10'000'000'000) + hdlr("soun")));
    const auto results =
        XRAtomicTrackStartFinder::findStartTimesInAssetURL(write(ftyp() + atom("moov", sound)), nullptr);
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 1);
    expectTrack(results->at(0), track("soun", 48000, 6'000'000'000, 10'000'000'000));
}

TEST_F(XRAtomicTrackStartFinderTest, HonoursSixtyFourBitSizesAndAtomsRunningToTheEnd)
{
    // A 64-bit-sized media-data atom before the movie and a size-0 one after it.
    const QByteArray bytes = ftyp() + atom64("mdat", QByteArray(40, '\1')) +
                             atom("moov", trak("soun", 8000, 16000)) + be32(0) + QByteArray("mdat") +
                             QByteArray(100, '\2');
    platform::Error error;
    const auto results = XRAtomicTrackStartFinder::findStartTimesInAssetURL(write(bytes), &error);
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 1);
    expectTrack(results->at(0), track("soun", 8000, 0, 16000));
    EXPECT_TRUE(error.domain().isEmpty());
}

TEST_F(XRAtomicTrackStartFinderTest, IgnoresHandlersOutsideTheMediaAtom)
{
    const QByteArray bytes = ftyp() + atom("moov", atom("trak", hdlr("vide") + atom("minf", hdlr("alis"))));
    const auto results = XRAtomicTrackStartFinder::findStartTimesInAssetURL(write(bytes), nullptr);
    ASSERT_TRUE(results);
    EXPECT_TRUE(results->isEmpty());
}

struct RefusedCase {
    const char* name;
    std::function<QByteArray()> bytes;
};

class XRAtomicTrackStartFinderRefusal : public XRAtomicTrackStartFinderTest,
                                        public testing::WithParamInterface<RefusedCase>
{
};

TEST_P(XRAtomicTrackStartFinderRefusal, RefusesFilesThatDoNotStartWithAFileType)
{
    platform::Error error;
    EXPECT_FALSE(XRAtomicTrackStartFinder::findStartTimesInAssetURL(write(GetParam().bytes()), &error));
    EXPECT_EQ(error.domain(), XRAtomicTrackStartFinderErrorDomain);
    EXPECT_EQ(error.code(), 0);
    EXPECT_EQ(error.localizedDescription(), "Couldn't parse the movie file.");
    EXPECT_EQ(error.localizedFailureReason(), "It's not a compatible file format.");
}

INSTANTIATE_TEST_SUITE_P(
    Files, XRAtomicTrackStartFinderRefusal,
    testing::Values(RefusedCase{"Empty", [] { return QByteArray(); }},
                    RefusedCase{"ShorterThanAHeader", [] { return QByteArray("\0\0\0", 3); }},
                    RefusedCase{"MediaDataFirst", [] { return atom("mdat", QByteArray(8, 'x')) + ftyp(); }},
                    RefusedCase{"FileTypeSmallerThanItsHeader",
                                [] { return be32(4) + QByteArray("ftyp") + videoAndSoundMovie(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(XRAtomicTrackStartFinderTest, ReportsAFileThatCannotBeOpened)
{
    platform::Error error;
    EXPECT_FALSE(XRAtomicTrackStartFinder::findStartTimesInAssetURL(
        QUrl::fromLocalFile(m_dir.filePath("missing.mov")), &error));
    EXPECT_EQ(error.domain(), XRAtomicTrackStartFinderErrorDomain);
    EXPECT_EQ(error.localizedFailureReason(), "The file couldn't be opened.");
    ASSERT_TRUE(error.underlyingError());
    EXPECT_FALSE(error.underlyingError()->domain().isEmpty());
}

// Damaged movies: the parse ends with the parsing error and the tracks completed before the damage, and
// never loops or reads outside an atom.
struct DamagedCase {
    const char* name;
    std::function<QByteArray()> bytes;
    int tracksBeforeDamage;
};

class XRAtomicTrackStartFinderDamage : public XRAtomicTrackStartFinderTest,
                                       public testing::WithParamInterface<DamagedCase>
{
};

TEST_P(XRAtomicTrackStartFinderDamage, ReturnsTheTracksBeforeTheDamageWithTheParsingError)
{
    platform::Error error;
    const auto results = XRAtomicTrackStartFinder::findStartTimesInAssetURL(write(GetParam().bytes()), &error);
    ASSERT_TRUE(results);
    EXPECT_EQ(results->size(), GetParam().tracksBeforeDamage);
    if (!results->isEmpty())
        expectTrack(results->at(0), track("vide", 600, 0, 1200));
    EXPECT_EQ(error.domain(), XRAtomicTrackStartFinderErrorDomain);
    EXPECT_EQ(error.localizedDescription(), "Couldn't parse the atoms in the movie file.");
    EXPECT_EQ(error.localizedFailureReason(), "A parsing error occurred.");
}

QByteArray nested(int depth)
{
    QByteArray inner = atom("free", {});
    for (int i = 0; i < depth; ++i)
        inner = atom("edts", inner);
    return inner;
}

INSTANTIATE_TEST_SUITE_P(
    Movies, XRAtomicTrackStartFinderDamage,
    testing::Values(
        DamagedCase{"CutInsideTheSecondTrack", [] { return videoAndSoundMovie().chopped(40); }, 1},
        DamagedCase{"OnlyAFileType", [] { return ftyp(); }, 0},
        DamagedCase{"SizeSmallerThanTheHeader",
                    [] { return ftyp() + be32(4) + QByteArray("free") + QByteArray(16, '\0'); }, 0},
        DamagedCase{"SixtyFourBitSizeOfZero",
                    [] { return ftyp() + be32(1) + QByteArray("free") + be64(0) + QByteArray(16, '\0'); }, 0},
        DamagedCase{"SixtyFourBitSizeSmallerThanItsHeader",
                    [] { return ftyp() + be32(1) + QByteArray("free") + be64(12) + QByteArray(16, '\0'); }, 0},
        DamagedCase{"SixtyFourBitSizeBeyondAnyFile",
                    [] { return ftyp() + be32(1) + QByteArray("mdat") + be64(~0ull - 4) + QByteArray(16, '\0'); },
                    0},
        DamagedCase{"ChildSmallerThanItsHeader",
                    [] {
                        return ftyp() + atom("moov", trak("vide", 600, 1200) +
                                                         atom("trak", be32(4) + QByteArray("mdia") + be32(0)));
                    },
                    1},
        DamagedCase{"ChildRunningPastItsParent",
                    [] {
                        QByteArray inner = atom("mdia", mdhd(44100, 10) + hdlr("soun"));
                        inner.replace(0, 4, be32(4000));
                        return ftyp() + atom("moov", trak("vide", 600, 1200) + atom("trak", inner)) +
                               atom("free", QByteArray(8000, '\0'));
                    },
                    1},
        DamagedCase{"MediaHeaderTooShort",
                    [] {
                        return ftyp() + atom("moov", trak("vide", 600, 1200) +
                                                         atom("trak", atom("mdia", atom("mdhd", be32(0) + be32(0)))));
                    },
                    1},
        DamagedCase{"VersionOneMediaHeaderTooShort",
                    [] {
                        return ftyp() + atom("moov", trak("vide", 600, 1200) +
                                                         atom("trak", atom("mdia", atom("mdhd", be32(0x01000000) +
                                                                                                 QByteArray(20, 0)))));
                    },
                    1},
        DamagedCase{"EditListClaimingMoreEntriesThanItHolds",
                    [] {
                        const QByteArray list = atom("elst", be32(0) + be32(0x40000000) + be32(1) + be32(0));
                        return ftyp() + atom("moov", trak("vide", 600, 1200) +
                                                         atom("trak", atom("edts", list) + atom("mdia", hdlr("soun"))));
                    },
                    1},
        DamagedCase{"ContainersNestedTooDeeply",
                    [] { return ftyp() + atom("moov", trak("vide", 600, 1200) + atom("trak", nested(9))); }, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(XRAtomicTrackStartFinderTest, AcceptsContainersNestedNineLevelsBelowTheTop)
{
    // moov, trak and seven edit containers: nine levels of children below the top.
    const QByteArray bytes = ftyp() + atom("moov", trak("vide", 600, 1200) + atom("trak", nested(7)));
    platform::Error error;
    const auto results = XRAtomicTrackStartFinder::findStartTimesInAssetURL(write(bytes), &error);
    ASSERT_TRUE(results);
    EXPECT_EQ(results->size(), 1);
    EXPECT_TRUE(error.domain().isEmpty());
}

TEST_F(XRAtomicTrackStartFinderTest, FindsTheSoundStartOfAMovieWrittenByFfmpeg)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    const QString path = m_dir.filePath(QStringLiteral("Camera.mov"));
    QProcess process;
    // The AAC encoder's priming samples make the muxer start the sound track's edit at media time 1024.
    process.start(ffmpeg, {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=d=1:size=64x48", "-f",
                           "lavfi", "-i", "sine=d=1:sample_rate=48000", "-c:v", "mpeg4", "-c:a", "aac", path});
    ASSERT_TRUE(process.waitForFinished(60000));
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        GTEST_SKIP() << "ffmpeg could not write the movie: " << process.readAllStandardError().toStdString();

    platform::Error error;
    const auto results = XRAtomicTrackStartFinder::findStartTimesInAssetURL(QUrl::fromLocalFile(path), &error);
    ASSERT_TRUE(results) << error.description().toStdString();
    EXPECT_TRUE(error.domain().isEmpty()) << error.description().toStdString();
    ASSERT_EQ(results->size(), 2);
    const QVariantMap video = results->at(0).toMap();
    const QVariantMap sound = results->at(1).toMap();
    EXPECT_EQ(video.value("mediaType").toString(), "vide");
    EXPECT_EQ(video.value("start").toULongLong(), 0u);
    EXPECT_EQ(sound.value("mediaType").toString(), "soun");
    EXPECT_EQ(sound.value("timescale").toUInt(), 48000u);
    EXPECT_EQ(sound.value("start").toULongLong(), 1024u);
    EXPECT_GE(sound.value("duration").toULongLong(), 48000u);
}

}  // namespace
