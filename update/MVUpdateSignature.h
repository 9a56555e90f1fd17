#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>

// Detached Ed25519ph signatures over update archives (libsodium's multi-part form, so an archive of any size is
// checked in fixed memory). A signature file holds the 64 signature bytes, raw or as base64 text; the public key
// is 32 bytes.
namespace update {

inline constexpr int kSignatureBytes = 64;
inline constexpr int kPublicKeyBytes = 32;

// The signature bytes from a signature file's contents; empty when they are neither form.
QByteArray signatureFromFileContents(const QByteArray& contents);

// True when the file's bytes carry a valid signature by the key. Any other outcome (no key, a short or changed
// file, another key's signature, an unreadable file) answers false with the error ("MVUpdater", 0): the update
// failed verification.
bool verifyFileSignature(const QString& path, const QByteArray& signature, const QByteArray& publicKey,
                         platform::Error* error);

platform::Error verificationError(const QString& reason);

}  // namespace update
