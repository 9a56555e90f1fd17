#include "update/MVUpdateSignature.h"

#include "update/MVUpdater.h"

#include <QFile>

#include <sodium.h>

namespace update {

QByteArray signatureFromFileContents(const QByteArray& contents)
{
    if (contents.size() == kSignatureBytes)
        return contents;
    const QByteArray decoded = QByteArray::fromBase64(contents.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded.size() == kSignatureBytes ? decoded : QByteArray();
}

platform::Error verificationError(const QString& reason)
{
    return platform::Error(MVUpdaterErrorDomain, 0,
                           {{platform::NSLocalizedDescriptionKey, QStringLiteral("The update failed verification.")},
                            {platform::NSLocalizedFailureReasonErrorKey, reason},
                            {platform::NSLocalizedRecoverySuggestionErrorKey,
                             QStringLiteral("You can always download the latest version from the website.")}});
}

bool verifyFileSignature(const QString& path, const QByteArray& signature, const QByteArray& publicKey,
                         platform::Error* error)
{
    if (publicKey.size() != kPublicKeyBytes)
        return platform::fail(error, verificationError(QStringLiteral("This application has no key to check updates with.")));
    if (signature.size() != kSignatureBytes)
        return platform::fail(error, verificationError(QStringLiteral("The update has no valid signature.")));
    if (sodium_init() < 0)
        return platform::fail(error, verificationError(QStringLiteral("The signature could not be checked.")));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return platform::fail(error, verificationError(QStringLiteral("The downloaded file could not be read.")));
    crypto_sign_state state;
    crypto_sign_init(&state);
    QByteArray block(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 count = file.read(block.data(), block.size());
        if (count < 0)
            return platform::fail(error, verificationError(QStringLiteral("The downloaded file could not be read.")));
        if (count == 0)
            break;
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(block.constData()), quint64(count));
    }
    QByteArray signatureCopy = signature;
    if (crypto_sign_final_verify(&state, reinterpret_cast<unsigned char*>(signatureCopy.data()),
                                 reinterpret_cast<const unsigned char*>(publicKey.constData())) != 0)
        return platform::fail(error, verificationError(QStringLiteral("The update's signature does not match it.")));
    return true;
}

}  // namespace update
