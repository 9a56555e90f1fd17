#include "foundation/CaseInsensitiveAdditions.h"
#include "foundation/MVCaseInsensitiveHash.h"
#include "foundation/MVCaseInsensitiveStringArray.h"
#include "foundation/MVCaseInsensitiveStringSet.h"
#include "foundation/MVMutableCaseInsensitiveKeyPathDictionary.h"
#include "foundation/MVMutableCaseInsensitiveStringDictionary.h"
#include "foundation/MVMutableStringSet.h"
#include "foundation/NSRange.h"

#include "platform/Assert.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

using Dictionary = MVMutableCaseInsensitiveStringDictionary;

namespace {

const char16_t* units(const QString& s)
{
    return reinterpret_cast<const char16_t*>(s.utf16());
}

}  // namespace

TEST(CaseInsensitiveHash, AsciiHashFollowsTheFormula)
{
    const std::uint64_t h = (2 * 257 + 97) * 257 + 98;
    EXPECT_EQ(MVCaseInsensitiveHash_unichar_ascii(u"AB", 2), h + (h << 2));
    EXPECT_EQ(MVCaseInsensitiveHash_unichar_ascii(u"ab", 2), h + (h << 2));
    EXPECT_EQ(MVCaseInsensitiveHash_unichar_ascii(u"", 0), 0u);
    // Only 'A'..'Z' are lowered: the ASCII hash is wrong for other letters, as documented.
    EXPECT_NE(MVCaseInsensitiveHash_ascii(u"É"_qs), MVCaseInsensitiveHash_ascii(u"é"_qs));
}

TEST(CaseInsensitiveHash, UnicodeHashAgreesWithAsciiOnAsciiAndWithEqualityBeyond)
{
    EXPECT_EQ(MVCaseInsensitiveHash_unicode("Hello World"), MVCaseInsensitiveHash_ascii("Hello World"));
    EXPECT_EQ(MVCaseInsensitiveHash_unichar_unicode(units("MiXeD"), 5), MVCaseInsensitiveHash_ascii("mixed"));

    // Pairs that compare equal ignoring case must hash alike, including those where lower-casing differs.
    const QString pairs[][2] = {
        {u"ÉCOLE"_qs, u"école"_qs},
        {u"ΣΟΦΟΣ"_qs, u"σοφος"_qs},
        {u"ς"_qs, u"Σ"_qs},
        {u"ſ"_qs, u"S"_qs},
        {u"µ"_qs, u"Μ"_qs},
        {QString::fromUcs4(U"\U00010400x"), QString::fromUcs4(U"\U00010428X")},  // Deseret, a surrogate pair
        // A surrogate pair cut by the 24th unit.
        {QString(23, u'a') + QString::fromUcs4(U"\U00010400"), QString(23, u'A') + QString::fromUcs4(U"\U00010428")},
    };
    for (const auto& pair : pairs) {
        ASSERT_TRUE(foundation::caseInsensitiveEquals(pair[0], pair[1])) << pair[0].toStdString();
        EXPECT_EQ(MVCaseInsensitiveHash_unicode(pair[0]), MVCaseInsensitiveHash_unicode(pair[1]))
            << pair[0].toStdString();
    }
}

TEST(CaseInsensitiveHash, ReadsOnlyTheFirst24Units)
{
    const QString prefix(24, u'k');
    EXPECT_EQ(MVCaseInsensitiveHash_unicode(prefix + "one"), MVCaseInsensitiveHash_unicode(prefix + "two"));
    EXPECT_EQ(MVCaseInsensitiveHash_ascii(prefix + "one"), MVCaseInsensitiveHash_ascii(prefix));
    EXPECT_NE(MVCaseInsensitiveHash_unicode(prefix.left(23) + "a"), MVCaseInsensitiveHash_unicode(prefix));
}

struct EqualityCase
{
    const char16_t* a;
    const char16_t* b;
    bool equal;
};

class CaseInsensitiveEquality : public testing::TestWithParam<EqualityCase> {};

TEST_P(CaseInsensitiveEquality, NeedsTheSameLengthAndEqualFolding)
{
    EXPECT_EQ(foundation::caseInsensitiveEquals(QString::fromUtf16(GetParam().a), QString::fromUtf16(GetParam().b)),
              GetParam().equal);
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseInsensitiveEquality,
                         testing::Values(EqualityCase{u"Name", u"NAME", true},
                                         EqualityCase{u"Straße", u"STRASSE", false},
                                         EqualityCase{u"Straße", u"STRAßE", true},
                                         EqualityCase{u"abc", u"abd", false},
                                         EqualityCase{u"", u"", true}));

TEST(MVMutableCaseInsensitiveStringDictionary, FindsKeysInAnyCaseAndKeepsOneEntry)
{
    for (const auto keyHash : {Dictionary::KeyHash::Unicode, Dictionary::KeyHash::ASCII}) {
        Dictionary dictionary(keyHash);
        dictionary.setObject(1, "Name");
        EXPECT_EQ(dictionary.objectForKey("NAME"), QVariant(1));
        EXPECT_EQ(dictionary.objectForKey("name"), QVariant(1));
        dictionary.setObject(2, "NAME");
        EXPECT_EQ(dictionary.allKeys(), QStringList{"NAME"});
        EXPECT_EQ(dictionary.allValues(), QVariantList{2});
        dictionary.removeObjectForKey("nAmE");
        EXPECT_TRUE(dictionary.allKeys().isEmpty());
    }
}

TEST(MVMutableCaseInsensitiveStringDictionary, TellsApartKeysThatDifferInLengthOrAfterUnit24)
{
    Dictionary dictionary;
    dictionary.setObject("german", u"Straße"_qs);
    EXPECT_FALSE(dictionary.objectForKey("STRASSE").isValid());
    EXPECT_EQ(dictionary.objectForKey(u"STRAßE"_qs), QVariant("german"));

    const QString prefix(30, u'x');
    dictionary.setObject("one", prefix + "one");
    dictionary.setObject("two", prefix + "two");
    EXPECT_EQ(dictionary.objectForKey(prefix.toUpper() + "ONE"), QVariant("one"));
    EXPECT_EQ(dictionary.objectForKey(prefix + "Two"), QVariant("two"));
    EXPECT_EQ(dictionary.allKeys().size(), 3);
}

TEST(MVMutableCaseInsensitiveStringDictionary, IgnoresNullKeysAndRefusesNullValues)
{
    Dictionary dictionary;
    dictionary.setObject(1, QString());
    dictionary.removeObjectForKey(QString());
    EXPECT_FALSE(dictionary.objectForKey(QString()).isValid());
    EXPECT_TRUE(dictionary.allKeys().isEmpty());
    EXPECT_THROW(dictionary.setObject(QVariant(), "key"), platform::Exception);
}

TEST(MVMutableCaseInsensitiveStringDictionary, CopyKeepsKeysValuesAndKeyHash)
{
    Dictionary source(Dictionary::KeyHash::ASCII);
    source.setObject("v", "Key");
    const auto copy = source.mutableCopy();
    EXPECT_EQ(copy->keyHash(), Dictionary::KeyHash::ASCII);
    EXPECT_EQ(copy->objectForKey("KEY"), QVariant("v"));
    copy->removeAllObjects();
    EXPECT_EQ(source.objectForKey("key"), QVariant("v"));
}

TEST(MVMutableCaseInsensitiveStringDictionary, MayBeSharedBetweenThreads)
{
    Dictionary dictionary;
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i)
            dictionary.setObject(i, QStringLiteral("Key%1").arg(i % 50));
    });
    for (int i = 0; i < 200; ++i) {
        const auto copy = dictionary.mutableCopy();
        EXPECT_LE(copy->allKeys().size(), 50);
        dictionary.objectForKey("KEY7");
    }
    writer.join();
    EXPECT_EQ(dictionary.allKeys().size(), 50);
}

TEST(MVMutableKeyPathDictionary, CreatesLevelsAndFindsValuesAlongPaths)
{
    MVMutableKeyPathDictionary dictionary;
    dictionary.setObject("h264", {"Video", "codec"});
    dictionary.setObjectForKeys(30, "Video", "rate");
    EXPECT_EQ(dictionary.objectForKeys("Video", "codec"), QVariant("h264"));
    EXPECT_EQ(dictionary.objectForKeyPath({"Video", "rate"}), QVariant(30));
    EXPECT_FALSE(dictionary.objectForKeyPath({"VIDEO", "codec"}).isValid());
    EXPECT_FALSE(dictionary.objectForKeys("Audio", "codec").isValid());
    EXPECT_EQ(dictionary.objectForKeyPath({"Video"}).toMap().keys(), (QStringList{"codec", "rate"}));
    EXPECT_EQ(dictionary.objectForKeys().toMap().keys(), QStringList{"Video"});
    EXPECT_EQ(dictionary.allKeys(), QStringList{"Video"});

    dictionary.setObject("ignored", {});
    dictionary.removeObjectForKeys("Video", "codec");
    EXPECT_EQ(dictionary.objectForKeyPath({"Video"}).toMap().keys(), QStringList{"rate"});
}

TEST(MVMutableKeyPathDictionary, RemovingCreatesTheMissingLevels)
{
    MVMutableKeyPathDictionary dictionary;
    dictionary.removeObjectForKeyPath({"a", "b"});
    EXPECT_EQ(dictionary.allKeys(), QStringList{"a"});
    EXPECT_EQ(dictionary.objectForKeys("a"), QVariant(QVariantMap()));
}

TEST(MVMutableKeyPathDictionary, RaisesForAPathThroughAValueThatIsNotADictionary)
{
    for (const bool caseInsensitive : {false, true}) {
        std::unique_ptr<MVMutableKeyPathDictionary> dictionary;
        if (caseInsensitive)
            dictionary = std::make_unique<MVMutableCaseInsensitiveKeyPathDictionary>();
        else
            dictionary = std::make_unique<MVMutableKeyPathDictionary>();
        dictionary->setObjectForKeys(1, "a", "leaf");
        EXPECT_THROW(dictionary->setObjectForKeys(2, "a", "leaf", "deeper"), platform::Exception);
        EXPECT_THROW(dictionary->objectForKeys("a", "leaf", "deeper"), platform::Exception);
        EXPECT_THROW(dictionary->removeObjectForKeys("a", "leaf", "deeper"), platform::Exception);
        dictionary->setObjectForKeys(3, "top");
        EXPECT_THROW(dictionary->setObjectForKeys(4, "top", "x"), platform::Exception);
        EXPECT_EQ(dictionary->objectForKeys("a", "leaf"), QVariant(1));
        EXPECT_EQ(dictionary->objectForKeys("top"), QVariant(3));
    }
}

TEST(MVMutableCaseInsensitiveKeyPathDictionary, OnlyTheRootIgnoresCase)
{
    MVMutableCaseInsensitiveKeyPathDictionary dictionary;
    dictionary.setObjectForKeys("h264", "Video", "codec");
    EXPECT_EQ(dictionary.objectForKeys("VIDEO", "codec"), QVariant("h264"));
    EXPECT_FALSE(dictionary.objectForKeys("video", "CODEC").isValid());
    dictionary.setObjectForKeys(30, "video", "rate");
    EXPECT_EQ(dictionary.allKeys().size(), 1);
    EXPECT_EQ(dictionary.objectForKeys("Video", "codec"), QVariant("h264"));
    EXPECT_EQ(dictionary.objectForKeys("Video", "rate"), QVariant(30));

    const auto root = dictionary.objectForKeyPath({}).value<std::shared_ptr<Dictionary>>();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->objectForKey("VIDEO").isValid());

    dictionary.removeObjectForKeys("VIDEO", "codec");
    EXPECT_EQ(dictionary.objectForKeys("Video").toMap().keys(), QStringList{"rate"});
}

TEST(MVMutableStringSet, DefaultIsCaseSensitiveAndOptionsChooseTheMatching)
{
    MVMutableStringSet sensitive;
    sensitive.addStrings({"abc", "ABC"});
    EXPECT_TRUE(sensitive.isCaseSensitive());
    EXPECT_EQ(sensitive.count(), 2);
    EXPECT_FALSE(sensitive.containsString("Abc"));

    for (const unsigned options : {0u, MVMutableStringSet::kASCIIStrings}) {
        MVMutableStringSet insensitive(options);
        insensitive.addString("abc");
        insensitive.addString("ABC");
        insensitive.addString(QString());
        EXPECT_FALSE(insensitive.isCaseSensitive());
        EXPECT_EQ(insensitive.allStrings(), QStringList{"ABC"});
        EXPECT_TRUE(insensitive.containsString("aBc"));
        EXPECT_FALSE(insensitive.containsString(QString()));

        const auto copy = insensitive.copy();
        insensitive.removeAllStrings();
        EXPECT_EQ(insensitive.count(), 0);
        ASSERT_NE(copy, nullptr);
        EXPECT_FALSE(copy->isCaseSensitive());
        EXPECT_TRUE(copy->containsString("abc"));
    }
}

TEST(MVStringSet, IsEmptyByItself)
{
    const MVStringSet set;
    EXPECT_EQ(set.copy(), nullptr);
    EXPECT_FALSE(set.containsString("a"));
    EXPECT_TRUE(set.allStrings().isEmpty());
    EXPECT_EQ(set.count(), 0);
    EXPECT_FALSE(set.isCaseSensitive());
}

TEST(MVCaseInsensitiveStringSet, KeepsTheListAndMatchesIgnoringCase)
{
    const MVCaseInsensitiveStringSet set({"One", "ONE", "Two"});
    EXPECT_EQ(set.allStrings(), (QStringList{"One", "ONE", "Two"}));
    EXPECT_TRUE(set.containsString("one"));
    EXPECT_TRUE(set.containsString("tWO"));
    EXPECT_FALSE(set.containsString("three"));
    EXPECT_THROW(set.containsString(QString()), platform::Exception);
}

TEST(MVCaseInsensitiveStringArray, FindsTheFirstStringEqualIgnoringCase)
{
    const MVCaseInsensitiveStringArray array(QVariantList{"alpha", "Beta", "BETA"});
    EXPECT_EQ(array.count(), 3);
    EXPECT_EQ(array.objectAtIndex(2), "BETA");
    EXPECT_EQ(array.indexOfString("beta"), 1);
    EXPECT_TRUE(array.containsString("ALPHA"));
    EXPECT_EQ(array.indexOfString("gamma"), NSNotFound);
    EXPECT_THROW(array.objectAtIndex(3), platform::Exception);

    const QVariantList mixed{"x", 5, "Y"};
    EXPECT_EQ(foundation::indexOfCaseInsensitiveString(mixed, "y"), 2);
    EXPECT_TRUE(foundation::caseInsensitiveContainsString(mixed, "X"));
    EXPECT_EQ(foundation::caseInsensitiveCopy({"a", "B"}).indexOfString("b"), 1);
}

namespace {

[[noreturn]] void printExpressionAndAbort(const char*, const char*, int, const char* expression)
{
    std::fprintf(stderr, "assertion: %s\n", expression);
    std::abort();
}

}  // namespace

TEST(MVCaseInsensitiveStringArrayDeathTest, NonStringElementsEndInTheAssertionHandler)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            platform::setAssertionHandler(printExpressionAndAbort);
            MVCaseInsensitiveStringArray(QVariantList{"a", 1});
        },
        "assertion: \\[string isKindOfClass:\\[NSString class\\]\\]");
    // Only the elements reached are checked.
    EXPECT_DEATH(
        {
            platform::setAssertionHandler(printExpressionAndAbort);
            foundation::caseInsensitiveContainsString({"a", 1}, "b");
        },
        "assertion: \\[arrayString isKindOfClass:\\[NSString class\\]\\]");
    EXPECT_TRUE(foundation::caseInsensitiveContainsString({"a", 1}, "A"));
}

struct QueryCase
{
    const char* url;
    const char* name;
    std::optional<foundation::URLQueryItem> expected;
};

class QueryItemWithName : public testing::TestWithParam<QueryCase> {};

TEST_P(QueryItemWithName, MatchesLikeIgnoringCaseWithWildcards)
{
    EXPECT_EQ(foundation::queryItemWithName(QUrl(GetParam().url), GetParam().name), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueryItemWithName,
    testing::Values(QueryCase{"tessaro://stop?name=x", "Name", foundation::URLQueryItem{"name", "x"}},
                    QueryCase{"tessaro://stop?name=x", "n*", foundation::URLQueryItem{"name", "x"}},
                    QueryCase{"tessaro://stop?other=1&name=x", "N?ME", foundation::URLQueryItem{"name", "x"}},
                    QueryCase{"tessaro://stop?first=1&fast=2", "f*st", foundation::URLQueryItem{"first", "1"}},
                    QueryCase{"tessaro://stop?name=x", "nam", std::nullopt},
                    QueryCase{"tessaro://stop?name=x", "name?", std::nullopt},
                    QueryCase{"tessaro://stop", "name", std::nullopt},
                    QueryCase{"tessaro://record?file%20name=My%20Movie", "FILE NAME",
                              foundation::URLQueryItem{"file name", "My Movie"}}));

TEST(CaseInsensitiveLikeMatch, StaysQuickOnHostilePatterns)
{
    const QString text(5000, u'a');
    const QString pattern = QString("*a").repeated(40) + "b";
    EXPECT_FALSE(foundation::caseInsensitiveLikeMatch(text, pattern));
    EXPECT_TRUE(foundation::caseInsensitiveLikeMatch(text + "B", pattern));
    EXPECT_TRUE(foundation::caseInsensitiveLikeMatch("", "*"));
    EXPECT_FALSE(foundation::caseInsensitiveLikeMatch("", "?"));
}
