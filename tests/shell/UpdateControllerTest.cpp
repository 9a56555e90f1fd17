#include "app/shell/statistics/XRUsageStatistics.h"
#include "app/shell/update/PLUpdatePostWindowController.h"
#include "app/shell/update/XRUpdateController.h"
#include "app/shell/update/XRUpdateGlue.h"
#include "app/shell/window/XRToolbarUpdateButton.h"
#include "platform/URLTransfer.h"
#include "platform/UserDefaultsStore.h"
#include "update/MVUpdateFeed.h"
#include "update/MVUpdatePost.h"
#include "update/MVUpdateTrack.h"

#include "PanesTestSupport.h"
#include "ShellTestSupport.h"
#include "platform/DispatchQueue.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

const QUrl kFeedURL(QStringLiteral("https://updates.example.invalid/feed"));

// A release track with one update newer than any build, one post, or nothing.
const char* const kFeedWithUpdate = R"({"release": [
    {"title": "Tessaro 99", "build": "999999", "version": "99", "webpageURL": "https://example.invalid/99"}]})";
const char* const kFeedWithTwoUpdates = R"({"release": [
    {"title": "Tessaro 99", "build": "999999", "version": "99", "webpageURL": "https://example.invalid/99"},
    {"title": "Tessaro 98", "build": "999998", "version": "98", "webpageURL": "https://example.invalid/98"}]})";
const char* const kFeedWithPost = R"({"release": [
    {"type": "post", "title": "Big news", "postURL": "https://example.invalid/news"}]})";
const char* const kEmptyFeed = R"({"release": []})";

std::shared_ptr<MVUpdateFeed> feedOf(const char* json)
{
    auto feed = std::make_shared<MVUpdateFeed>(kFeedURL, QVariantMap{}, std::nullopt);
    platform::Error error;
    EXPECT_TRUE(feed->parseJSONData(QByteArray(json), &error)) << error.description().toStdString();
    return feed;
}

platform::Error offlineError(qint64 code)
{
    // What the feed reports for a transport failure: its own error with the URL error beneath.
    return MVUpdateFeed::errorForLoading(platform::Error(platform::NSURLErrorDomain, code));
}

void spinFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

bool spinUntil(const std::function<bool()>& condition, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (condition())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return condition();
}

// Widgets among the fixtures' members need the application first.
struct ApplicationFirst {
    ApplicationFirst() { shellTestApplication(); }
};

class UpdateGlue : public testing::Test
{
protected:
    ApplicationFirst m_application;
    UpdateGlue() : m_statsStore(QStringLiteral("org.tessaro.Tessaro"), m_statsFolder.path())
    {
        shellTestApplication();
        XRUsageStatistics::setServices({&m_statsStore, [this] { return m_today; }});
        auto& defaults = shelltest::freshStandardDefaults();
        defaults.setValue(MVUpdatePrefAutomaticallyChecksForUpdatesKey, true);
        defaults.setValue(MVUpdatePrefAutomaticallyDownloadsUpdatesKey, false);
        defaults.setValue(MVUpdatePrefSendsSystemProfileKey, false);
        defaults.setValue(MVUpdatePrefFeedURLKey, kFeedURL.toString());
        defaults.removeValue(MVUpdatePrefPostsCheckInfoKey);

        MVUpdater::Services updaterServices;
        updaterServices.schedulesChecks = false;
        updaterServices.fetchFeed = [this](const QUrl&, const QVariantMap& parameters,
                                           const std::optional<MVUpdateSystemProfile>&, MVUpdater::CheckHandler handler) {
            {
                std::lock_guard lock(m_mutex);
                m_parameters.push_back(parameters);
            }
            m_fetches.fetch_add(1);
            std::thread([this, handler] {
                while (m_hold.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                std::shared_ptr<MVUpdateFeed> feed;
                platform::Error error;
                {
                    std::lock_guard lock(m_mutex);
                    feed = m_answer;
                    error = m_error;
                }
                handler(feed ? feed : MVUpdateFeed::emptyFeed(kFeedURL), error);
            }).detach();
        };
        m_updater = std::make_unique<MVUpdater>(updaterServices);
    }
    ~UpdateGlue() override
    {
        m_hold.store(false);
        spinUntil([this] { return !m_updater->isChecking(); });
        spinFor(20);
        m_controller.reset();
        m_updater.reset();
        XRUsageStatistics::setServices({});
        platform::UserDefaultsStore::standard().setValue(MVUpdatePrefAutomaticallyChecksForUpdatesKey, false);
    }

    XRUpdateController::Services services()
    {
        XRUpdateController::Services s;
        s.updater = [this]() -> MVUpdater& { return *m_updater; };
        s.isFirstLaunch = [this] { return m_firstLaunch; };
        s.isRunningOnReadOnlyVolume = [this] { return m_readOnly; };
        s.volumePath = [] { return QStringLiteral("/media/user/Tessaro 2"); };
        s.visibleMainWindow = [] { return nullptr; };
        s.updateButton = [this] { return &m_button; };
        s.presentError = [this](const platform::Error& error, QWidget*) { m_presented.push_back(error); };
        s.showInformation = [this](const QString& message, const QString& informative, QWidget*) {
            m_information.push_back(message + QLatin1Char('|') + informative);
        };
        s.askToMove = [this](const QString& message, const QString& informative, QWidget*) {
            m_moveQuestions.push_back(message + QLatin1Char('|') + informative);
            return m_answerMove;
        };
        s.moveToApplicationsFolder = [this] { ++m_moves; };
        s.showPanel = [this](const std::shared_ptr<MVUpdate>& update, std::uint64_t count, QWidget*) {
            m_panels.push_back({update, count});
        };
        s.showPosts = [this](const std::vector<std::shared_ptr<MVUpdatePost>>& posts) { m_shownPosts.push_back(posts); };
        s.launchCheckDelayMs = 0;
        s.visibleCheckAnswerDelayMs = 0;
        return s;
    }
    void makeController(bool launchCheck = false)
    {
        platform::UserDefaultsStore::standard().setValue(MVUpdatePrefAutomaticallyChecksForUpdatesKey, launchCheck);
        m_controller = std::make_unique<XRUpdateController>(services());
        platform::UserDefaultsStore::standard().setValue(MVUpdatePrefAutomaticallyChecksForUpdatesKey, true);
    }
    void answerWith(std::shared_ptr<MVUpdateFeed> feed, platform::Error error = {})
    {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(feed);
        m_error = std::move(error);
    }
    // Runs until the check has ended and its result has been taken on the main thread.
    void settle()
    {
        spinUntil([this] { return !m_updater->isChecking(); });
        // The answer hops to the main queue, then to a timer: let a few rounds of the main queue go by.
        for (int round = 0; round < 4; ++round) {
            auto ran = std::make_shared<std::atomic<bool>>(false);
            platform::DispatchQueue::main().async([ran] { ran->store(true); });
            spinUntil([ran] { return ran->load(); });
            spinFor(2);
        }
    }
    void storeWeeks(const QList<qint64>& keys)
    {
        XRUsageStatistics::WeeklyStats stats = XRUsageStatistics::weeklyStats();
        for (qint64 key : keys) {
            auto week = std::make_shared<XRUsageStatisticsWeeklyStats>();
            week->setNumberOfRecordings(2);
            week->setNumberOfRecordedSeconds(60);
            stats.insert(key, week);
        }
        XRUsageStatistics::saveWeeklyStats(stats);
    }
    QList<qint64> storedWeeks() { return XRUsageStatistics::weeklyStats().keys(); }

    QTemporaryDir m_statsFolder;
    platform::UserDefaultsStore m_statsStore;
    QDate m_today{2026, 12, 16};  // week 202651
    std::unique_ptr<MVUpdater> m_updater;
    std::unique_ptr<XRUpdateController> m_controller;
    XRToolbarUpdateButton m_button;

    std::mutex m_mutex;
    std::shared_ptr<MVUpdateFeed> m_answer;
    platform::Error m_error;
    std::vector<QVariantMap> m_parameters;
    std::atomic<int> m_fetches{0};
    std::atomic<bool> m_hold{false};

    bool m_firstLaunch = false;
    bool m_readOnly = false;
    bool m_answerMove = false;
    int m_moves = 0;
    std::vector<platform::Error> m_presented;
    QStringList m_information;
    QStringList m_moveQuestions;
    std::vector<std::pair<std::shared_ptr<MVUpdate>, std::uint64_t>> m_panels;
    std::vector<std::vector<std::shared_ptr<MVUpdatePost>>> m_shownPosts;
};

struct CheckCase {
    const char* name;
    const char* feed;      // null: the check fails with `errorCode`
    qint64 errorCode;
    bool showChecking;
    bool buttonShown;
    int panels;
    std::uint64_t panelCount;
    const char* information;  // the up-to-date note, or null
    const char* errorText;    // the presented error's description, or null
};

void PrintTo(const CheckCase& c, std::ostream* out)
{
    *out << c.name;
}

class UpdateGlueChecks : public UpdateGlue, public testing::WithParamInterface<CheckCase> {};

TEST_P(UpdateGlueChecks, TheResultSetsTheButtonAndTellsTheUser)
{
    const CheckCase& c = GetParam();
    makeController();
    answerWith(c.feed ? feedOf(c.feed) : nullptr, c.feed ? platform::Error() : offlineError(c.errorCode));
    m_hold.store(true);
    m_controller->checkForUpdateAndShowChecking(c.showChecking, c.showChecking);
    spinFor(20);
    EXPECT_EQ(m_button.isVisible() || !m_button.isHidden(), c.showChecking);
    EXPECT_EQ(m_button.isChecking(), c.showChecking);
    m_hold.store(false);
    settle();

    EXPECT_FALSE(m_button.isChecking());
    EXPECT_EQ(!m_button.isHidden(), c.buttonShown);
    ASSERT_EQ(int(m_panels.size()), c.panels);
    if (c.panels) {
        EXPECT_EQ(m_panels[0].first, m_controller->bestUpdate());
        EXPECT_EQ(m_panels[0].second, c.panelCount);
    }
    EXPECT_EQ(m_information, c.information ? QStringList{QString::fromUtf8(c.information)} : QStringList{});
    if (c.errorText) {
        ASSERT_EQ(m_presented.size(), 1u);
        EXPECT_EQ(m_presented[0].localizedDescription(), QString::fromUtf8(c.errorText));
    } else {
        EXPECT_TRUE(m_presented.empty());
    }
}

const char* const kNotConnected = "Tessaro cannot check for updates because you are not connected to the internet.";
const char* const kNetworkError = "Could not check for updates because of a network error.";

INSTANTIATE_TEST_SUITE_P(Cases, UpdateGlueChecks, testing::Values(
    CheckCase{"VisibleFindsAnUpdate", kFeedWithUpdate, 0, true, true, 1, 1, nullptr, nullptr},
    CheckCase{"VisibleCountsTheFeedsUpdates", kFeedWithTwoUpdates, 0, true, true, 1, 2, nullptr, nullptr},
    CheckCase{"VisibleUpToDate", kEmptyFeed, 0, true, false, 0, 0,
              "Tessaro is up to date.|You are running the latest version of Tessaro.", nullptr},
    CheckCase{"SilentFindsAnUpdateShowsNoPanel", kFeedWithUpdate, 0, false, true, 0, 0, nullptr, nullptr},
    CheckCase{"SilentUpToDateSaysNothing", kEmptyFeed, 0, false, false, 0, 0, nullptr, nullptr},
    CheckCase{"VisibleOffline", nullptr, platform::kURLErrorNotConnectedToInternet, true, false, 0, 0, nullptr, kNotConnected},
    CheckCase{"VisibleTimedOut", nullptr, platform::kURLErrorTimedOut, true, false, 0, 0, nullptr, kNotConnected},
    CheckCase{"VisibleRefusedKeepsItsOwnText", nullptr, platform::kURLErrorCannotConnectToHost, true, false, 0, 0, nullptr,
              kNetworkError},
    CheckCase{"SilentOfflineKeepsThePlatformsText", nullptr, platform::kURLErrorNotConnectedToInternet, false, false, 0, 0,
              nullptr, kNetworkError}));

TEST_F(UpdateGlue, TheNotConnectedErrorOffersTheWebsiteAndKeepsTheCause)
{
    const platform::Error shown = XRUpdateController::errorForVisibleCheck(offlineError(platform::kURLErrorTimedOut));
    EXPECT_EQ(shown.domain(), XRApplicationErrorDomain);
    EXPECT_EQ(shown.code(), 0);
    EXPECT_TRUE(shown.localizedRecoverySuggestion().startsWith(QStringLiteral("Check your connection and try again.\n\n")));
    EXPECT_TRUE(shown.localizedRecoverySuggestion().contains(XRUpdateController::websiteAddress()));
    ASSERT_TRUE(shown.underlyingError());
    EXPECT_EQ(shown.underlyingError()->domain(), MVUpdaterErrorDomain);
}

// A visible check asked for while a scheduled one runs gets that check's answer; when the update on offer did not
// change, the button must still stop animating.
TEST_F(UpdateGlue, AVisibleCheckJoiningARunningOneLeavesCheckingWhenTheOfferIsUnchanged)
{
    makeController();
    answerWith(feedOf(kFeedWithUpdate));
    m_controller->checkForUpdateAndShowChecking(false, false);
    settle();
    ASSERT_TRUE(m_controller->bestUpdate());

    answerWith(feedOf(kFeedWithUpdate));
    m_hold.store(true);
    m_updater->checkForUpdate();  // the schedule's check, without a handler
    spinUntil([this] { return m_fetches.load() == 2; });
    m_controller->checkForUpdateAndShowChecking(true, false);
    spinFor(20);
    EXPECT_TRUE(m_button.isChecking());
    m_hold.store(false);
    settle();
    EXPECT_EQ(m_fetches.load(), 2);
    EXPECT_FALSE(m_button.isChecking());
    EXPECT_FALSE(m_button.isHidden());
    EXPECT_FALSE(m_button.isCycling());
}

TEST_F(UpdateGlue, TheUpdateButtonOpensThePanelOnlyWhenNotChecking)
{
    makeController();
    answerWith(feedOf(kFeedWithUpdate));
    m_controller->checkForUpdateAndShowChecking(false, false);
    settle();
    m_button.click();
    ASSERT_EQ(m_panels.size(), 1u);
    m_controller->showToolbarUpdateItemAndShowChecking(true);
    m_button.click();
    EXPECT_EQ(m_panels.size(), 1u);
}

TEST_F(UpdateGlue, EveryCheckSendsThePastWeeksAndOnlyAGoodScheduledCheckRemovesThem)
{
    storeWeeks({202649, 202650, 202651});
    makeController();
    const QList<qint64> everyWeek{202649, 202650, 202651};

    // Asked for by the user: sent, kept.
    answerWith(feedOf(kEmptyFeed));
    m_controller->checkForUpdateAndShowChecking(true, false);
    settle();
    ASSERT_EQ(m_parameters.size(), 1u);
    EXPECT_EQ(XRUsageStatistics::weekKeysOfJSON(m_parameters[0].value(QStringLiteral("weeklyStats")).toString()),
              (QList<qint64>{202649, 202650}));
    EXPECT_EQ(storedWeeks(), everyWeek);

    // Scheduled and failed: kept for the next one.
    answerWith(nullptr, offlineError(platform::kURLErrorNotConnectedToInternet));
    m_updater->checkForUpdate();
    settle();
    EXPECT_EQ(storedWeeks(), everyWeek);

    // Scheduled and answered, while the week turned: only the weeks sent go.
    answerWith(feedOf(kEmptyFeed));
    m_hold.store(true);
    m_updater->checkForUpdate();
    spinUntil([this] { return m_fetches.load() == 3; });
    m_today = QDate(2026, 12, 23);  // 202651 is past now, but was not sent
    m_hold.store(false);
    settle();
    EXPECT_EQ(storedWeeks(), (QList<qint64>{202651}));
}

TEST_F(UpdateGlue, NewsOpensOnceAndNeverAtTheFirstLaunch)
{
    m_firstLaunch = true;
    makeController();
    answerWith(feedOf(kFeedWithPost));
    m_controller->checkForUpdateAndShowChecking(false, false);
    settle();
    EXPECT_TRUE(m_shownPosts.empty());
    ASSERT_TRUE(m_controller->track());
    EXPECT_EQ(m_controller->track()->recommendedPosts().size(), 1u) << "the first launch marked the post as handled";

    m_firstLaunch = false;
    answerWith(feedOf(kFeedWithPost));
    m_controller->checkForUpdateAndShowChecking(false, false);
    settle();
    ASSERT_EQ(m_shownPosts.size(), 1u);
    EXPECT_EQ(m_shownPosts[0][0]->title(), QStringLiteral("Big news"));

    answerWith(feedOf(kFeedWithPost));
    m_controller->checkForUpdateAndShowChecking(false, false);
    settle();
    EXPECT_EQ(m_shownPosts.size(), 1u);
}

TEST_F(UpdateGlue, TheLaunchCheckFollowsTheSettingAndTheVolume)
{
    answerWith(feedOf(kEmptyFeed));
    makeController(/*launchCheck=*/true);
    EXPECT_TRUE(spinUntil([this] { return m_fetches.load() == 1; }));
    settle();
    m_controller.reset();

    makeController(/*launchCheck=*/false);
    spinFor(100);
    EXPECT_EQ(m_fetches.load(), 1) << "automatic checks are off";
    m_controller.reset();

    m_readOnly = true;
    makeController(/*launchCheck=*/true);
    spinFor(100);
    EXPECT_EQ(m_fetches.load(), 1) << "a read-only copy checks nothing at launch";
}

TEST_F(UpdateGlue, AReadOnlyCopyNamesItsVolumeAndMovesOnlyWhenAsked)
{
    m_readOnly = true;
    makeController();
    m_controller->checkForUpdateAndShowChecking(true, true);
    spinFor(20);
    EXPECT_EQ(m_fetches.load(), 0);
    ASSERT_EQ(m_moveQuestions.size(), 1);
    EXPECT_EQ(m_moveQuestions[0],
              QStringLiteral("Tessaro is in a read-only volume and cannot be updated.|This copy of Tessaro is in a read-only "
                             "volume named \"Tessaro 2\". Copy Tessaro out of the read-only volume into your Applications "
                             "folder, and then relaunch Tessaro from there."));
    EXPECT_EQ(m_moves, 0);
    m_answerMove = true;
    m_controller->updateButtonAction();
    EXPECT_EQ(m_moves, 1);
    EXPECT_TRUE(m_panels.empty());
    EXPECT_EQ(XRUpdateController::readOnlyVolumeInformativeText(QString()),
              QStringLiteral("This copy of Tessaro is in a read-only volume. Copy Tessaro out of the read-only volume into "
                             "your Applications folder, and then relaunch Tessaro from there."));
}

struct WaitCase { bool recording, preparing; int exports; bool mayInstall; };
class UpdateInstallWaits : public testing::TestWithParam<WaitCase> {};

TEST_P(UpdateInstallWaits, WhileRecordingOrExporting)
{
    const WaitCase& c = GetParam();
    EXPECT_EQ(reasonInstallationMustWait(c.recording, c.preparing, c.exports).isEmpty(), c.mayInstall);
}

INSTANTIATE_TEST_SUITE_P(States, UpdateInstallWaits, testing::Values(
    WaitCase{false, false, 0, true}, WaitCase{true, false, 0, false}, WaitCase{false, true, 0, false},
    WaitCase{false, false, 1, false}, WaitCase{true, false, 3, false}));

// The news window.

std::shared_ptr<MVUpdatePost> post(const QString& title, const QString& url)
{
    auto p = std::make_shared<MVUpdatePost>();
    p->setTitle(title);
    p->setPostURL(QUrl(url));
    return p;
}

class UpdateNewsWindow : public testing::Test
{
protected:
    UpdateNewsWindow()
    {
        shellTestApplication();
        PLUpdatePostWindowController::setURLOpener([this](const QUrl& url) {
            m_opened.push_back(url);
            return true;
        });
        PLUpdatePostWindowController::setPageFetcher([this](const QUrl& url, std::function<void(const QString&)> show) {
            m_fetched.push_back(url);
            show(QStringLiteral("<p>Page of %1</p>").arg(url.toString()));
        });
    }
    ~UpdateNewsWindow() override
    {
        delete m_window;
        PLUpdatePostWindowController::setURLOpener({});
        PLUpdatePostWindowController::setPageFetcher({});
    }
    ApplicationFirst m_application;
    PLUpdatePostWindowController* m_window = new PLUpdatePostWindowController;
    std::vector<QUrl> m_opened;
    std::vector<QUrl> m_fetched;
};

TEST_F(UpdateNewsWindow, StepsThroughThePostsWithTheirTitles)
{
    m_window->setPosts({post(QStringLiteral("One"), QStringLiteral("https://example.invalid/1")),
                        post(QStringLiteral("Two"), QStringLiteral("https://example.invalid/2"))});
    EXPECT_EQ(m_window->titleField()->text(), QStringLiteral("News: One"));
    EXPECT_FALSE(m_window->previousButton()->isEnabled());
    EXPECT_TRUE(m_window->nextButton()->isEnabled());
    m_window->nextButton()->click();
    EXPECT_EQ(m_window->titleField()->text(), QStringLiteral("News: Two"));
    EXPECT_TRUE(m_window->previousButton()->isEnabled());
    EXPECT_FALSE(m_window->nextButton()->isEnabled());
    m_window->goNext();
    EXPECT_EQ(m_window->currentPostIndex(), 1u);
    m_window->previousButton()->click();
    EXPECT_EQ(m_window->currentPostIndex(), 0u);
    EXPECT_EQ(m_fetched, (std::vector<QUrl>{QUrl(QStringLiteral("https://example.invalid/1")),
                                           QUrl(QStringLiteral("https://example.invalid/2")),
                                           QUrl(QStringLiteral("https://example.invalid/2")),
                                           QUrl(QStringLiteral("https://example.invalid/1"))}));
    EXPECT_TRUE(m_window->pageView()->toPlainText().contains(QStringLiteral("example.invalid/1")));
}

TEST_F(UpdateNewsWindow, OnePostDisablesBothDirections)
{
    m_window->setPosts({post(QStringLiteral("Only"), QStringLiteral("https://example.invalid/only"))});
    EXPECT_FALSE(m_window->previousButton()->isEnabled());
    EXPECT_FALSE(m_window->nextButton()->isEnabled());
}

TEST_F(UpdateNewsWindow, OnlyHttpsLinksLeaveForTheBrowser)
{
    EXPECT_TRUE(m_window->openLink(QUrl(QStringLiteral("https://example.invalid/more"))));
    for (const char* refused : {"http://example.invalid/more", "file:///etc/passwd", "javascript:alert(1)",
                                "tessaro://startRecording", "https:relative"})
        EXPECT_FALSE(m_window->openLink(QUrl(QString::fromUtf8(refused)))) << refused;
    EXPECT_EQ(m_opened, (std::vector<QUrl>{QUrl(QStringLiteral("https://example.invalid/more"))}));
}

}  // namespace
