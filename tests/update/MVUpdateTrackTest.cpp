#include "UpdateFixtures.h"
#include "platform/UserDefaultsStore.h"
#include "update/MVUpdateTrack.h"
#include "update/MVUpdater.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

// On a fixed clock in the feed's own time zone.
class ReleaseTrack : public testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::privateHome();
        MVUpdater::Services services;
        services.schedulesChecks = false;
        services.now = [this] { return m_now; };
        MVUpdater::setSharedUpdater(std::make_unique<MVUpdater>(services));
        auto& defaults = platform::UserDefaultsStore::standard();
        defaults.removeValue(MVUpdatePrefIgnoreVersionKey);
        defaults.removeValue(MVUpdatePrefPostsCheckInfoKey);
    }
    void TearDown() override { MVUpdater::setSharedUpdater(nullptr); }

    static std::shared_ptr<MVUpdate> update(const char* version, const char* title = "")
    {
        auto item = std::make_shared<MVUpdate>();
        item->setVersion(QString::fromUtf8(version));
        item->setTitle(QString::fromUtf8(title));
        return item;
    }
    std::shared_ptr<MVUpdatePost> post(const QString& title, qint64 daysAgo)
    {
        auto item = std::make_shared<MVUpdatePost>();
        item->setTitle(title);
        item->setDateString(m_now.addDays(-daysAgo).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        return item;
    }

    QDateTime m_now = QDateTime(QDate(2026, 7, 10), QTime(9, 30), QTimeZone("America/Los_Angeles"));
};

TEST_F(ReleaseTrack, RecommendsTheNewestUpdateUnlessItIsSkipped)
{
    MVUpdateTrack track(QStringLiteral("release"), {update("100"), update("120", "first"), update("110"), update("120", "second")}, {});
    ASSERT_TRUE(track.recommendedUpdate());
    EXPECT_EQ(track.recommendedUpdate()->title(), QStringLiteral("first"));
    update("120")->ignore();
    EXPECT_EQ(track.recommendedUpdate(), nullptr);
    EXPECT_EQ(MVUpdateTrack(QStringLiteral("release"), {}, {}).recommendedUpdate(), nullptr);
}

TEST_F(ReleaseTrack, RecentPostsAreThoseOfTheLastThirtyDays)
{
    auto undated = std::make_shared<MVUpdatePost>();
    undated->setTitle(QStringLiteral("undated"));
    MVUpdateTrack track(QStringLiteral("release"), {}, {post(QStringLiteral("old"), 31), post(QStringLiteral("new"), 2), undated});
    const auto recent = track.recentPosts();
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0]->title(), QStringLiteral("new"));
    EXPECT_EQ(recent[1]->title(), QStringLiteral("undated"));
}

TEST_F(ReleaseTrack, HandledPostsStayHandledInTheirOwnTrackOnly)
{
    const auto shown = post(QStringLiteral("news"), 1);
    MVUpdateTrack release(QStringLiteral("release"), {}, {shown});
    MVUpdateTrack beta(QStringLiteral("beta"), {}, {post(QStringLiteral("news"), 1)});
    release.updatePostsCheckInfoToHandlePosts({shown});
    EXPECT_TRUE(release.recommendedPosts().empty());
    EXPECT_EQ(beta.recommendedPosts().size(), 1u);
    // The next update of the record keeps the post handled: its feed-form date is read too.
    release.updatePostsCheckInfoToHandlePosts({});
    EXPECT_TRUE(release.recommendedPosts().empty());
}

struct PruneCase {
    const char* name;
    qint64 daysAgo;
    bool recordForm;  // "yyyy-MM-dd'T'HH:mm:ssZ"; otherwise the feed's form
    bool kept;
};

void PrintTo(const PruneCase& c, std::ostream* out)
{
    *out << c.name;
}

class HandledPostPruning : public ReleaseTrack, public testing::WithParamInterface<PruneCase> {};

TEST_P(HandledPostPruning, ReadsEitherDateForm)
{
    const PruneCase& c = GetParam();
    const QDateTime date = m_now.addDays(-c.daysAgo);
    const QString text = c.recordForm ? date.toOffsetFromUtc(-7 * 3600).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + QStringLiteral("-0700")
                                      : date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QVariantMap stored{{QStringLiteral("date"), text}, {QStringLiteral("title"), QStringLiteral("stored")}};
    platform::UserDefaultsStore::standard().setValue(
        MVUpdatePrefPostsCheckInfoKey,
        QVariantMap{{QStringLiteral("release"), QVariantMap{{QStringLiteral("handledPosts"), QVariantList{stored}}}},
                    {QStringLiteral("beta"), QVariantMap{{QStringLiteral("handledPosts"), QVariantList{QStringLiteral("left alone")}}}}});
    MVUpdateTrack track(QStringLiteral("release"), {}, {});
    track.updatePostsCheckInfoToHandlePosts({});
    const QVariantMap record = platform::UserDefaultsStore::standard().valueForKey(MVUpdatePrefPostsCheckInfoKey).toMap();
    const QVariantList handled = record.value(QStringLiteral("release")).toMap().value(QStringLiteral("handledPosts")).toList();
    EXPECT_EQ(handled.contains(QVariant(stored)), c.kept) << text.toStdString();
    EXPECT_EQ(record.value(QStringLiteral("beta")).toMap().value(QStringLiteral("handledPosts")).toList().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, HandledPostPruning,
                         testing::Values(PruneCase{"RecordForm40DaysBack", 40, true, false},
                                         PruneCase{"RecordForm10DaysBack", 10, true, true},
                                         PruneCase{"FeedForm10DaysBack", 10, false, true},
                                         PruneCase{"FeedForm40DaysBack", 40, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FeedDates, ReadInLosAngelesWithoutTheLocale)
{
    const QDateTime winter = update::dateFromFeedText(QStringLiteral("2026-01-15 10:00:00"));
    ASSERT_TRUE(winter.isValid());
    EXPECT_EQ(winter.toUTC(), QDateTime(QDate(2026, 1, 15), QTime(18, 0), QTimeZone::utc()));
    const QDateTime summer = update::dateFromFeedText(QStringLiteral("2026-07-15 10:00:00"));
    EXPECT_EQ(summer.toUTC(), QDateTime(QDate(2026, 7, 15), QTime(17, 0), QTimeZone::utc()));
    EXPECT_FALSE(update::dateFromFeedText(QStringLiteral("Wed, 15 Jul 2026 10:00:00 PDT")).isValid());
    EXPECT_FALSE(update::dateFromFeedText(QStringLiteral("2026-02-30 10:00:00")).isValid());
    EXPECT_FALSE(update::dateFromFeedText(QString()).isValid());
}

}  // namespace
