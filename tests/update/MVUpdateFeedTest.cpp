#include "LoopbackServer.h"
#include "UpdateFixtures.h"
#include "platform/URLTransfer.h"
#include "platform/UserDefaultsStore.h"
#include "update/MVUpdate.h"
#include "update/MVUpdateFeed.h"
#include "update/MVUpdateHost.h"
#include "update/MVUpdateTrack.h"
#include "update/MVUpdater.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

using testsupport::Answer;
using testsupport::LoopbackServer;

struct EscapeCase {
    const char* text;
    const char* escaped;
};

void PrintTo(const EscapeCase& c, std::ostream* out)
{
    *out << '"' << c.text << '"';
}

class EscapeForURLTable : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeForURLTable, EscapesExactlyTheTwentyCharacters)
{
    EXPECT_EQ(EscapeForURL(QString::fromUtf8(GetParam().text)), QString::fromUtf8(GetParam().escaped));
}

INSTANTIATE_TEST_SUITE_P(
    Table, EscapeForURLTable,
    testing::Values(EscapeCase{"!*'();:@&=+$,/?%#[] ", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20"},
                    EscapeCase{"Tessaro Pro", "Tessaro%20Pro"}, EscapeCase{"a-b_c.d~e", "a-b_c.d~e"},
                    EscapeCase{"Ünï\"<>", "Ünï\"<>"}, EscapeCase{"", ""}));

// A host with a name that needs escaping, a fixed identifier and an answer server.
class UpdateFeed : public testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::privateHome();
        MVUpdater::Services services;
        services.schedulesChecks = false;
        MVUpdater::setSharedUpdater(std::make_unique<MVUpdater>(services));
        QVariantMap info{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.tessaro.Tessaro")},
                         {QStringLiteral("CFBundleDisplayName"), QStringLiteral("Tessaro Pro & Ünï")},
                         {QStringLiteral("CFBundleVersion"), QStringLiteral("410")}};
        ASSERT_TRUE(testsupport::writeFile(m_folder.path() + QStringLiteral("/Info.plist"),
                                           platform::writePropertyList(info, platform::PropertyListFormat::Xml, nullptr)));
        MVUpdateHost::setSharedBundlePath(m_folder.path());
        platform::UserDefaultsStore::standard().setValue(MVUpdatePrefAnonymousUUIDKey,
                                                         QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));
    }
    void TearDown() override
    {
        MVUpdateHost::setSharedBundlePath({});
        MVUpdater::setSharedUpdater(nullptr);
        MVUpdateFeed::setTimeoutSecondsForTesting(30);
    }

    struct Result {
        std::shared_ptr<MVUpdateFeed> feed;
        platform::Error error;
    };
    Result fetch(const QString& url, const QVariantMap& parameters = {},
                 const std::optional<MVUpdateSystemProfile>& profile = std::nullopt)
    {
        Result result;
        MVUpdateFeed::fetchFeedAtURL(QUrl(url), parameters, profile,
                                     [&](const std::shared_ptr<MVUpdateFeed>& feed, const platform::Error& error) {
                                         result.feed = feed;
                                         result.error = error;
                                     });
        return result;
    }
    Result fetchAnswer(const Answer& answer)
    {
        m_server.answer("/feed", answer);
        return fetch(m_server.url(QStringLiteral("/feed")));
    }

    QTemporaryDir m_folder;
    LoopbackServer m_server;
};

TEST_F(UpdateFeed, AGetCarriesTheIdentityInTheQuery)
{
    m_server.answer("/feed", {200, "application/json", "{}"});
    m_server.answer("/q", {200, "application/json", "{}"});
    ASSERT_TRUE(fetch(m_server.url(QStringLiteral("/feed"))).error.isNull());
    ASSERT_TRUE(fetch(m_server.url(QStringLiteral("/q?channel=1"))).error.isNull());
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/feed?appName=Tessaro%20Pro%20%26%20%C3%9Cn%C3%AF&appVersion=410"
                                  "&anonymousUUID=0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    EXPECT_FALSE(requests[0].headers.contains("content-type"));
    EXPECT_TRUE(requests[0].body.isEmpty());
    EXPECT_TRUE(requests[1].target.startsWith("/q?channel=1&appName=Tessaro%20Pro"));
}

TEST_F(UpdateFeed, ParametersGoAsAPostInTheOrderTheyWereSet)
{
    m_server.answer("/feed", {200, "application/json", "{}"});
    ASSERT_TRUE(fetch(m_server.url(QStringLiteral("/feed")), {{QStringLiteral("weeklyStats"), QStringLiteral("[1,2]")},
                                                              {QStringLiteral("appName"), QStringLiteral("replaced")}})
                    .error.isNull());
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].headers.value("content-type"), "application/json");
    // The identity is set last, so it replaces a parameter of the same name in its place.
    EXPECT_EQ(requests[0].body, QByteArray("{\n"
                                           "    \"appName\": \"Tessaro Pro & Ünï\",\n"
                                           "    \"weeklyStats\": \"[1,2]\",\n"
                                           "    \"appVersion\": \"410\",\n"
                                           "    \"anonymousUUID\": \"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0\"\n"
                                           "}\n"));
}

TEST_F(UpdateFeed, TheSystemProfileComesFirst)
{
    MVUpdateSystemProfile::Sources none;
    MVUpdateSystemProfile profile(none);
    profile.setOSVersion(QStringLiteral("12.5"));
    MVUpdateFeed feed(QUrl(QStringLiteral("https://example.invalid/feed")), {}, profile);
    const QByteArray body = feed.requestBody();
    EXPECT_TRUE(body.startsWith("{\n    \"systemProfile\": {\n        "));
    EXPECT_LT(body.indexOf("\"systemProfile\""), body.indexOf("\"appName\""));
    EXPECT_TRUE(MVUpdateFeed(QUrl(QStringLiteral("https://example.invalid/feed")), {}, std::nullopt).requestBody().isEmpty());
}

TEST_F(UpdateFeed, AnAbsentAnonymousIdentifierIsMadeOnceAndKept)
{
    platform::UserDefaultsStore::standard().removeValue(MVUpdatePrefAnonymousUUIDKey);
    const QString made = MVUpdateFeed::anonymousUUID();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")).match(made).hasMatch());
    EXPECT_EQ(MVUpdateFeed::anonymousUUID(), made);
}

TEST_F(UpdateFeed, ReadsTracksOfUpdatesAndPostsFromJSON)
{
    const QByteArray document = R"({
      "release": [
        {"title": "Newest", "build": "415", "downloadURL": "https://example.invalid/T.zip", "date": "2026-01-02 03:04:05",
         "releaseNotesURL": "https://example.invalid/notes.html"},
        {"title": "Shown as build", "build": "412", "webpageURL": "https://example.invalid/page"},
        {"title": "No build", "version": "9", "downloadURL": "https://example.invalid/x.zip"},
        {"title": "No address", "build": "500"},
        {"title": "Too old", "build": "400", "downloadURL": "https://example.invalid/old.zip"},
        {"title": "Other system", "build": "420", "downloadURL": "https://example.invalid/s.zip", "maxSystemVersion": "1.0"},
        {"type": "post", "title": "News", "postURL": "https://example.invalid/news", "date": "2026-01-01 00:00:00"},
        {"type": "post", "title": "No address"}
      ],
      "beta": []
    })";
    const Result result = fetchAnswer({200, "application/json", document});
    ASSERT_TRUE(result.error.isNull()) << result.error.description().toStdString();
    ASSERT_EQ(result.feed->releaseTracks().size(), 2);
    const auto release = result.feed->releaseTracks().value(QStringLiteral("release"));
    ASSERT_EQ(release->updates().size(), 2u);
    EXPECT_EQ(release->updates()[0]->title(), QStringLiteral("Newest"));
    EXPECT_EQ(release->updates()[0]->displayVersion(), QStringLiteral("415"));
    EXPECT_TRUE(release->updates()[0]->date().isValid());
    EXPECT_EQ(release->updates()[1]->displayVersion(), QStringLiteral("412"));
    EXPECT_FALSE(release->updates()[1]->canBeDownloaded());
    ASSERT_EQ(release->posts().size(), 1u);
    EXPECT_EQ(release->posts()[0]->postURL(), QUrl(QStringLiteral("https://example.invalid/news")));
    EXPECT_TRUE(result.feed->releaseTracks().value(QStringLiteral("beta"))->updates().empty());
    EXPECT_EQ(result.feed->updates().size(), 2u);
}

struct FormatCase {
    const char* name;
    const char* contentType;
    const char* body;
};

void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.name;
}

class MalformedFeeds : public UpdateFeed, public testing::WithParamInterface<FormatCase> {};

TEST_P(MalformedFeeds, FailAsAWholeWithTheFormatError)
{
    const Result result = fetchAnswer({200, GetParam().contentType, GetParam().body});
    ASSERT_TRUE(result.feed);
    EXPECT_EQ(result.error.domain(), MVUpdaterErrorDomain);
    EXPECT_EQ(result.error.code(), 0);
    EXPECT_EQ(result.error.localizedFailureReason(), QStringLiteral("The format of the update feed is invalid."));
    EXPECT_FALSE(result.feed->hasReleaseTracks());
    EXPECT_TRUE(result.feed->updates().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedFeeds,
    testing::Values(FormatCase{"TrackIsAnObject", "application/json", R"({"release": {"build": "1"}})"},
                    FormatCase{"ElementIsAString", "application/json", R"({"release": ["1"]})"},
                    FormatCase{"TopLevelArray", "application/json", R"([])"},
                    FormatCase{"NotJSON", "application/json", "{"},
                    // Only the bare type means JSON; with a parameter the answer is read as RSS, which it is not.
                    FormatCase{"JSONWithCharset", "application/json; charset=utf-8", R"({"release": []})"},
                    FormatCase{"HTMLPage", "text/html", "<html><body>hello</body></html>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateFeed, ReadsAnRSSAppcastWhoseEnclosureWins)
{
    const QByteArray appcast = R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
 <channel>
  <item>
   <title>Tessaro 1.5</title>
   <sparkle:version>999</sparkle:version>
   <sparkle:releaseNotesLink> https://example.invalid/notes.html </sparkle:releaseNotesLink>
   <pubDate>2026-02-01 10:00:00</pubDate>
   <enclosure url="https://example.invalid/T.tar.gz" sparkle:version="450" sparkle:shortVersionString="1.5" length="10"/>
  </item>
  <item><title>No version</title><enclosure url="https://example.invalid/a.zip"/></item>
  <item><title>Page only</title><sparkle:version>430</sparkle:version><link>https://example.invalid/page</link></item>
  <item><title>No address</title><sparkle:version>440</sparkle:version></item>
 </channel>
</rss>)";
    const Result result = fetchAnswer({200, "application/rss+xml", appcast});
    ASSERT_TRUE(result.error.isNull()) << result.error.description().toStdString();
    const auto& updates = result.feed->updates();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0]->version(), QStringLiteral("450"));
    EXPECT_EQ(updates[0]->displayVersion(), QStringLiteral("1.5"));
    EXPECT_EQ(updates[0]->releaseNotesURL(), QUrl(QStringLiteral("https://example.invalid/notes.html")));
    EXPECT_EQ(updates[0]->fileURL(), QUrl(QStringLiteral("https://example.invalid/T.tar.gz")));
    EXPECT_EQ(updates[1]->linkURL(), QUrl(QStringLiteral("https://example.invalid/page")));
    EXPECT_EQ(updates[1]->displayVersion(), QStringLiteral("430"));
}

TEST_F(UpdateFeed, AStatusOtherThan200NamesIt)
{
    const Result result = fetch(m_server.url(QStringLiteral("/nothing-here")));
    EXPECT_EQ(result.error.domain(), MVUpdaterErrorDomain);
    EXPECT_EQ(result.error.localizedFailureReason(), QStringLiteral("An http status of 404 occurred when accessing the feed."));
}

TEST_F(UpdateFeed, ASilentServerEndsInTheNetworkError)
{
    MVUpdateFeed::setTimeoutSecondsForTesting(1);
    Answer silent;
    silent.silent = true;
    const Result result = fetchAnswer(silent);
    EXPECT_EQ(result.error.domain(), MVUpdaterErrorDomain);
    EXPECT_EQ(result.error.localizedDescription(), QStringLiteral("Could not check for updates because of a network error."));
    const auto underlying = result.error.underlyingError();
    ASSERT_TRUE(underlying);
    EXPECT_EQ(underlying->domain(), platform::NSURLErrorDomain);
    EXPECT_EQ(underlying->code(), platform::kURLErrorTimedOut);
}

TEST_F(UpdateFeed, PlainHTTPReachesOnlyLoopback)
{
    EXPECT_TRUE(platform::URLTransfer::isAllowedURL(QUrl(QStringLiteral("http://127.0.0.1:1/feed"))));
    EXPECT_TRUE(platform::URLTransfer::isAllowedURL(QUrl(QStringLiteral("http://localhost:1/feed"))));
    platform::Error error;
    EXPECT_FALSE(platform::URLTransfer::isAllowedURL(QUrl(QStringLiteral("http://example.invalid/feed")), &error));
    EXPECT_EQ(error.code(), platform::kURLErrorAppTransportSecurityRequiresSecureConnection);
    EXPECT_FALSE(platform::URLTransfer::isAllowedURL(QUrl(QStringLiteral("file:///etc/passwd"))));
    platform::URLTransfer::setAllowsPlainHTTPToLoopback(false);
    EXPECT_FALSE(platform::URLTransfer::isAllowedURL(QUrl(QStringLiteral("http://127.0.0.1:1/feed"))));
    platform::URLTransfer::setAllowsPlainHTTPToLoopback(true);
}

TEST_F(UpdateFeed, ARedirectToPlainHTTPElsewhereIsRefused)
{
    Answer redirect{302, "text/html", ""};
    redirect.extraHeaders = "Location: http://example.invalid/feed\r\n";
    const Result result = fetchAnswer(redirect);
    const auto underlying = result.error.underlyingError();
    ASSERT_TRUE(underlying);
    EXPECT_EQ(underlying->code(), platform::kURLErrorAppTransportSecurityRequiresSecureConnection);
    EXPECT_EQ(m_server.requests().size(), 1);
}

}  // namespace
