#include "app/media/remote/PLRIdentityKey.h"

#include "platform/Assert.h"
#include "platform/FileWriting.h"

#include <QDir>
#include <QFileInfo>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kFileMagic = QByteArrayLiteral("TSRMKEY1");

bool fail(platform::Error* error, const QString& path, int code)
{
    if (error)
        *error = platform::Error(QStringLiteral("NSPOSIXErrorDomain"), code,
                                 {{QStringLiteral("NSFilePath"), path}});
    return false;
}

// The key file is written like any other file that must survive a crash (new file, flushed, renamed over the
// old), but created with mode 0600 from the start, so the secret is never readable by others, not even for a
// moment.
bool writePrivateFileAtomically(const QString& path, const QByteArray& data, platform::Error* error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".new";
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fail(error, path, errno);
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int code = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(temporary.constData());
            return fail(error, path, code);
        }
        written += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail(error, path, code);
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail(error, path, code);
    }
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace

bool PLRIdentityKey::ensureSodium()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

PLRIdentityKey PLRIdentityKey::generate()
{
    MV_ASSERT(ensureSodium());
    PLRIdentityKey key;
    crypto_sign_keypair(key.m_publicKey.data(), key.m_secretKey.data());
    return key;
}

std::optional<PLRIdentityKey> PLRIdentityKey::loadOrCreate(const QString& path, platform::Error* error)
{
    MV_ASSERT(ensureSodium());
    QByteArray contents;
    platform::Error readError;
    if (platform::readRegularFile(path, 1024, &contents, &readError) && contents.size() == kFileMagic.size() + 64
        && contents.startsWith(kFileMagic)) {
        PLRIdentityKey key;
        std::memcpy(key.m_secretKey.data(), contents.constData() + kFileMagic.size(), 64);
        sodium_memzero(contents.data(), size_t(contents.size()));
        crypto_sign_ed25519_sk_to_pk(key.m_publicKey.data(), key.m_secretKey.data());
        // Someone may have loosened the mode; the secret is ours alone.
        ::chmod(QFile::encodeName(path).constData(), 0600);
        return key;
    }
    PLRIdentityKey key = generate();
    QByteArray data = kFileMagic;
    data.append(reinterpret_cast<const char*>(key.m_secretKey.data()), 64);
    const bool written = writePrivateFileAtomically(path, data, error);
    sodium_memzero(data.data(), size_t(data.size()));
    if (!written)
        return std::nullopt;
    return key;
}

PLRIdentityKey::~PLRIdentityKey()
{
    sodium_memzero(m_secretKey.data(), m_secretKey.size());
}

QByteArray PLRIdentityKey::publicKey() const
{
    return QByteArray(reinterpret_cast<const char*>(m_publicKey.data()), int(m_publicKey.size()));
}

QByteArray PLRIdentityKey::sign(const QByteArray& message) const
{
    QByteArray signature(kSignatureBytes, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()),
                         m_secretKey.data());
    return signature;
}

bool PLRIdentityKey::verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    if (!ensureSodium() || publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != kSignatureBytes)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(message.constData()),
                                       size_t(message.size()),
                                       reinterpret_cast<const unsigned char*>(publicKey.constData()))
           == 0;
}
