#include "app/shell/preferences/XRRemoteSetupViewController.h"

#include "PanesTestSupport.h"
#include "tests/media/RemoteTestSupport.h"

#include "app/media-ui/PLRRemoteGroupTableCellView.h"
#include "app/media-ui/PLRRemoteTableCellView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QImage>
#include <QAbstractItemModelTester>
#include <QDesktopServices>
#include <QComboBox>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

struct StepCase {
    const char* name;
    QStringList current;
    QStringList sorted;
    std::vector<XRRemoteReloadStep> steps;
};
class RemoteReloadSteps : public testing::TestWithParam<StepCase> {};

// Replaying the steps on the rows gives the sorted list.
TEST_P(RemoteReloadSteps, AppendRemoveThenMoveIntoOrder)
{
    const StepCase& c = GetParam();
    const auto steps = XRRemotePeersModel::reloadSteps(c.current, c.sorted);
    EXPECT_EQ(steps, c.steps) << c.name;
    QStringList rows = QStringList{QStringLiteral("group")} + c.current;
    QStringList toInsert;
    for (const QString& id : c.sorted)
        if (!c.current.contains(id))
            toInsert << id;
    for (const XRRemoteReloadStep& step : steps) {
        switch (step.kind) {
        case XRRemoteReloadStep::Insert: rows.insert(step.from, toInsert.takeFirst()); break;
        case XRRemoteReloadStep::Remove: rows.removeAt(step.from); break;
        case XRRemoteReloadStep::Move: rows.move(step.from, step.to); break;
        }
    }
    EXPECT_EQ(rows.mid(1), c.sorted) << c.name;
}

using S = XRRemoteReloadStep;
INSTANTIATE_TEST_SUITE_P(Table, RemoteReloadSteps, testing::Values(
    StepCase{"no phones", {}, {}, {}},
    StepCase{"first phone", {}, {"a"}, {{S::Insert, 1, 0}}},
    StepCase{"a new phone sorts in", {"a", "c"}, {"a", "b", "c"}, {{S::Insert, 3, 0}, {S::Move, 3, 2}}},
    StepCase{"a phone goes", {"a", "b", "c"}, {"a", "c"}, {{S::Remove, 2, 0}}},
    StepCase{"connected moves to the top", {"a", "b", "c"}, {"c", "a", "b"}, {{S::Move, 3, 1}}},
    StepCase{"everything at once", {"a", "b", "d"}, {"d", "c", "a"},
             {{S::Insert, 4, 0}, {S::Remove, 2, 0}, {S::Move, 2, 1}, {S::Move, 3, 2}}},
    StepCase{"all gone", {"a", "b"}, {}, {{S::Remove, 2, 0}, {S::Remove, 1, 0}}}));

class RemotePreferences : public shelltest::WithApplication, public testing::Test
{
protected:
    void SetUp() override
    {
        link = parts.makeLink();
        setup = std::make_unique<XRRemoteSetupViewController>(link.get());
        tester = std::make_unique<QAbstractItemModelTester>(setup->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    void TearDown() override
    {
        tester.reset();
        setup.reset();
        link.reset();
    }
    PLRRemoteTableCellView* cellOfRow(int row) const
    {
        return qobject_cast<PLRRemoteTableCellView*>(setup->remotesTableView()->indexWidget(setup->model()->index(row)));
    }
    int rowOf(const remotetest::FakePhone& phone) const
    {
        for (int row = 1; row < setup->model()->rowCount(); ++row)
            if (samePeerID(setup->model()->allPeers().at(row - 1)->peerID(), phone.peerID()))
                return row;
        return -1;
    }

    remotetest::LinkParts parts;
    std::unique_ptr<XRRemoteController> link;
    std::unique_ptr<XRRemoteSetupViewController> setup;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(RemotePreferences, WithoutPhonesOnlyTheGroupRow)
{
    EXPECT_EQ(setup->model()->rowCount(), 1);
    EXPECT_EQ(setup->model()->data(setup->model()->index(0), Qt::DisplayRole).toString(), QStringLiteral("Remotes"));
    EXPECT_TRUE(qobject_cast<PLRRemoteGroupTableCellView*>(setup->remotesTableView()->indexWidget(setup->model()->index(0))));
    EXPECT_EQ(setup->remotesTableView()->rowHeight(0), XRRemoteSetupViewController::kGroupRowHeight);
    EXPECT_FALSE(setup->model()->flags(setup->model()->index(0)) & Qt::ItemIsSelectable);
}

// Ink of the list's own text colour inside `area` of the list's viewport, as the user sees it.
bool viewportShowsText(QTableView* table, const QRect& area)
{
    const QImage image = table->viewport()->grab().toImage();
    const QColor base = table->palette().color(QPalette::Base);
    for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
        for (int x = area.left(); x <= area.right() && x < image.width(); ++x)
            if (std::abs(image.pixelColor(x, y).lightness() - base.lightness()) > 40)
                return true;
    return false;
}

TEST_F(RemotePreferences, AnEmptyListSaysWhatItIsForUntilAPhoneAsks)
{
    setup->resize(520, 340);
    setup->show();
    XRRemotesTableView* table = setup->remotesTableView();
    auto* allow = setup->findChild<QCheckBox*>(QStringLiteral("allowConnectionsCheckbox"));
    ASSERT_TRUE(allow);
    allow->setChecked(false);
    const QString whileRefused = table->placeholderText();
    allow->setChecked(true);
    EXPECT_FALSE(whileRefused.isEmpty());
    EXPECT_FALSE(table->placeholderText().isEmpty());
    EXPECT_NE(table->placeholderText(), whileRefused) << "the text follows the checkbox";
    // Under the group row, not over it.
    const QRect area = table->placeholderRect();
    ASSERT_FALSE(area.isEmpty());
    EXPECT_GE(area.top(), table->rowViewportPosition(0) + table->rowHeight(0));
    EXPECT_TRUE(viewportShowsText(table, area));

    remotetest::FakePhone ada(QStringLiteral("Ada's phone"));
    ada.connectTo(link->listeningPort());
    ASSERT_TRUE(shelltest::waitUntil([&] { return rowOf(ada) == 1; }));
    EXPECT_TRUE(table->placeholderRect().isEmpty());
    // The phone's row takes the place; below it the list is plain.
    const int below = table->rowViewportPosition(1) + table->rowHeight(1) + 4;
    EXPECT_FALSE(viewportShowsText(table, QRect(0, below, table->viewport()->width(), table->viewport()->height() - below)));
}

// Stands in for the browser: QDesktopServices hands https addresses to it.
class OpenedAddresses : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

TEST_F(RemotePreferences, TheHelpButtonOpensTheSupportPage)
{
    OpenedAddresses browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    setup->helpButton()->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.first(), XRRemoteSetupViewController::remoteHelpAddress());
    EXPECT_EQ(browser.opened.first().scheme(), QStringLiteral("https"));
}

TEST_F(RemotePreferences, ARequestingPhoneIsListedAndAllowAlwaysMakesItKnown)
{
    remotetest::FakePhone zed(QStringLiteral("Zed's phone"));
    zed.connectTo(link->listeningPort());
    ASSERT_TRUE(shelltest::waitUntil([&] { return rowOf(zed) == 1; }));
    remotetest::FakePhone ada(QStringLiteral("ada's phone"));
    ada.connectTo(link->listeningPort());
    ASSERT_TRUE(shelltest::waitUntil([&] { return setup->model()->rowCount() == 3; }));
    EXPECT_EQ(rowOf(ada), 1) << "names sort ignoring case";
    EXPECT_EQ(rowOf(zed), 2);
    EXPECT_EQ(setup->remotesTableView()->rowHeight(1), XRRemoteSetupViewController::kPeerRowHeight);
    ASSERT_TRUE(cellOfRow(2));
    EXPECT_EQ(cellOfRow(2)->peer(), setup->model()->allPeers().at(1));

    // Zed is allowed always from its own row's pull-down: it is connected, known, and sorts first.
    cellOfRow(rowOf(zed))->allowPulldown()->activated(2);
    ASSERT_TRUE(shelltest::waitUntil([&] { return zed.accepted && rowOf(zed) == 1; }));
    EXPECT_EQ(link->knownPeerIDs().size(), 1u);
    EXPECT_TRUE(samePeerID(link->knownPeerIDs().front(), zed.peerID()));
    // The pull-down of a phone that is no longer asking does nothing.
    setup->peerAllowPulldownAction(rowOf(zed), 1);
    EXPECT_EQ(link->knownPeerIDs().size(), 1u);

    // Deny turns the asking phone away; its row goes.
    cellOfRow(rowOf(ada))->denyButton()->click();
    ASSERT_TRUE(shelltest::waitUntil([&] { return rowOf(ada) == -1; }));
    EXPECT_EQ(setup->model()->rowCount(), 2);
}

TEST_F(RemotePreferences, DenyForgetsAKnownPhoneThatIsNotConnected)
{
    auto phone = std::make_unique<remotetest::FakePhone>(QStringLiteral("Ada's phone"));
    phone->connectTo(link->listeningPort());
    ASSERT_TRUE(shelltest::waitUntil([&] { return rowOf(*phone) == 1; }));
    cellOfRow(1)->allowPulldown()->activated(2);
    ASSERT_TRUE(shelltest::waitUntil([&] { return phone->accepted; }));
    const PLRRemotePeerRef peer = setup->model()->allPeers().front();
    // The phone goes away: it stays listed as known, not connected.
    phone.reset();
    ASSERT_TRUE(shelltest::waitUntil([&] { return peer->status() == PLRRemotePeer::NotConnected; }));
    ASSERT_EQ(setup->model()->rowCount(), 2);
    cellOfRow(1)->denyButton()->click();
    ASSERT_TRUE(shelltest::waitUntil([&] { return setup->model()->rowCount() == 1; }));
    EXPECT_TRUE(link->knownPeerIDs().empty());
}

TEST_F(RemotePreferences, AReloadThatDisagreesIsRebuiltNotAborted)
{
    remotetest::FakePhone one(QStringLiteral("One"));
    one.connectTo(link->listeningPort());
    ASSERT_TRUE(shelltest::waitUntil([&] { return setup->model()->rowCount() == 2; }));
    const PLRRemotePeerRef peer = setup->model()->allPeers().front();
    // The same peer twice in what the link hands over.
    EXPECT_FALSE(setup->model()->reload({peer, peer}));
    EXPECT_EQ(setup->model()->allPeers(), std::vector<PLRRemotePeerRef>{peer});
}

}  // namespace

#include "RemotePreferencesTest.moc"
