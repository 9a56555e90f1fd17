#include "foundation/MVCache.h"
#include "foundation/MVCacheLRUExpiryPolicy.h"

#include "platform/Assert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Makes "<key>!" and counts its calls.
class EchoGenerator : public MVCacheGenerator
{
public:
    QVariant generateObjectForKey(const QString& key) override
    {
        ++calls;
        return key + QLatin1Char('!');
    }
    int calls = 0;
};

QStringList keysOf(const MVCache& cache)
{
    QStringList keys;
    for (const auto& item : cache.cacheItems())
        keys << item->key();
    keys.sort();
    return keys;
}

}  // namespace

struct LRUCase
{
    const char* label;
    bool withGenerator;
    std::uint64_t fixedCount;
    const char* operations;  // "s:x" sets x, "r:x" reads x
    QStringList kept;
};

class MVCacheLRU : public testing::TestWithParam<LRUCase> {};

TEST_P(MVCacheLRU, ExpiresTheLeastRecentlyAccessed)
{
    const LRUCase& c = GetParam();
    auto generator = std::make_shared<EchoGenerator>();
    auto cache = c.withGenerator ? MVCache::lruCacheWithGenerator(generator, c.fixedCount)
                                 : MVCache::lruCacheWithFixedCount(c.fixedCount);
    for (const QString& operation : QString::fromUtf8(c.operations).split(QLatin1Char(' '))) {
        const QString key = operation.mid(2);
        if (operation.startsWith(QLatin1String("s:")))
            cache->setObject(key.toUpper(), key);
        else
            cache->objectForKey(key);
    }
    EXPECT_EQ(keysOf(*cache), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MVCacheLRU,
    testing::Values(
        // Without a generator reading is no access, so a goes first although it was read last.
        LRUCase{"ReadingWithoutGeneratorIsNoAccess", false, 2, "s:a s:b r:a s:c", {"b", "c"}},
        LRUCase{"GeneratedReadsCountAsAccess", true, 2, "r:a r:b r:a r:c", {"a", "c"}},
        LRUCase{"CountZeroKeepsTheLastInserted", false, 0, "s:a s:b s:c", {"c"}},
        LRUCase{"GeneratedCountZeroKeepsTheLastInserted", true, 0, "r:a r:b", {"b"}},
        LRUCase{"BelowTheCountNothingExpires", false, 3, "s:a s:b s:c", {"a", "b", "c"}}),
    [](const testing::TestParamInfo<LRUCase>& info) { return info.param.label; });

TEST(MVCache, GeneratesMissingObjectsOnceAndKeepsThem)
{
    auto generator = std::make_shared<EchoGenerator>();
    auto cache = MVCache::lruCacheWithGenerator(generator, 4);
    EXPECT_EQ(cache->objectForKey(QStringLiteral("a")).toString(), QStringLiteral("a!"));
    EXPECT_EQ(cache->objectForKey(QStringLiteral("a")).toString(), QStringLiteral("a!"));
    EXPECT_EQ(generator->calls, 1);

    const auto item = cache->generateObjectForKey(QStringLiteral("b"));
    EXPECT_EQ(item->object().toString(), QStringLiteral("b!"));
    EXPECT_LT(item->accessTime(), item->creationTime()) << "a generated item starts in the distant past";
    EXPECT_EQ(cache->generateObjectForKey(QStringLiteral("b")), item);
    EXPECT_EQ(cache->count(), 2);

    cache->removeCacheItemWithKey(QStringLiteral("a"));
    EXPECT_EQ(cache->cacheItemWithKey(QStringLiteral("a")), nullptr);
    EXPECT_TRUE(cache->description().contains(QStringLiteral("b = <MVCacheItem: ")));
}

TEST(MVCache, WithoutGeneratorMissingKeysReadAsNil)
{
    auto cache = MVCache::lruCacheWithFixedCount(2);
    EXPECT_FALSE(cache->objectForKey(QStringLiteral("a")).isValid());
    cache->setObject(1, QStringLiteral("a"));
    cache->setObject(2, QStringLiteral("a"));
    EXPECT_EQ(cache->objectForKey(QStringLiteral("a")), QVariant(2));
    EXPECT_EQ(cache->count(), 1);
}

namespace {
[[noreturn]] void printExpressionAndAbort(const char*, const char*, int, const char* expression)
{
    std::fprintf(stderr, "assertion: %s\n", expression);
    std::abort();
}
}  // namespace

TEST(MVCacheDeathTest, SettingOnACacheWithGeneratorEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            platform::setAssertionHandler(printExpressionAndAbort);
            MVCache::lruCacheWithGenerator(std::make_shared<EchoGenerator>(), 2)->setObject(1, QStringLiteral("a"));
        },
        "assertion: m_generator == nullptr && \"setObject:forKey: called on cache with generator\"");
}
