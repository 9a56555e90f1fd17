#include "UpdateFixtures.h"

#include "tests/common/EventLoop.h"
#include "platform/URLTransfer.h"
#include "platform/UserDefaultsStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sodium.h>

namespace testsupport {

namespace {

class PrivateHomeEnvironment : public testing::Environment
{
public:
    void SetUp() override { privateHome(); }
};

const auto* const g_environment = testing::AddGlobalTestEnvironment(new PrivateHomeEnvironment);

}  // namespace

QString privateHome()
{
    static const QString home = [] {
        static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tessaro-update-test-XXXXXX"));
        const QString path = folder.path();
        QDir().mkpath(path + QStringLiteral("/.config"));
        QDir().mkpath(path + QStringLiteral("/.cache"));
        QDir().mkpath(path + QStringLiteral("/Downloads"));
        QDir().mkpath(path + QStringLiteral("/Desktop"));
        writeFile(path + QStringLiteral("/.config/user-dirs.dirs"),
                  "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
        qputenv("HOME", QFile::encodeName(path));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path + QStringLiteral("/.config")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(path + QStringLiteral("/.cache")));
        // The tests' server is plain http on 127.0.0.1; nothing else in the program lifts the https rule.
        platform::URLTransfer::setAllowsPlainHTTPToLoopback(true);
        // A core application: the updater is QtCore only, and the profile's tests expect no screens.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char* argv[] = {program_invocation_short_name, nullptr};
            new QCoreApplication(argc, argv);
        }
        static platform::UserDefaultsStore store(QStringLiteral("org.tessaro.Tessaro"), path + QStringLiteral("/.config/tessaro"));
        platform::UserDefaultsStore::setStandard(store);
        // Nobody (the unprivileged tests' user) must reach the fixtures below.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                        | QFileDevice::ReadOther | QFileDevice::ExeOther);
        return path;
    }();
    return home;
}

KeyPair makeKeyPair()
{
    (void)sodium_init();
    KeyPair pair;
    pair.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    pair.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(pair.publicKey.data()),
                        reinterpret_cast<unsigned char*>(pair.secretKey.data()));
    return pair;
}

QByteArray signBytes(const QByteArray& data, const QByteArray& secretKey)
{
    crypto_sign_state state;
    crypto_sign_init(&state);
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(data.constData()), quint64(data.size()));
    QByteArray signature(crypto_sign_BYTES, 0);
    crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
    return signature;
}

QByteArray infoPlistBytes(const QString& version, const QByteArray& publicKey, const QString& identifier)
{
    const QVariantMap info{
        {QStringLiteral("CFBundleIdentifier"), identifier.isEmpty() ? QStringLiteral("org.tessaro.Tessaro") : identifier},
        {QStringLiteral("CFBundleName"), QStringLiteral("Tessaro")},
        {QStringLiteral("CFBundleExecutable"), QStringLiteral("Tessaro")},
        {QStringLiteral("CFBundleVersion"), version},
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.%1").arg(version)},
        {QStringLiteral("MVUpdatePublicKey"), QString::fromLatin1(publicKey.toBase64())},
    };
    return platform::writePropertyList(info, platform::PropertyListFormat::Xml, nullptr);
}

QByteArray fixtureExecutable(const QString& version, const QString& startLog)
{
    return "#!/bin/sh\necho '" + version.toUtf8() + " started' >> '" + startLog.toUtf8() + "'\n";
}

bool makeFixtureApplication(const QString& folder, const QString& version, const QByteArray& publicKey,
                            const QString& startLog)
{
    if (!QDir().mkpath(folder + QStringLiteral("/lib")))
        return false;
    const QString executable = folder + QStringLiteral("/Tessaro");
    return writeFile(folder + QStringLiteral("/Info.plist"), infoPlistBytes(version, publicKey))
           && writeFile(executable, fixtureExecutable(version, startLog))
           && QFile::setPermissions(executable, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                    | QFileDevice::ReadOther | QFileDevice::ExeOther)
           && writeFile(folder + QStringLiteral("/lib/data.txt"), "version " + version.toUtf8() + "\n");
}

std::vector<ArchiveEntry> fixtureApplicationEntries(const QString& version, const QByteArray& publicKey,
                                                    const QString& startLog)
{
    return {
        {"Tessaro/", ArchiveEntry::Folder, {}, {}, 0755},
        {"Tessaro/Info.plist", ArchiveEntry::File, infoPlistBytes(version, publicKey), {}, 0644},
        {"Tessaro/Tessaro", ArchiveEntry::File, fixtureExecutable(version, startLog), {}, 0755},
        {"Tessaro/lib/", ArchiveEntry::Folder, {}, {}, 0755},
        {"Tessaro/lib/data.txt", ArchiveEntry::File, "version " + version.toUtf8() + "\n", {}, 0644},
    };
}

namespace {

la_ssize_t appendToArray(archive*, void* context, const void* buffer, size_t length)
{
    static_cast<QByteArray*>(context)->append(static_cast<const char*>(buffer), qsizetype(length));
    return la_ssize_t(length);
}

}  // namespace

QByteArray makeArchive(const std::vector<ArchiveEntry>& entries, ArchiveFormat format)
{
    QByteArray out;
    archive* writer = archive_write_new();
    if (format == ArchiveFormat::Zip) {
        archive_write_set_format_zip(writer);
    } else {
        archive_write_set_format_pax_restricted(writer);
        if (format == ArchiveFormat::TarGzip)
            archive_write_add_filter_gzip(writer);
    }
    archive_write_set_bytes_in_last_block(writer, 1);
    archive_write_open(writer, &out, nullptr, appendToArray, nullptr);
    for (const ArchiveEntry& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.constData());
        archive_entry_set_mtime(entry, 1700000000, 0);
        switch (item.kind) {
        case ArchiveEntry::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, item.data.size());
            break;
        case ArchiveEntry::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ArchiveEntry::SymbolicLink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.linkTarget.constData());
            break;
        case ArchiveEntry::HardLink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, item.linkTarget.constData());
            break;
        }
        archive_entry_set_perm(entry, item.mode);
        archive_write_header(writer, entry);
        if (item.kind == ArchiveEntry::File && !item.data.isEmpty())
            archive_write_data(writer, item.data.constData(), size_t(item.data.size()));
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList treeFingerprint(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString line = QDir(folder).relativeFilePath(path);
        if (info.isSymLink())
            line += QStringLiteral(" -> ") + info.symLinkTarget();
        else if (info.isFile())
            line += QLatin1Char(' ') + QString::fromLatin1(QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex());
        entries.append(line);
    }
    entries.sort();
    return entries;
}

}  // namespace testsupport
