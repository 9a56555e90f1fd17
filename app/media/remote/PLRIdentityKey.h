#pragma once

// This computer's (or a test phone's) Ed25519 key pair on the remote-control link. The secret half lives only
// in memory and in a file of mode 0600 that only this user can read; it is never written to the defaults or a
// log. Copies share nothing; the secret is wiped when a copy goes.

#include "platform/Error.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

class PLRIdentityKey
{
public:
    static constexpr int kSignatureBytes = 64;

    // A new random pair.
    static PLRIdentityKey generate();
    // The pair in the file at `path`; when there is none, a new pair written there (mode 0600, replaced
    // atomically). A file that is not ours (wrong size or magic) is replaced by a new pair, as the old one can
    // no longer prove anything. Empty with *error when the file can neither be read nor written.
    static std::optional<PLRIdentityKey> loadOrCreate(const QString& path, platform::Error* error);

    PLRIdentityKey(const PLRIdentityKey& other) = default;
    PLRIdentityKey& operator=(const PLRIdentityKey& other) = default;
    ~PLRIdentityKey();

    QByteArray publicKey() const;
    QByteArray sign(const QByteArray& message) const;
    static bool verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

private:
    PLRIdentityKey() = default;
    static bool ensureSodium();

    std::array<unsigned char, 64> m_secretKey{};
    std::array<unsigned char, 32> m_publicKey{};
};
