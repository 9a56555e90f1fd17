#include "feedback/MVErrorEmailSupport.h"
#include "feedback/MVFeedbackSystemProfile.h"
#include "platform/Bundle.h"

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct MailtoCase {
    const char* recipient;
    const char* subject;
    const char* body;
    const char* expected;
};

class MailtoURL : public testing::TestWithParam<MailtoCase> {};

TEST_P(MailtoURL, EncodesAllButUnreservedCharacters)
{
    EXPECT_EQ(MVErrorEmailSupport::mailtoURL(QString::fromUtf8(GetParam().recipient),
                                             QString::fromUtf8(GetParam().subject), QString::fromUtf8(GetParam().body)),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MailtoURL,
    testing::Values(
        MailtoCase{"support@example.com", "Tessaro Error", "Hello",
                   "mailto:support%40example.com?subject=Tessaro%20Error&body=Hello"},
        // The separators of the address's own syntax stay inside the value they came in.
        MailtoCase{"s@example.com", "a&b=c", "x&cc=evil@example.com?bcc=y#z",
                   "mailto:s%40example.com?subject=a%26b%3Dc&body=x%26cc%3Devil%40example.com%3Fbcc%3Dy%23z"},
        MailtoCase{"a?cc=b@example.com", "", "", "mailto:a%3Fcc%3Db%40example.com?subject=&body="},
        MailtoCase{"s@example.com", "-._~", "100% + /:;,'!*()[]$",
                   "mailto:s%40example.com?subject=-._~&body=100%25%20%2B%20%2F%3A%3B%2C%27%21%2A%28%29%5B%5D%24"},
        MailtoCase{"s@example.com", "\xE2\x80\xA2 Fehler \xC3\xBC", "line 1\nline\t2\r\n",
                   "mailto:s%40example.com?subject=%E2%80%A2%20Fehler%20%C3%BC&body=line%201%0Aline%092%0D%0A"}));

TEST(MailtoURL, ReaderGetsBackExactlyOneRecipientAndTheWholeTexts)
{
    const QString body = QStringLiteral("Error Description: a & b\nkey = value?&cc=x@example.com\n\xE2\x80\xA2");
    const QUrl url(MVErrorEmailSupport::mailtoURL(QStringLiteral("support@example.com"),
                                                  QStringLiteral("Tessaro Error"), body));
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QStringLiteral("support@example.com"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 2);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Tessaro Error"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), body);
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("cc")));
}

using platform::Error;

Error withInfo(const char* domain, QVariantMap userInfo)
{
    return Error(QString::fromLatin1(domain), 1, std::move(userInfo));
}

Error around(const char* domain, const Error& underlying, QVariantMap userInfo = {})
{
    userInfo.insert(platform::NSUnderlyingErrorKey, QVariant::fromValue(underlying));
    return withInfo(domain, std::move(userInfo));
}

struct OfferCase {
    const char* name;
    std::function<Error()> make;
    bool offered;
};

class EmailSupportOffer : public testing::TestWithParam<OfferCase> {};

TEST_P(EmailSupportOffer, FollowsTheChainUnlessAnAttempterIsSet)
{
    EXPECT_EQ(MVErrorEmailSupport::shouldOfferEmailSupport(GetParam().make()), GetParam().offered);
}

const QVariantMap kEmail = {{QStringLiteral("email"), true}};
const QVariantMap kAttempter = {{platform::NSRecoveryAttempterErrorKey, QStringLiteral("shell")}};

INSTANTIATE_TEST_SUITE_P(
    Errors, EmailSupportOffer,
    testing::Values(OfferCase{"Plain", [] { return withInfo("A", {}); }, false},
                    OfferCase{"Marked", [] { return withInfo("A", kEmail); }, true},
                    OfferCase{"MarkedWithAttempter",
                              [] { return withInfo("A", {{QStringLiteral("email"), true},
                                                         {platform::NSRecoveryAttempterErrorKey, QStringLiteral("x")}}); },
                              false},
                    OfferCase{"MarkedTwoLevelsDown", [] { return around("A", around("B", withInfo("C", kEmail))); }, true},
                    OfferCase{"AttempterAboveAMarkedChain",
                              [] { return around("A", around("B", withInfo("C", kEmail)), kAttempter); }, false},
                    OfferCase{"UnmarkedChain", [] { return around("A", around("B", withInfo("C", {}))); }, false}),
    [](const testing::TestParamInfo<OfferCase>& info) { return std::string(info.param.name); });

TEST(EmailSupportTexts, BodySubjectAndClipboardReadExactly)
{
    const QVariantMap saved = platform::mainBundleInfo();
    platform::setMainBundleInfoValue(QStringLiteral("CFBundleName"), QStringLiteral("Tessaro"));
    platform::setMainBundleInfoValue(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4"));
    platform::setMainBundleInfoValue(QStringLiteral("CFBundleVersion"), QStringLiteral("1400"));
    platform::SystemProfileSources sources;
    sources.operatingSystemVersionText = [] { return QStringLiteral("Version 12 (Build 6.1.0)"); };
    const Error error(QStringLiteral("Dom"), 9,
                      {{platform::NSLocalizedDescriptionKey, QStringLiteral("Export failed")},
                       {QStringLiteral("email"), true},
                       {QStringLiteral("path"), QStringLiteral("/tmp/a&cc=x@example.com")}});
    const QString hyphens(60, QLatin1Char('-'));
    const QString body = MVErrorEmailSupport::standardBodyForError(error, sources);
    EXPECT_EQ(body, QStringLiteral("\u2022\u2022\u2022 Please describe when the error occurred. \u2022\u2022\u2022\n\n\n")
                        + hyphens + QStringLiteral("\nTessaro version 1.4 (1400).\n"
                                                   "Error Description: Export failed\nDom (9)\n\npath: /tmp/a&cc=x@example.com\n\n")
                        + hyphens + QLatin1Char('\n') + MVFeedbackSystemProfile(sources).stringValue()
                        + QLatin1Char('\n'));
    EXPECT_EQ(MVErrorEmailSupport::subject(), QStringLiteral("Tessaro Error"));
    EXPECT_EQ(MVErrorEmailSupport::clipboardText(QStringLiteral("support@example.com"), body),
              QStringLiteral("Send to support@example.com\n\n\n") + body);
    for (const QString& key : {QStringLiteral("CFBundleName"), QStringLiteral("CFBundleShortVersionString"),
                               QStringLiteral("CFBundleVersion")})
        platform::setMainBundleInfoValue(key, saved.value(key));
}

}  // namespace
