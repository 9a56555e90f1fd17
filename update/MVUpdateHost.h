#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

// The application the updater serves: its name, versions, the running system's version, and where it runs from.
//
// The application is a self-contained folder (what `cmake --install` lays out): the executable, helpers, lib/ and
// an Info.plist with the CFBundle… keys and MVUpdatePublicKey. The host's bundle is the executable's folder when
// that folder holds an Info.plist with our identifier; otherwise (a build tree, a distribution's package) there is
// no bundle: nothing is replaced or moved, installing falls back to Downloads and the mover has nothing to do.
//
// Thread-safe once made: every field is fixed at creation except `version`, which setVersion() replaces under a
// lock.
class MVUpdateHost
{
public:
    // The record of this process, made once.
    static MVUpdateHost& host();
    static MVUpdateHost& currentHost() { return host(); }
    // Tests point the shared record at a fixture folder (or back at this process with an empty path).
    static void setSharedBundlePath(const QString& bundlePath);

    // A record of the application folder at `bundlePath` (empty: this process without a bundle).
    explicit MVUpdateHost(const QString& bundlePath);

    // Empty when the application does not run from an application folder.
    QString bundlePath() const { return mBundlePath; }
    bool hasBundle() const { return !mBundlePath.isEmpty(); }
    // The information dictionary: the folder's Info.plist, or the process's built-in one without a bundle.
    QVariantMap info() const { return mInfo; }
    QVariant objectForInfoDictionaryKey(const QString& key) const { return mInfo.value(key); }
    QString bundleIdentifier() const;
    // The executable inside the bundle that opens the application (CFBundleExecutable, else "Tessaro").
    QString executablePath() const;

    QString name() const { return mName; }
    QString version() const;
    void setVersion(const QString& version);
    QString displayVersion() const { return mDisplayVersion; }
    // The distribution's version in three numbers, as the system profile reports it ("12.5.0").
    QString systemVersionString() const { return mSystemVersionString; }
    // The Ed25519 public key that signs our updates, from the Info.plist; empty when the build set none, and then
    // no download verifies.
    QByteArray publicKey() const;

    bool isRunningOnReadOnlyVolume() const;
    bool isRunningTranslocated() const { return false; }
    bool isBackgroundApplication() const { return false; }

    // The three numbers of the distribution's version ("VERSION_ID" of os-release, "12" → 12.0.0).
    static void systemVersion(int* major, int* minor, int* patch);

private:
    QString mBundlePath;
    QVariantMap mInfo;
    QString mName;
    QString mVersion;
    QString mDisplayVersion;
    QString mSystemVersionString;
};

// The running system's version packed into one integer: major in bits 16-23, minor 8-15, patch 0-7.
int MVUpdateOSVersion();
