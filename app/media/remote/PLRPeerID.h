#pragma once

// A device's identity on the remote-control link: the name it shows and its Ed25519 public key. Two identities
// are the same device when their keys are equal, whatever the names say: a phone is recognised by the key it
// proves it holds in the handshake, never by its name.
//
// Archived (class "PLRPeerID", keys "displayName" and "publicKey") in the sets of known phones the link stores
// in the user defaults. A value; any thread.

#include "platform/Coding.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>

class PLRPeerID : public platform::Coding
{
public:
    static constexpr int kPublicKeyBytes = 32;
    // Longer names are refused, as phones show them in a line of their own.
    static constexpr int kMaxDisplayNameBytes = 63;

    // Null when the name is empty or longer than kMaxDisplayNameBytes in UTF-8, or the key is not 32 bytes.
    static std::shared_ptr<PLRPeerID> create(const QString& displayName, const QByteArray& publicKey);

    const QString& displayName() const { return m_displayName; }
    const QByteArray& publicKey() const { return m_publicKey; }

    bool operator==(const PLRPeerID& other) const { return m_publicKey == other.m_publicKey; }
    std::size_t hash() const;

    static QStringList codingClassHierarchy();
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // Fails the decoding when the name or the key is not valid.
    static std::shared_ptr<PLRPeerID> decode(platform::KeyedUnarchiver& coder);

    // The archive of a set of identities, and back; an unreadable archive gives an empty list.
    static QByteArray archivedSet(const std::vector<std::shared_ptr<PLRPeerID>>& identities);
    static std::vector<std::shared_ptr<PLRPeerID>> unarchivedSet(const QByteArray& data);
    static QByteArray archived(const std::shared_ptr<PLRPeerID>& identity);
    static std::shared_ptr<PLRPeerID> unarchived(const QByteArray& data);

private:
    PLRPeerID(QString displayName, QByteArray publicKey)
        : m_displayName(std::move(displayName)), m_publicKey(std::move(publicKey))
    {
    }

    QString m_displayName;
    QByteArray m_publicKey;
};

using PLRPeerIDRef = std::shared_ptr<PLRPeerID>;

// Equal identities (by key); two null references are equal.
inline bool samePeerID(const PLRPeerIDRef& a, const PLRPeerIDRef& b)
{
    return a == b || (a && b && *a == *b);
}
