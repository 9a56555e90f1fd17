// Remote peers, identities and the model functions of the phone link.

#include "RemoteTestSupport.h"

#include "app/media/remote/PLRIdentityKey.h"
#include "app/media/remote/PLRMachineModel.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cctype>

namespace {

struct PrefixCase {
    const char* identifier;
    PLRMachineType type;
};

class RemoteMachineType : public testing::TestWithParam<PrefixCase>
{
};

PLRPeerIDRef someIdentity(const QString& name = QStringLiteral("Ada's iPhone"))
{
    return PLRPeerID::create(name, PLRIdentityKey::generate().publicKey());
}

}  // namespace

TEST_P(RemoteMachineType, FollowsTheCaseSensitivePrefixes)
{
    EXPECT_EQ(PLRMachineTypeFromIdentifier(QString::fromUtf8(GetParam().identifier)), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Prefixes, RemoteMachineType,
                         testing::Values(PrefixCase{"Macmini7,1", PLRMachineTypeDesktop},
                                         PrefixCase{"MacMini9,1", PLRMachineTypeDesktop},
                                         PrefixCase{"MacBookPro16,1", PLRMachineTypeLaptop},
                                         PrefixCase{"iPad8,1", PLRMachineTypeIPad},
                                         PrefixCase{"iPhone14,2", PLRMachineTypeIPhone},
                                         PrefixCase{"iphone14,2", PLRMachineTypeDesktop},
                                         PrefixCase{"iMac21,1", PLRMachineTypeDesktop},
                                         PrefixCase{"ThinkPad X1 Carbon", PLRMachineTypeDesktop},
                                         PrefixCase{"", PLRMachineTypeDesktop}),
                         [](const testing::TestParamInfo<PrefixCase>& info) {
                             std::string name;
                             for (const char* c = info.param.identifier; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name.empty() ? std::string("Empty") : name;
                         });

TEST(RemoteMachineModel, ImagesAndTimestamps)
{
    EXPECT_EQ(PLRMachineTypeImage(0), QStringLiteral("RemoteDeviceIcon_Desktop_Template"));
    EXPECT_EQ(PLRMachineTypeImage(1), QStringLiteral("RemoteDeviceIcon_Laptop_Template"));
    EXPECT_EQ(PLRMachineTypeImage(2), QStringLiteral("RemoteDeviceIcon_iPhone_Template"));
    EXPECT_EQ(PLRMachineTypeImage(3), QStringLiteral("RemoteDeviceIcon_iPad_Template"));
    EXPECT_TRUE(PLRMachineTypeImage(4).isEmpty());
    EXPECT_TRUE(PLRMachineTypeImage(-1).isEmpty());

    EXPECT_EQ(PLRFormatRecordingTimestamp(5), QStringLiteral("00:00:05"));
    EXPECT_EQ(PLRFormatRecordingTimestamp(3723.9), QStringLiteral("01:02:03"));
    EXPECT_EQ(PLRFormatRecordingTimestamp(360000), QStringLiteral("100:00:00"));
    EXPECT_EQ(PLRFormatRecordingTimestamp(-3), QStringLiteral("00:00:00"));
}

TEST(RemoteMachineModel, IdentifierComesFromTheFirmwareOrSaysUnknown)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("product_name"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("OptiPlex 7090\n");
    file.close();
    EXPECT_EQ(PLRGetMachineModelIdentifierFromFile(path), QStringLiteral("OptiPlex 7090"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.close();
    EXPECT_EQ(PLRGetMachineModelIdentifierFromFile(path), QStringLiteral("Unknown Computer"));
    EXPECT_EQ(PLRGetMachineModelIdentifierFromFile(folder.filePath(QStringLiteral("missing"))),
              QStringLiteral("Unknown Computer"));
    EXPECT_FALSE(PLRGetMachineModelIdentifier().isEmpty());
}

TEST(RemotePeerID, IdentitiesAreTheirKeys)
{
    const PLRIdentityKey key = PLRIdentityKey::generate();
    const auto a = PLRPeerID::create(QStringLiteral("Ada's iPhone"), key.publicKey());
    const auto renamed = PLRPeerID::create(QStringLiteral("Another name"), key.publicKey());
    const auto other = someIdentity(QStringLiteral("Ada's iPhone"));
    ASSERT_TRUE(a && renamed && other);
    EXPECT_TRUE(samePeerID(a, renamed));
    EXPECT_FALSE(samePeerID(a, other));
    EXPECT_EQ(a->hash(), renamed->hash());

    EXPECT_FALSE(PLRPeerID::create(QString(), key.publicKey()));
    EXPECT_FALSE(PLRPeerID::create(QString(64, QLatin1Char('x')), key.publicKey()));
    EXPECT_TRUE(PLRPeerID::create(QString(63, QLatin1Char('x')), key.publicKey()));
    EXPECT_FALSE(PLRPeerID::create(QStringLiteral("short key"), key.publicKey().left(31)));
}

TEST(RemotePeerID, SetsSurviveTheirArchiveAndDamageGivesNone)
{
    const std::vector<PLRPeerIDRef> set{someIdentity(QStringLiteral("One")), someIdentity(QStringLiteral("Two"))};
    const auto back = PLRPeerID::unarchivedSet(PLRPeerID::archivedSet(set));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(samePeerID(back[0], set[0]) || samePeerID(back[0], set[1]));
    EXPECT_EQ(back[0]->displayName() == QStringLiteral("One") ? back[1]->displayName() : back[0]->displayName(),
              QStringLiteral("Two"));

    EXPECT_TRUE(PLRPeerID::unarchivedSet(QByteArray()).empty());
    EXPECT_TRUE(PLRPeerID::unarchivedSet(QByteArray("garbage")).empty());
    // A set holding something else than identities is refused whole.
    platform::Error error;
    const QByteArray strings = platform::KeyedArchiver::archivedData(
        QVariant::fromValue(platform::CodingSet{{QStringLiteral("x")}}), &error);
    EXPECT_TRUE(PLRPeerID::unarchivedSet(strings).empty());
}

TEST(RemoteIdentityKey, IsKeptInAPrivateFileAndSigns)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sub/identity"));
    platform::Error error;
    const auto first = PLRIdentityKey::loadOrCreate(path, &error);
    ASSERT_TRUE(first) << qPrintable(error.description());
    EXPECT_EQ(QFile::permissions(path) & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
    const auto again = PLRIdentityKey::loadOrCreate(path, &error);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->publicKey(), first->publicKey());

    const QByteArray message("the transcript");
    const QByteArray signature = again->sign(message);
    EXPECT_TRUE(PLRIdentityKey::verify(first->publicKey(), message, signature));
    EXPECT_FALSE(PLRIdentityKey::verify(first->publicKey(), message + "!", signature));
    EXPECT_FALSE(PLRIdentityKey::verify(PLRIdentityKey::generate().publicKey(), message, signature));

    // A damaged file no longer proves anything: a new key replaces it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("TSRMKEY1 too short");
    file.close();
    const auto replaced = PLRIdentityKey::loadOrCreate(path, &error);
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced->publicKey(), first->publicKey());
}

TEST(RemotePeer, ContextGivesTheModelWithinLimits)
{
    auto peer = PLRRemotePeer::remotePeerWithID(someIdentity());
    EXPECT_EQ(peer->status(), PLRRemotePeer::NotConnected);
    EXPECT_TRUE(peer->modelIdentifier().isEmpty());
    EXPECT_EQ(PLRMachineTypeFromIdentifier(peer->modelIdentifier()), PLRMachineTypeDesktop);

    peer->setContext(remotetest::FakePhone::modelContext(QStringLiteral("iPad8,1")));
    EXPECT_EQ(peer->modelIdentifier(), QStringLiteral("iPad8,1"));
    // No context keeps the model; an unreadable or oversized one clears it.
    peer->setContext(QByteArray());
    EXPECT_EQ(peer->modelIdentifier(), QStringLiteral("iPad8,1"));
    peer->setContext(QByteArray("not an archive"));
    EXPECT_TRUE(peer->modelIdentifier().isEmpty());

    platform::Error error;
    QVariantMap big{{QStringLiteral("modelIdentifier"), QStringLiteral("iPhone14,2")},
                    {QStringLiteral("padding"), QByteArray(PLRRemotePeer::kMaxContextBytes, 'x')}};
    peer->setContext(platform::KeyedArchiver::archivedData(big, &error));
    EXPECT_TRUE(peer->modelIdentifier().isEmpty());

    // A model that is not a string is no model.
    peer->setContext(platform::KeyedArchiver::archivedData(QVariantMap{{QStringLiteral("modelIdentifier"), 7}}, &error));
    EXPECT_TRUE(peer->modelIdentifier().isEmpty());

    // Deep nesting is refused by the decoder rather than followed: {"modelIdentifier", "n": {"n": {... 300 deep.
    const auto uid = [](quint64 value) { return QVariant::fromValue(platform::PlistUid{value}); };
    QVariantList objects{QStringLiteral("$null"),
                         QVariantMap{{QStringLiteral("$classname"), QStringLiteral("NSDictionary")},
                                     {QStringLiteral("$classes"), QStringList{QStringLiteral("NSDictionary"),
                                                                              QStringLiteral("NSObject")}}},
                         QStringLiteral("modelIdentifier"), QStringLiteral("iPhone14,2"), QStringLiteral("n"),
                         QStringLiteral("leaf")};
    const quint64 firstNested = quint64(objects.size()) + 1;
    objects.append(QVariantMap{{QStringLiteral("$class"), uid(1)},
                               {QStringLiteral("NS.keys"), QVariantList{uid(2), uid(4)}},
                               {QStringLiteral("NS.objects"), QVariantList{uid(3), uid(firstNested)}}});
    constexpr int kDepth = 300;
    for (int i = 0; i < kDepth; ++i) {
        const quint64 inner = i + 1 < kDepth ? quint64(objects.size()) + 1 : 5;
        objects.append(QVariantMap{{QStringLiteral("$class"), uid(1)},
                                   {QStringLiteral("NS.keys"), QVariantList{uid(4)}},
                                   {QStringLiteral("NS.objects"), QVariantList{uid(inner)}}});
    }
    const QVariantMap tree{{QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
                           {QStringLiteral("$version"), qint64(100000)},
                           {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), uid(6)}}},
                           {QStringLiteral("$objects"), objects}};
    const QByteArray deepArchive = platform::writePropertyList(tree, platform::PropertyListFormat::Binary, &error);
    ASSERT_FALSE(deepArchive.isEmpty());
    ASSERT_LE(deepArchive.size(), PLRRemotePeer::kMaxContextBytes);
    peer->setContext(deepArchive);
    EXPECT_TRUE(peer->modelIdentifier().isEmpty());
}

TEST(RemotePeer, InvitationExpiryRules)
{
    mediatest::application();
    auto clock = std::make_shared<remotetest::FakeClock>();
    int expired = 0;
    auto peer = PLRRemotePeer::remotePeerWithID(someIdentity(), clock, [&](PLRRemotePeer&) { ++expired; });

    // 1 s or less schedules nothing and stops what was pending.
    peer->invalidateInvitationAfter(10);
    EXPECT_TRUE(peer->hasExpiryTimer());
    peer->invalidateInvitationAfter(1.0);
    EXPECT_FALSE(peer->hasExpiryTimer());
    clock->advance(20);
    EXPECT_EQ(expired, 0);

    // A new handler stops the pending expiry.
    peer->invalidateInvitationAfter(10);
    peer->setInvitationHandler([](bool) {});
    EXPECT_FALSE(peer->hasExpiryTimer());
    clock->advance(20);
    EXPECT_EQ(expired, 0);

    // Otherwise it fires once, after its delay.
    peer->invalidateInvitationAfter(1.5);
    clock->advance(1.4);
    EXPECT_EQ(expired, 0);
    clock->advance(0.2);
    EXPECT_EQ(expired, 1);
    EXPECT_FALSE(peer->hasExpiryTimer());
    clock->advance(20);
    EXPECT_EQ(expired, 1);
}

TEST(RemotePeer, StatusChangesAreAnnounced)
{
    auto peer = PLRRemotePeer::remotePeerWithID(someIdentity());
    std::vector<quint64> seen;
    QObject::connect(peer.get(), &PLRRemotePeer::statusChanged, [&](quint64 status) { seen.push_back(status); });
    peer->setStatus(PLRRemotePeer::Requesting);
    peer->setStatus(PLRRemotePeer::Requesting);
    peer->setStatus(PLRRemotePeer::Connected);
    EXPECT_EQ(seen, (std::vector<quint64>{1, 3}));
    EXPECT_TRUE(*peer == *PLRRemotePeer::remotePeerWithID(peer->peerID()));
}
