#include "app/media/remote/PLRPeerID.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <QHash>

namespace {
const QString kDisplayNameKey = QStringLiteral("displayName");
const QString kPublicKeyKey = QStringLiteral("publicKey");
}  // namespace

std::shared_ptr<PLRPeerID> PLRPeerID::create(const QString& displayName, const QByteArray& publicKey)
{
    const qsizetype nameBytes = displayName.toUtf8().size();
    if (nameBytes == 0 || nameBytes > kMaxDisplayNameBytes || publicKey.size() != kPublicKeyBytes)
        return nullptr;
    return std::shared_ptr<PLRPeerID>(new PLRPeerID(displayName, publicKey));
}

std::size_t PLRPeerID::hash() const
{
    return qHash(m_publicKey);
}

QStringList PLRPeerID::codingClassHierarchy()
{
    return {QStringLiteral("PLRPeerID"), platform::kNSObjectClass};
}

void PLRPeerID::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeString(m_displayName, kDisplayNameKey);
    coder.encodeData(m_publicKey, kPublicKeyKey);
}

std::shared_ptr<PLRPeerID> PLRPeerID::decode(platform::KeyedUnarchiver& coder)
{
    auto identity = create(coder.decodeString(kDisplayNameKey), coder.decodeData(kPublicKeyKey));
    if (!identity)
        coder.failWithError(platform::Error(QStringLiteral("NSCocoaErrorDomain"), platform::kCoderReadCorruptError));
    return identity;
}

QByteArray PLRPeerID::archivedSet(const std::vector<std::shared_ptr<PLRPeerID>>& identities)
{
    platform::CodingSet set;
    for (const auto& identity : identities)
        set.objects.append(QVariant::fromValue(platform::CodingPtr(identity)));
    platform::Error error;
    return platform::KeyedArchiver::archivedData(QVariant::fromValue(set), &error);
}

std::vector<std::shared_ptr<PLRPeerID>> PLRPeerID::unarchivedSet(const QByteArray& data)
{
    platform::registerCodingClass<PLRPeerID>();
    platform::Error error;
    const QVariant set = platform::KeyedUnarchiver::unarchivedObjectOfClasses(
        {platform::kNSSetClass, QStringLiteral("PLRPeerID")}, data, &error);
    std::vector<std::shared_ptr<PLRPeerID>> identities;
    if (set.typeId() != QMetaType::QVariantList)
        return identities;
    for (const QVariant& element : set.toList()) {
        auto identity = std::dynamic_pointer_cast<PLRPeerID>(element.value<platform::CodingPtr>());
        if (!identity)
            return {};
        bool seen = false;
        for (const auto& kept : identities)
            seen = seen || *kept == *identity;
        if (!seen)
            identities.push_back(std::move(identity));
    }
    return identities;
}

QByteArray PLRPeerID::archived(const std::shared_ptr<PLRPeerID>& identity)
{
    platform::Error error;
    return platform::KeyedArchiver::archivedData(platform::CodingPtr(identity), &error);
}

std::shared_ptr<PLRPeerID> PLRPeerID::unarchived(const QByteArray& data)
{
    platform::Error error;
    return platform::KeyedUnarchiver::unarchivedObjectOfClass<PLRPeerID>(data, &error);
}
