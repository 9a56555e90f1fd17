#include "app/store/video/XRFrameIndex.h"
#include "foundation/NSRange.h"
#include "platform/Bundle.h"
#include "platform/Exception.h"

#include "VideoFileBytes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using videofile::Bytes;

namespace {

class XRFrameIndexFiles : public testing::Test
{
protected:
    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir m_dir;
};

TEST_F(XRFrameIndexFiles, WritesVersion3EntriesByteForByte)
{
    platform::Error error;
    auto index = XRFrameIndex::createForWriting(path("Video.index"), &error);
    ASSERT_TRUE(index) << qPrintable(error.description());
    index->addFrameIndex(0, 0.0, XRFrameFlagKeyFrame, 60, 4);
    index->addFrameIndex(1, 0.5, XRFrameFlagUnchanged, 0x1122334455ull, 0x0102030405060708ull);
    ASSERT_TRUE(index->finish(&error)) << qPrintable(error.description());

    const QByteArray expected = QByteArray::fromHex(
        "00000000" "0000000000000000" "01000000" "3c00000000000000" "0400000000000000"
        "01000000" "000000000000e03f" "02000000" "5544332211000000" "0807060504030201");
    EXPECT_EQ(videofile::readFile(path("Video.index")).toHex(), expected.toHex());
}

TEST_F(XRFrameIndexFiles, CreatingInAMissingFolderFailsWithTheOpeningErrorUnderneath)
{
    platform::Error error;
    EXPECT_FALSE(XRFrameIndex::createForWriting(path("missing/Video.index"), &error));
    EXPECT_EQ(error.domain(), platform::kApplicationErrorDomain);
    EXPECT_EQ(error.code(), XRFrameIndex::kErrorCannotCreate);
    EXPECT_EQ(error.localizedDescription(), "The video frame index could not be created for writing.");
    EXPECT_TRUE(error.localizedFailureReason().startsWith("An error occurred when creating the file. "));
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->code(), ENOENT);
}

struct LoadCase {
    const char* name;
    int version;
    int entryCount;     // whole entries written
    int trailingBytes;  // bytes of a cut entry after them
    bool loads;
    std::uint64_t expectedCount;
};

class XRFrameIndexLoad : public XRFrameIndexFiles, public testing::WithParamInterface<LoadCase> {};

TEST_P(XRFrameIndexLoad, CountsWholeEntriesOnly)
{
    const LoadCase& c = GetParam();
    Bytes b;
    for (int i = 0; i < c.entryCount; ++i) {
        if (c.version == 2)
            b.u32(std::uint32_t(i)).u64(60 + 100 * std::uint64_t(i)).f64(i * 0.25).u32(i == 0 ? 1 : 0);
        else
            videofile::indexEntry(b, std::uint32_t(i), i * 0.25, i == 0 ? 1 : 0, 60 + 100 * std::uint64_t(i), 4);
    }
    b.zeros(c.trailingBytes);
    ASSERT_TRUE(videofile::writeFile(path("Video.index"), b.data()));

    platform::Error error;
    auto index = XRFrameIndex::createWithFilePath(path("Video.index"), c.version, &error);
    ASSERT_EQ(bool(index), c.loads) << qPrintable(error.description());
    if (!c.loads) {
        EXPECT_EQ(error.code(), XRFrameIndex::kErrorInconsistent);
        EXPECT_EQ(error.localizedFailureReason(), "The number of frames do not match the file contents.");
        EXPECT_EQ(error.localizedRecoverySuggestion(), "Allow Tessaro to reindex the video to correct this problem.");
        return;
    }
    ASSERT_EQ(index->numberOfFrames(), c.expectedCount);
    for (std::uint64_t i = 0; i < c.expectedCount; ++i) {
        const XRFrameIndexInfo info = index->frameInfoAtIndex(i);
        EXPECT_EQ(info.frameIndex, i);
        EXPECT_EQ(info.timestamp, double(i) * 0.25);
        EXPECT_EQ(info.framePosition, 60 + 100 * i);
        EXPECT_EQ(info.cursorPosition, c.version == 2 ? 0u : 4u);
        EXPECT_EQ(info.flags, i == 0 ? 1u : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, XRFrameIndexLoad,
    testing::Values(LoadCase{"ThreeEntriesAndFourBytes", 3, 3, 4, true, 3},  // 100 bytes
                    LoadCase{"TwentyBytesIsEmpty", 3, 0, 20, true, 0},
                    LoadCase{"EmptyFile", 3, 0, 0, true, 0},
                    LoadCase{"Version2", 2, 2, 5, true, 2},
                    LoadCase{"Version2TooShortIsEmpty", 2, 0, 23, true, 0},
                    LoadCase{"UnknownVersion", 4, 2, 0, false, 0}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(XRFrameIndexFiles, AMissingFileFailsToOpen)
{
    platform::Error error;
    EXPECT_FALSE(XRFrameIndex::createWithFilePath(path("Video.index"), 3, &error));
    EXPECT_EQ(error.code(), XRFrameIndex::kErrorCannotOpen);
    EXPECT_EQ(error.localizedDescription(), "The video frame index could not be opened for reading.");
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->code(), ENOENT);
}

TEST_F(XRFrameIndexFiles, AskingPastTheLastEntryRaises)
{
    Bytes b;
    videofile::indexEntry(b, 0, 0.0, 1, 60, 4);
    ASSERT_TRUE(videofile::writeFile(path("Video.index"), b.data()));
    auto index = XRFrameIndex::createWithFilePath(path("Video.index"), 3, nullptr);
    ASSERT_TRUE(index);
    try {
        index->frameInfoAtIndex(1);
        FAIL() << "no exception";
    } catch (const platform::Exception& exception) {
        EXPECT_EQ(exception.name(), platform::NSInternalInconsistencyException);
        EXPECT_EQ(exception.reason(), "frameIndex is out of bounds");
    }
}

// An index loaded from entries with these timestamps and flags.
std::unique_ptr<XRFrameIndex> loadedIndex(const QString& path, const std::vector<double>& times,
                                          const std::vector<std::uint32_t>& flags)
{
    Bytes b;
    for (std::size_t i = 0; i < times.size(); ++i)
        videofile::indexEntry(b, std::uint32_t(i), times[i], i < flags.size() ? flags[i] : 0, 60 + i, 4);
    if (!videofile::writeFile(path, b.data()))
        return nullptr;
    return XRFrameIndex::createWithFilePath(path, 3, nullptr);
}

struct TimeCase {
    const char* name;
    double time;
    std::uint64_t hint;
    std::uint64_t visible;
    std::uint64_t nearest;
};

class XRFrameIndexTimes : public XRFrameIndexFiles, public testing::WithParamInterface<TimeCase> {};

TEST_P(XRFrameIndexTimes, FindsTheFrameShownAndTheNearestFrame)
{
    const TimeCase& c = GetParam();
    auto index = loadedIndex(path("Video.index"), {1.0, 2.0, 3.0}, {});
    ASSERT_TRUE(index);
    EXPECT_EQ(index->indexOfFrameVisibleAtTime(c.time, c.hint == std::uint64_t(NSNotFound) ? 0 : c.hint), c.visible);
    double exact = -1.0;
    EXPECT_EQ(index->indexOfFrameNearestTime(c.time, c.hint, &exact), c.nearest);
    EXPECT_EQ(exact, 1.0 + double(c.nearest));
}

constexpr std::uint64_t kFromStart = std::uint64_t(NSNotFound);

INSTANTIATE_TEST_SUITE_P(
    Lookups, XRFrameIndexTimes,
    testing::Values(TimeCase{"Between2And3", 2.5, kFromStart, 1, 2},  // the nearest is a tie: the later one
                    TimeCase{"Before2Point5", 2.4, kFromStart, 1, 1},
                    TimeCase{"After2Point5", 2.6, kFromStart, 1, 2},
                    TimeCase{"BeforeTheFirst", 0.5, kFromStart, 0, 0},
                    TimeCase{"AfterTheLast", 9.0, kFromStart, 2, 2},
                    TimeCase{"Exactly2", 2.0, kFromStart, 1, 1},
                    TimeCase{"HintAtTheFrame", 2.4, 1, 1, 1},
                    TimeCase{"HintLaterThanTheTimeStartsOver", 1.2, 2, 0, 1},  // nearest only walks forward, then looks back one
                    TimeCase{"HintPastTheEnd", 1.2, 7, 0, 2}),
    [](const testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

struct KeyframeCase {
    const char* name;
    std::vector<std::uint32_t> flags;
    std::uint64_t frame;
    std::uint64_t keyframe;
};

class XRFrameIndexKeyframes : public XRFrameIndexFiles, public testing::WithParamInterface<KeyframeCase> {};

TEST_P(XRFrameIndexKeyframes, WalksBackToTheKeyFrame)
{
    const KeyframeCase& c = GetParam();
    auto index = loadedIndex(path("Video.index"), std::vector<double>(c.flags.size(), 1.0), c.flags);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->indexOfKeyframeBeforeFrameIndex(c.frame), c.keyframe);
}

INSTANTIATE_TEST_SUITE_P(
    Lookups, XRFrameIndexKeyframes,
    testing::Values(KeyframeCase{"Frame2", {1, 0, 0, 1, 0}, 2, 0},
                    KeyframeCase{"Frame4", {1, 0, 0, 1, 0}, 4, 3},
                    KeyframeCase{"TheKeyFrameItself", {1, 0, 0, 1, 0}, 3, 3},
                    KeyframeCase{"UnchangedIsNotKey", {2, 2, 2}, 2, 0},
                    KeyframeCase{"NoKeyFrame", {0, 0, 0}, 2, 0},
                    KeyframeCase{"OtherBitsBeside", {0, 3, 0}, 2, 1}),
    [](const testing::TestParamInfo<KeyframeCase>& info) { return std::string(info.param.name); });

}  // namespace
