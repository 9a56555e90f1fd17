#pragma once

// What the updater's tests share: a private home for the whole program (cache, settings, Downloads), fixture
// application folders, archives made entry by entry (hostile ones included) and signatures by keys of the test's
// own.

#include "platform/PropertyList.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <ostream>
#include <vector>

// Readable QString values in the tests' failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace testsupport {

// The program's private home ($HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME below it), made before the first test.
QString privateHome();

struct KeyPair {
    QByteArray publicKey;  // 32 bytes
    QByteArray secretKey;  // 64 bytes
};
KeyPair makeKeyPair();
// The detached signature of the bytes, as the release tools make it.
QByteArray signBytes(const QByteArray& data, const QByteArray& secretKey);

// The Info.plist of a fixture application of our identifier.
QByteArray infoPlistBytes(const QString& version, const QByteArray& publicKey, const QString& identifier = {});
// The fixture application's executable: a script that appends "<version> started" to `startLog` and exits.
QByteArray fixtureExecutable(const QString& version, const QString& startLog);
// Lays out a fixture application folder (Info.plist, the executable "Tessaro", a data file) at `folder`.
bool makeFixtureApplication(const QString& folder, const QString& version, const QByteArray& publicKey,
                            const QString& startLog);

struct ArchiveEntry {
    enum Kind { File, Folder, SymbolicLink, HardLink };
    QByteArray name;
    Kind kind = File;
    QByteArray data;
    QByteArray linkTarget;
    int mode = 0644;
};
enum class ArchiveFormat { TarGzip, Zip, Tar };
QByteArray makeArchive(const std::vector<ArchiveEntry>& entries, ArchiveFormat format);
// The entries of a fixture application folder named "Tessaro".
std::vector<ArchiveEntry> fixtureApplicationEntries(const QString& version, const QByteArray& publicKey,
                                                    const QString& startLog);

bool writeFile(const QString& path, const QByteArray& data);
QByteArray readFile(const QString& path);
// Every path below `folder`, relative, sorted, with a digest of each file's contents: a tree's fingerprint.
QStringList treeFingerprint(const QString& folder);

}  // namespace testsupport
