#include "UpdateFixtures.h"
#include "platform/UserDefaultsStore.h"
#include "update/MVUpdate.h"
#include "update/MVUpdatePost.h"
#include "update/MVUpdater.h"
#include "update/MVVersionNumber.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

struct CompareCase {
    const char* a;
    const char* b;
    int expected;
};

void PrintTo(const CompareCase& c, std::ostream* out)
{
    *out << '"' << c.a << "\" vs \"" << c.b << '"';
}

class CompareVersion : public testing::TestWithParam<CompareCase> {};

TEST_P(CompareVersion, OrdersBothWays)
{
    const CompareCase& c = GetParam();
    EXPECT_EQ(MVUpdater::compareVersion(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(MVUpdater::compareVersion(QString::fromUtf8(c.b), QString::fromUtf8(c.a)), -c.expected) << c.b << " vs " << c.a;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompareVersion,
    testing::Values(CompareCase{"1.0", "1.0.1", -1}, CompareCase{"1.5b", "1.5", -1}, CompareCase{"1.0b1", "1.0b2", -1},
                    CompareCase{"1.0a", "1.0b", -1}, CompareCase{"10", "9", 1}, CompareCase{"1.0", "1.0", 0},
                    CompareCase{"", "1", -1}, CompareCase{"1 2", "1.2", 0}, CompareCase{"1.5.1", "1.5", 1},
                    // Numbers read as the platform's 32-bit integers: past the limit they are all equal.
                    CompareCase{"99999999999", "2147483647", 0}, CompareCase{"1.0", "1.a", 1},
                    // Text compares case-sensitively, in character order.
                    CompareCase{"1.0B", "1.0b", -1}, CompareCase{"1.0-1", "1.0.1", 0}));

TEST(VersionSplitting, KeepsRunsAndSeparatesEverySeparator)
{
    EXPECT_EQ(MVUpdateSplitVersionString(QStringLiteral("1.0b12")),
              (QStringList{QStringLiteral("1"), QStringLiteral("."), QStringLiteral("0"), QStringLiteral("b"), QStringLiteral("12")}));
    EXPECT_EQ(MVUpdateSplitVersionString(QStringLiteral("1..2")),
              (QStringList{QStringLiteral("1"), QStringLiteral("."), QStringLiteral("."), QStringLiteral("2")}));
    EXPECT_EQ(MVUpdateSplitVersionString(QStringLiteral("1 2")),
              (QStringList{QStringLiteral("1"), QStringLiteral(" "), QStringLiteral("2")}));
    EXPECT_TRUE(MVUpdateSplitVersionString(QString()).isEmpty());
}

struct ParseCase {
    const char* text;
    bool parses;
    const char* stringValue;
    std::uint64_t suffix;
    const char* suffixString;  // nullptr: none
    std::uint64_t suffixVersion;
};

void PrintTo(const ParseCase& c, std::ostream* out)
{
    *out << '"' << c.text << '"';
}

class VersionNumberParsing : public testing::TestWithParam<ParseCase> {};

TEST_P(VersionNumberParsing, ReadsTheParts)
{
    const ParseCase& c = GetParam();
    const auto parsed = MVVersionNumber::parseAsMajorMinorPatch(QString::fromUtf8(c.text));
    ASSERT_EQ(parsed.has_value(), c.parses) << c.text;
    const MVVersionNumber version = MVVersionNumber::versionNumberWithString(QString::fromUtf8(c.text));
    EXPECT_EQ(version.stringValue(), QString::fromUtf8(c.stringValue));
    if (!c.parses) {
        EXPECT_EQ(version.format(), 1u);
        return;
    }
    EXPECT_EQ(version.suffix(), c.suffix);
    EXPECT_EQ(version.suffixString().isNull(), c.suffixString == nullptr);
    if (c.suffixString)
        EXPECT_EQ(version.suffixString(), QString::fromUtf8(c.suffixString));
    EXPECT_EQ(version.suffixVersion(), c.suffixVersion);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionNumberParsing,
    testing::Values(ParseCase{"3", true, "3.0", 5, nullptr, 0}, ParseCase{"3.", false, "3.", 0, nullptr, 0},
                    ParseCase{"3.1 rc2", true, "3.1fc2", 4, "fc", 2}, ParseCase{"3.1x", true, "3.1x", 0, "x", 0},
                    ParseCase{"3.1-1", true, "3.1-1", 0, "-", 1}, ParseCase{"abc", false, "abc", 0, nullptr, 0},
                    ParseCase{"1.2.0", true, "1.2", 5, nullptr, 0}, ParseCase{"1.2 beta 3", true, "1.2b3", 3, "b", 3},
                    ParseCase{"2.0 Dev", true, "2.0d", 1, "d", 0}, ParseCase{"ABC", false, "abc", 0, nullptr, 0}));

TEST(VersionNumberOrdering, SuffixesOrderBeforeTheRelease)
{
    auto v = [](const char* text) { return MVVersionNumber::versionNumberWithString(QString::fromUtf8(text)); };
    EXPECT_EQ(v("2.0b1").compare(v("2.0")), -1);
    EXPECT_EQ(v("2.0d").compare(v("2.0a")), -1);
    EXPECT_EQ(v("2.0a").compare(v("2.0b")), -1);
    EXPECT_EQ(v("2.0rc1").compare(v("2.0")), -1);
    EXPECT_EQ(v("9.9").compare(v("abc")), -1);
    EXPECT_EQ(v("abc").compare(v("1.0")), 1);
    EXPECT_EQ(v("1.2.0").compare(v("1.2")), 0);
    EXPECT_TRUE(v("1.2.0") == v("1.2"));
    EXPECT_EQ(v("1.2.0").hash(), v("1.2").hash());
    EXPECT_EQ(v("1.2").hash(), std::size_t(1 ^ 2 ^ 0 ^ 5 ^ 0 ^ 0x5555));
}

std::shared_ptr<MVUpdate> updateWithVersion(const char* version)
{
    auto update = std::make_shared<MVUpdate>();
    update->setVersion(QString::fromUtf8(version));
    update->setFileURL(QUrl(QStringLiteral("https://example.invalid/a.zip")));
    return update;
}

TEST(ItemRelevance, BoundsAndTheUpdatesOwnVersion)
{
    auto update = updateWithVersion("100");
    EXPECT_FALSE(MVUpdater::isItemRelevant(*update, QStringLiteral("100"), QStringLiteral("12.0.0")));
    EXPECT_TRUE(MVUpdater::isItemRelevant(*update, QStringLiteral("99"), QStringLiteral("12.0.0")));
    MVUpdatePost post;
    EXPECT_TRUE(MVUpdater::isItemRelevant(post, QStringLiteral("100"), QStringLiteral("12.0.0")));
    update->setMaximumSystemVersion(QStringLiteral("11.9"));
    EXPECT_FALSE(MVUpdater::isItemRelevant(*update, QStringLiteral("99"), QStringLiteral("12.0.0")));
    update->setMaximumSystemVersion({});
    update->setMinimumSystemVersion(QStringLiteral("12.1"));
    EXPECT_FALSE(MVUpdater::isItemRelevant(*update, QStringLiteral("99"), QStringLiteral("12.0.0")));
    update->setMinimumSystemVersion({});
    update->setMinimumAppBuild(QStringLiteral("50"));
    EXPECT_FALSE(MVUpdater::isItemRelevant(*update, QStringLiteral("49"), QStringLiteral("12.0.0")));
    update->setMaximumAppBuild(QStringLiteral("60"));
    EXPECT_FALSE(MVUpdater::isItemRelevant(*update, QStringLiteral("61"), QStringLiteral("12.0.0")));
    EXPECT_TRUE(MVUpdater::isItemRelevant(*update, QStringLiteral("55"), QStringLiteral("12.0.0")));
    const std::vector<std::shared_ptr<MVUpdate>> items{updateWithVersion("90"), updateWithVersion("120"),
                                                       updateWithVersion("110")};
    const auto relevant = MVUpdater::relevantItems(items, QStringLiteral("100"), QStringLiteral("12.0.0"));
    ASSERT_EQ(relevant.size(), 2u);
    EXPECT_EQ(relevant[0]->version(), QStringLiteral("120"));
    EXPECT_EQ(relevant[1]->version(), QStringLiteral("110"));
}

// A fixed clock for the skip records.
class SkippedVersions : public testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::privateHome();
        MVUpdater::Services services;
        services.schedulesChecks = false;
        services.now = [this] { return m_now; };
        MVUpdater::setSharedUpdater(std::make_unique<MVUpdater>(services));
        platform::UserDefaultsStore::standard().removeValue(MVUpdatePrefIgnoreVersionKey);
    }
    void TearDown() override { MVUpdater::setSharedUpdater(nullptr); }

    QDateTime m_now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone("America/Los_Angeles"));
};

TEST_F(SkippedVersions, HideThatVersionAndOlderOnesForThirtyDays)
{
    updateWithVersion("120")->ignore();
    EXPECT_TRUE(MVUpdater::isUpdateIgnored(*updateWithVersion("120")));
    EXPECT_TRUE(MVUpdater::isUpdateIgnored(*updateWithVersion("110")));
    EXPECT_FALSE(MVUpdater::isUpdateIgnored(*updateWithVersion("121")));
    m_now = m_now.addSecs(2592000 + 1);
    EXPECT_FALSE(MVUpdater::isUpdateIgnored(*updateWithVersion("120")));
    EXPECT_FALSE(platform::UserDefaultsStore::standard().valueForKey(MVUpdatePrefIgnoreVersionKey).isValid());
}

TEST_F(SkippedVersions, AStringRecordHidesNothing)
{
    platform::UserDefaultsStore::standard().setValue(MVUpdatePrefIgnoreVersionKey, QStringLiteral("120"));
    EXPECT_FALSE(MVUpdater::isUpdateIgnored(*updateWithVersion("120")));
}

}  // namespace
