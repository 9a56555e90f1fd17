// The update panel offscreen: its status table, texts, buttons and the "Consider updating soon." alert, and a
// look at it light and dark (PNG grabs into $TESSARO_SCREENSHOT_DIR when set).

#include "platform/PropertyList.h"
#include "platform/URLTransfer.h"
#include "tests/update/LoopbackServer.h"
#include "platform/UserDefaultsStore.h"
#include "tests/common/EventLoop.h"
#include "update/MVUpdateHost.h"
#include "update/MVUpdater.h"
#include "appkit/MVProgressSpinner.h"
#include "update/ui/MVUpdateCheckingPanel.h"
#include "update/ui/MVUpdatePanel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>

namespace {

QPalette paletteFor(bool dark)
{
    QPalette palette(dark ? QColor(0x35, 0x35, 0x35) : QColor(0xef, 0xef, 0xef));
    palette.setColor(QPalette::Base, dark ? QColor(0x1e, 0x1e, 0x1e) : Qt::white);
    palette.setColor(QPalette::Text, dark ? Qt::white : Qt::black);
    palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
    palette.setColor(QPalette::ButtonText, dark ? Qt::white : Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    return palette;
}

class PanelEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static QTemporaryDir home;
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + QStringLiteral("/.cache")));
        static int argc = 1;
        static char name[] = "tests_update-ui";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        QApplication::setFont(font);
        QApplication::setPalette(paletteFor(false));
        static platform::UserDefaultsStore store(QStringLiteral("org.tessaro.Tessaro"), home.path() + QStringLiteral("/.config/tessaro"));
        platform::UserDefaultsStore::setStandard(store);
        const QVariantMap info{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.tessaro.Tessaro")},
                               {QStringLiteral("CFBundleName"), QStringLiteral("Tessaro")},
                               {QStringLiteral("CFBundleVersion"), QStringLiteral("410")},
                               {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1")}};
        QDir().mkpath(home.path() + QStringLiteral("/Tessaro"));
        QFile file(home.path() + QStringLiteral("/Tessaro/Info.plist"));
        file.open(QIODevice::WriteOnly);
        file.write(platform::writePropertyList(info, platform::PropertyListFormat::Xml, nullptr));
        file.close();
        MVUpdateHost::setSharedBundlePath(home.path() + QStringLiteral("/Tessaro"));
        MVUpdater::Services services;
        services.schedulesChecks = false;
        MVUpdater::setSharedUpdater(std::make_unique<MVUpdater>(services));
    }
};

const auto* const g_environment = testing::AddGlobalTestEnvironment(new PanelEnvironment);

using State = MVUpdatePanel::UpdateState;

struct StatusCase {
    const char* name;
    State state;
    bool background;
    const char* text;
    Qt::Alignment alignment;
    const char* install;
    bool installEnabled;
    const char* cancelTitle;
    bool cancelEnabled;
    bool progress;
};

void PrintTo(const StatusCase& c, std::ostream* out)
{
    *out << c.name;
}

class PanelStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(PanelStatus, TheFirstMatchingRowWins)
{
    const StatusCase& c = GetParam();
    const MVUpdatePanel::Status status = MVUpdatePanel::statusFor(c.state, c.background);
    EXPECT_EQ(status.text, QString::fromUtf8(c.text));
    EXPECT_EQ(status.alignment, c.alignment);
    EXPECT_EQ(status.installTitle, QString::fromUtf8(c.install));
    EXPECT_EQ(status.installEnabled, c.installEnabled);
    EXPECT_EQ(status.cancelTitle, QString::fromUtf8(c.cancelTitle));
    EXPECT_EQ(status.cancelEnabled, c.cancelEnabled);
    EXPECT_EQ(status.progressShown, c.progress);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PanelStatus,
    testing::Values(
        StatusCase{"PageOnly", State{false, true, true, true, true, 0.5}, true, "", Qt::AlignLeft, "Show Update", true, "Not Now", true, false},
        StatusCase{"Installing", State{true, true, true, true, false, 1}, false, "Installing", Qt::AlignLeft, "Install & Relaunch", false, "Not Now", false, true},
        StatusCase{"Installed", State{true, false, true, true, false, 1}, false, "Installed", Qt::AlignLeft, "Restart", true, "Not Now", false, false},
        StatusCase{"Downloaded", State{true, false, false, true, false, 1}, false, "Downloaded", Qt::AlignLeft, "Install & Relaunch", true, "Not Now", true, false},
        StatusCase{"DownloadingInTheBackground", State{true, false, false, false, true, 0.42}, true, "42.0% downloaded…", Qt::AlignRight, "Install Later", true, "Cancel", true, true},
        StatusCase{"DownloadingHere", State{true, false, false, false, true, 0.4256}, false, "42.6% downloaded…", Qt::AlignRight, "Download Update", false, "Cancel", true, true},
        StatusCase{"Offered", State{true, false, false, false, false, 0}, false, "", Qt::AlignLeft, "Download Update", true, "Not Now", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

std::shared_ptr<MVUpdate> offered(const char* build, const char* shown)
{
    auto update = std::make_shared<MVUpdate>();
    update->setVersion(QString::fromUtf8(build));
    update->setDisplayVersion(QString::fromUtf8(shown));
    update->setFileURL(QUrl(QStringLiteral("https://updates.example.invalid/T.tar.gz")));
    return update;
}

TEST(UpdatePanel, EqualShownVersionsShowTheBuilds)
{
    MVUpdatePanel* panel = MVUpdatePanel::panel();
    panel->setAppUpdate(offered("415", "2.1"));
    panel->showWindow({});
    EXPECT_EQ(panel->titleField()->text(), QStringLiteral("Tessaro Update"));
    EXPECT_EQ(panel->secondaryField()->text(), QStringLiteral("You are running Tessaro 410, version 415 is now available."));
    EXPECT_EQ(panel->installButton()->text(), QStringLiteral("Download Update"));
    EXPECT_FALSE(panel->progressIndicator()->isVisible());
    panel->closeWithCode(0);
}

TEST(UpdatePanel, ManyUpdatesBehindSaysSo)
{
    MVUpdatePanel* panel = MVUpdatePanel::panel();
    panel->setAppUpdate(offered("415", "2.4"));
    panel->setNumberOfUpdatesAvailable(3);
    panel->showWindow({});
    EXPECT_TRUE(panel->secondaryField()->text().contains(QStringLiteral("You are 3 updates behind!")));
    EXPECT_TRUE(panel->secondaryField()->text().contains(QStringLiteral("You are running Tessaro 2.1, version 2.4 is now available.")));
    panel->closeWithCode(0);
}

struct NotNowCase {
    std::uint64_t updates;
    bool alert;
};

void PrintTo(const NotNowCase& c, std::ostream* out)
{
    *out << c.updates << " updates";
}

class NotNow : public testing::TestWithParam<NotNowCase> {};

TEST_P(NotNow, WarnsOnlyPastFourUpdatesBehind)
{
    MVUpdatePanel* panel = MVUpdatePanel::panel();
    panel->setAppUpdate(offered("415", "2.4"));
    panel->setNumberOfUpdatesAvailable(GetParam().updates);
    QStringList alerts;
    panel->showAlert = [&](const QString& message, const QString& informative) { alerts << message << informative; };
    int code = -1;
    panel->showWindow([&](int result) { code = result; });
    panel->cancelButton()->click();
    EXPECT_EQ(code, 0);
    if (GetParam().alert) {
        ASSERT_EQ(alerts.size(), 2);
        EXPECT_EQ(alerts[0], QStringLiteral("Consider updating soon."));
        EXPECT_TRUE(alerts[1].startsWith(QStringLiteral("The version of Tessaro you have is 6 versions behind.")));
    } else {
        EXPECT_TRUE(alerts.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, NotNow, testing::Values(NotNowCase{6, true}, NotNowCase{4, false}));

TEST(UpdatePanel, APageOnlyUpdateOpensItsPageAndGoesAhead)
{
    MVUpdatePanel* panel = MVUpdatePanel::panel();
    auto update = std::make_shared<MVUpdate>();
    update->setVersion(QStringLiteral("415"));
    update->setLinkURL(QUrl(QStringLiteral("https://example.invalid/page")));
    panel->setAppUpdate(update);
    QList<QUrl> opened;
    panel->openURL = [&](const QUrl& url) { opened << url; };
    int code = -1;
    panel->showWindow([&](int result) { code = result; });
    EXPECT_EQ(panel->installButton()->text(), QStringLiteral("Show Update"));
    panel->installButton()->click();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.invalid/page"))});
    EXPECT_EQ(code, 1);
}

TEST(UpdatePanel, AClickedLinkInTheNotesGoesToTheOpener)
{
    MVUpdatePanel* panel = MVUpdatePanel::panel();
    panel->setAppUpdate(offered("415", "2.4"));
    QList<QUrl> opened;
    panel->openURL = [&](const QUrl& url) { opened << url; };
    panel->showWindow({});
    panel->releaseNotesView()->setHtml(QStringLiteral("<p>Fixed <a href=\"https://example.invalid/more\">more</a></p>"));
    const QString before = panel->releaseNotesView()->toHtml();
    emit panel->releaseNotesView()->anchorClicked(QUrl(QStringLiteral("https://example.invalid/more")));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.invalid/more"))});
    EXPECT_EQ(panel->releaseNotesView()->toHtml(), before) << "the panel keeps showing the notes";
    EXPECT_FALSE(panel->releaseNotesView()->openLinks());
    panel->closeWithCode(0);
}

TEST(UpdatePanel, SkippingRecordsTheVersion)
{
    MVUpdatePanel* panel = MVUpdatePanel::panel();
    auto update = offered("415", "2.4");
    panel->setAppUpdate(update);
    int code = -1;
    panel->showWindow([&](int result) { code = result; });
    panel->skip();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(MVUpdater::isUpdateIgnored(*update));
    platform::UserDefaultsStore::standard().removeValue(MVUpdatePrefIgnoreVersionKey);
}

// Every text fits its widget, light and dark; grabs land in $TESSARO_SCREENSHOT_DIR when set.
TEST(UpdatePanel, TextsFitLightAndDark)
{
    for (const bool dark : {false, true}) {
        QApplication::setPalette(paletteFor(dark));
        MVUpdatePanel* panel = MVUpdatePanel::panel();
        panel->setAppUpdate(offered("415", "2.4"));
        panel->setNumberOfUpdatesAvailable(3);
        panel->showWindow({});
        panel->releaseNotesView()->setHtml(QStringLiteral(
            "<h3>Tessaro 2.4</h3><ul><li>Recordings of several screens keep their pointer.</li>"
            "<li>Exports to WebM are faster.</li><li><a href=\"https://example.invalid/notes\">All the changes</a></li></ul>"));
        testsupport::spinUntil([] { return false; }, 50);
        EXPECT_GT(panel->titleField()->fontInfo().pixelSize(), panel->statusField()->fontInfo().pixelSize());
        for (QLabel* label : {panel->titleField(), panel->statusField()})
            EXPECT_LE(label->sizeHint().width(), label->width() + 1) << label->text().toStdString();
        for (QPushButton* button : {panel->installButton(), panel->cancelButton()}) {
            EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width()) << button->text().toStdString();
            EXPECT_FALSE(button->geometry().intersects(panel->releaseNotesView()->geometry()));
        }
        if (const QByteArray folder = qgetenv("TESSARO_SCREENSHOT_DIR"); !folder.isEmpty())
            panel->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/update-panel-%1-scale%2.png").arg(dark ? QStringLiteral("dark") : QStringLiteral("light")).arg(qRound(panel->devicePixelRatioF())));
        panel->closeWithCode(0);
    }
    QApplication::setPalette(paletteFor(false));
}

}  // namespace

namespace {

// Downloads from a loopback server of the test's own, driven through the panel's buttons.
class PanelDownload : public testing::Test
{
protected:
    void SetUp() override { platform::URLTransfer::setAllowsPlainHTTPToLoopback(true); }
    std::shared_ptr<MVUpdate> updateAt(const QByteArray& path)
    {
        auto update = std::make_shared<MVUpdate>();
        update->setVersion(QStringLiteral("415"));
        update->setDisplayVersion(QStringLiteral("2.4"));
        update->setFileURL(QUrl(m_server.url(QString::fromLatin1(path))));
        return update;
    }
    testsupport::LoopbackServer m_server;
};

TEST_F(PanelDownload, InstallLaterClosesWhileTheDownloadGoesOn)
{
    testsupport::Answer silent;
    silent.silent = true;
    m_server.answer("/slow.tar.gz", silent);
    m_server.answer("/slow.tar.gz.sig", {200, "application/octet-stream", QByteArray(64, 's')});
    const auto update = updateAt("/slow.tar.gz");
    MVUpdatePanel* panel = MVUpdatePanel::panel();
    panel->setAppUpdate(update);
    panel->setAllowsDownloadingInBackground(true);
    int code = -1;
    panel->showWindow([&](int result) { code = result; });
    panel->installButton()->click();
    ASSERT_TRUE(testsupport::spinUntil([&] { return panel->installButton()->text() == QStringLiteral("Install Later"); }));
    EXPECT_TRUE(panel->statusField()->text().endsWith(QStringLiteral("% downloaded…")));
    EXPECT_TRUE(panel->progressIndicator()->isVisible());
    EXPECT_EQ(panel->cancelButton()->text(), QStringLiteral("Cancel"));
    panel->installButton()->click();
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(update->isDownloading());
    bool ended = false;
    update->addObserver([&] { ended = !update->isDownloading(); });
    update->cancelDownload();
    EXPECT_TRUE(testsupport::spinUntil([&] { return ended; }));
}

TEST_F(PanelDownload, AFailedDownloadIsPresentedAndThePanelStaysOpen)
{
    m_server.answer("/nosig.tar.gz", {200, "application/octet-stream", "archive"});
    const auto update = updateAt("/nosig.tar.gz");
    MVUpdatePanel* panel = MVUpdatePanel::panel();
    panel->setAppUpdate(update);
    QStringList presented;
    panel->presentError = [&](const platform::Error& error) { presented << error.localizedDescription(); };
    int code = -1;
    panel->showWindow([&](int result) { code = result; });
    panel->installButton()->click();
    ASSERT_TRUE(testsupport::spinUntil([&] { return !presented.isEmpty(); }));
    EXPECT_EQ(presented, QStringList{QStringLiteral("The update failed verification.")});
    EXPECT_EQ(code, -1);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->installButton()->text(), QStringLiteral("Download Update"));
    EXPECT_TRUE(panel->installButton()->isEnabled());
    panel->closeWithCode(0);
}

}  // namespace

namespace {

TEST(UpdateCheckingPanel, SpinsWhileCheckingThenSaysUpToDate)
{
    MVUpdateCheckingPanel panel;
    int code = -1;
    QTimer::singleShot(0, &panel, [&] {
        EXPECT_EQ(panel.titleField()->text(), QStringLiteral("Checking for update…"));
        EXPECT_EQ(panel.button()->text(), QStringLiteral("Cancel"));
        EXPECT_FALSE(panel.messageField()->isVisible());
        EXPECT_TRUE(panel.progressIndicator()->isAnimating());
        panel.showUpToDate();
        EXPECT_EQ(panel.titleField()->text(), QStringLiteral("Tessaro is up to date."));
        EXPECT_EQ(panel.messageField()->text(), QStringLiteral("You are running the latest version of Tessaro."));
        EXPECT_EQ(panel.button()->text(), QStringLiteral("OK"));
        EXPECT_FALSE(panel.progressIndicator()->isAnimating());
        if (const QByteArray folder = qgetenv("TESSARO_SCREENSHOT_DIR"); !folder.isEmpty())
            panel.grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/checking-panel-scale%1.png").arg(qRound(panel.devicePixelRatioF())));
        panel.button()->click();
    });
    code = panel.runModal();
    EXPECT_EQ(code, 1);
    QTimer::singleShot(0, &panel, [&] { panel.button()->click(); });
    EXPECT_EQ(panel.runModal(), 0) << "Cancel while checking";
}

}  // namespace
