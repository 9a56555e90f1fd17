// The invitation alert and the peer list's cells, offscreen, against a link and fake phones on 127.0.0.1.

#include "app/media-ui/PLRRemoteGroupTableCellView.h"
#include "app/media-ui/PLRRemoteInvitationAlert.h"
#include "app/media-ui/PLRRemoteTableCellView.h"

#include "tests/media/RemoteTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using mediatest::spinUntil;
using remotetest::FakePhone;

namespace {

QApplication& widgets()
{
    static QApplication* app = [] {
        if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
            return existing;
        static int argc = 1;
        static char name[] = "tests_media-ui";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

class RemoteAlert : public testing::Test
{
protected:
    void SetUp() override
    {
        widgets();
        link = parts.makeLink();
        alert = std::make_shared<PLRRemoteInvitationAlert>();
        link->setInvitationPrompt(alert);
    }

    std::optional<PLRRemotePeer::Status> statusOf(const FakePhone& phone) const
    {
        const auto peer = link->remotePeerWithPeerID(phone.peerID());
        return peer ? std::optional(peer->status()) : std::nullopt;
    }

    // Runs `inside` from within the alert's own loop, once the alert is up.
    void whileTheAlertIsShown(std::function<void(QMessageBox&)> inside)
    {
        auto* poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [this, poll, inside] {
            if (QMessageBox* box = alert->alert(); box && box->isVisible()) {
                poll->stop();
                poll->deleteLater();
                inside(*box);
            }
        });
        poll->start();
    }

    remotetest::LinkParts parts;
    std::unique_ptr<XRRemoteController> link;
    std::shared_ptr<PLRRemoteInvitationAlert> alert;
};

}  // namespace

TEST_F(RemoteAlert, AsksWithFourButtonsAndTheCode)
{
    FakePhone phone(QStringLiteral("Ada's iPhone"));
    QStringList buttons;
    QString text;
    QString informative;
    QString defaultButton;
    Qt::TextFormat format = Qt::AutoText;
    whileTheAlertIsShown([&](QMessageBox& box) {
        format = box.textFormat();
        for (QAbstractButton* button : box.buttons())
            buttons << button->text();
        text = box.text();
        informative = box.informativeText();
        defaultButton = box.defaultButton()->text();
        for (QAbstractButton* button : box.buttons()) {
            if (button->text() == QStringLiteral("Allow Once"))
                button->click();
        }
    });
    phone.connectTo(link->listeningPort());
    ASSERT_TRUE(spinUntil([&] { return statusOf(phone) == PLRRemotePeer::Connected && phone.accepted; }));
    EXPECT_TRUE(phone.accepted);
    EXPECT_EQ(text, QStringLiteral("Tessaro Remote on Ada's iPhone would like to connect to Tessaro on your computer."));
    const QString code = phone.pairingCode();
    EXPECT_TRUE(informative.contains(code.left(3) + QLatin1Char(' ') + code.mid(3))) << qPrintable(informative);
    EXPECT_EQ(defaultButton, QStringLiteral("Ignore"));
    // The phone's name is its own choice: shown as text, never as markup.
    EXPECT_EQ(format, Qt::PlainText);
    for (const char* name : {"Ignore", "Deny", "Allow Always", "Allow Once"})
        EXPECT_TRUE(buttons.contains(QString::fromUtf8(name))) << name;
    EXPECT_TRUE(link->knownPeerIDs().empty());
}

// The alert's loop keeps the link's timers going: an invitation that expires while its alert is shown closes the
// alert, and the phone is declined.
TEST_F(RemoteAlert, AnExpiredInvitationClosesItsAlertAsDeclined)
{
    FakePhone phone(QStringLiteral("Ada's iPhone"));
    bool sawAlert = false;
    whileTheAlertIsShown([&](QMessageBox&) {
        sawAlert = true;
        parts.clock->advance(XRRemoteController::kInvitationLifetime + 0.5);
    });
    phone.connectTo(link->listeningPort());
    ASSERT_TRUE(spinUntil([&] { return phone.closed; }));
    EXPECT_TRUE(sawAlert);
    EXPECT_TRUE(phone.declined);
    EXPECT_FALSE(alert->alert());
    EXPECT_FALSE(statusOf(phone));
    EXPECT_TRUE(link->knownPeerIDs().empty());
}

TEST_F(RemoteAlert, AllowAlwaysPinsThePhone)
{
    FakePhone phone(QStringLiteral("Ada's iPhone"));
    whileTheAlertIsShown([&](QMessageBox& box) {
        for (QAbstractButton* button : box.buttons()) {
            if (button->text() == QStringLiteral("Allow Always"))
                button->click();
        }
    });
    phone.connectTo(link->listeningPort());
    ASSERT_TRUE(spinUntil([&] { return statusOf(phone) == PLRRemotePeer::Connected && phone.accepted; }));
    ASSERT_EQ(link->knownPeerIDs().size(), 1u);
    EXPECT_TRUE(samePeerID(link->knownPeerIDs()[0], phone.peerID()));
}

namespace {

struct CellCase {
    PLRRemotePeer::Status status;
    const char* image;
    const char* text;
    bool denyEnabled;
    double denyOpacity;
    bool allowEnabled;
    double allowOpacity;
};

class RemoteCell : public testing::TestWithParam<CellCase>
{
};

}  // namespace

TEST_P(RemoteCell, ShowsTheStatus)
{
    widgets();
    const CellCase& c = GetParam();
    auto peer = PLRRemotePeer::remotePeerWithID(
        PLRPeerID::create(QStringLiteral("Grace's iPad"), PLRIdentityKey::generate().publicKey()));
    peer->setContext(FakePhone::modelContext(QStringLiteral("iPad8,1")));
    PLRRemoteTableCellView cell;
    cell.setObjectValue(peer);
    // The cell follows the peer from here on.
    peer->setStatus(c.status);
    EXPECT_EQ(cell.textField()->text(), QStringLiteral("Grace's iPad"));
    EXPECT_EQ(cell.deviceImageName(), QStringLiteral("RemoteDeviceIcon_iPad_Template"));
    EXPECT_EQ(cell.statusImageName(), QString::fromUtf8(c.image));
    EXPECT_EQ(cell.connectionStatusField()->text(), QString::fromUtf8(c.text));
    EXPECT_EQ(cell.denyButton()->isEnabled(), c.denyEnabled);
    EXPECT_EQ(cell.allowPulldown()->isEnabled(), c.allowEnabled);
    EXPECT_EQ(PLRRemoteTableCellView::targetOpacity(cell.denyButton()), c.denyOpacity);
    EXPECT_EQ(PLRRemoteTableCellView::targetOpacity(cell.allowPulldown()), c.allowOpacity);
    EXPECT_EQ(cell.peer(), peer);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, RemoteCell,
    testing::Values(CellCase{PLRRemotePeer::NotConnected, "NSStatusUnavailable", "Not Connected", true, 1, false, 0},
                    CellCase{PLRRemotePeer::Requesting, "NSStatusPartiallyAvailable", "Requesting", true, 1, true, 1},
                    CellCase{PLRRemotePeer::Accepting, "NSStatusPartiallyAvailable", "Accepting", false, 0, false, 0},
                    CellCase{PLRRemotePeer::Connected, "NSStatusAvailable", "Connected", false, 0, false, 0}),
    [](const testing::TestParamInfo<CellCase>& info) {
        std::string name = info.param.text;
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        return name;
    });

TEST(RemoteCellPeers, APeerWithoutInvitationShowsTheDesktopAndANewPeerReplacesTheOld)
{
    widgets();
    auto first = PLRRemotePeer::remotePeerWithID(
        PLRPeerID::create(QStringLiteral("Old"), PLRIdentityKey::generate().publicKey()));
    auto second = PLRRemotePeer::remotePeerWithID(
        PLRPeerID::create(QStringLiteral("New"), PLRIdentityKey::generate().publicKey()));
    PLRRemoteTableCellView cell;
    cell.setObjectValue(first);
    EXPECT_EQ(cell.deviceImageName(), QStringLiteral("RemoteDeviceIcon_Desktop_Template"));
    cell.setObjectValue(second);
    first->setStatus(PLRRemotePeer::Connected);  // no longer observed
    EXPECT_EQ(cell.textField()->text(), QStringLiteral("New"));
    EXPECT_EQ(cell.connectionStatusField()->text(), QStringLiteral("Not Connected"));
    // The fade reaches its end.
    second->setStatus(PLRRemotePeer::Connected);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(cell.denyButton()->graphicsEffect());
    ASSERT_TRUE(effect);
    EXPECT_TRUE(spinUntil([&] { return effect->opacity() == 0.0; }));
}

TEST(RemoteGroupCell, SpinsWhileTheComputerAdvertisesAndIsShown)
{
    widgets();
    remotetest::LinkParts parts;
    auto link = parts.makeLink(false);
    PLRRemoteGroupTableCellView cell(link.get());
    EXPECT_FALSE(cell.isAnimating());
    cell.show();
    EXPECT_FALSE(cell.isAnimating());
    link->setEnabled(true);
    EXPECT_TRUE(cell.isAnimating());
    EXPECT_EQ(cell.progressIndicator()->maximum(), 0);
    EXPECT_TRUE(cell.progressIndicator()->isVisible());
    link->setEnabled(false);
    EXPECT_FALSE(cell.progressIndicator()->isVisible()) << "a stopped spinner is not drawn";
    link->setEnabled(true);
    cell.hide();
    EXPECT_FALSE(cell.isAnimating());
    link->setEnabled(false);
    link->setEnabled(true);
    EXPECT_FALSE(cell.isAnimating());
    cell.show();
    EXPECT_TRUE(cell.isAnimating());
}
