#pragma once

// The user-defaults store: property-list values (QVariant trees) looked up by key through a search list of
// domains, first match wins:
//   1. the argument domain: launch arguments `-key value`;
//   2. the application's domain, a persistent domain named by the program's bundle identifier;
//   3. the suites, further persistent domains added to the search list, in the order they were added;
//   4. the registration domain, fallback values held in memory.
// A persistent domain is the file `<directory>/<name>.plist` (see UserDefaultsDomainFile). Writes go straight to
// the file under its lock, so another process (the export process reading the application's domain) sees them
// at once and two writers never lose each other's keys; reads notice files that another process replaced.
//
// Changes are announced on the thread that makes or notices them, after the store's locks are released:
// NSUserDefaultsDidChangeNotification on NotificationCenter::defaultCenter() with this store as object, then the
// key observers of every key whose looked-up value changed. Changes by another process are noticed by
// synchronize(), and without it from the main event loop, when the store was made on the main thread after the
// QCoreApplication.

#include "platform/Error.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsDomainFile.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

class QFileSystemWatcher;

namespace platform {

inline const QString NSUserDefaultsDidChangeNotification = QStringLiteral("NSUserDefaultsDidChangeNotification");

// Thread-safe.
class UserDefaultsStore
{
public:
    // `value` is the value now looked up for `key`; a null QVariant when no domain has the key any more.
    using KeyCallback = std::function<void(const QString& key, const QVariant& value)>;

    // The process's store: the main bundle's identifier as application domain, defaultDirectory(), and the
    // application's arguments when a QCoreApplication exists at first use. Never destroyed.
    static UserDefaultsStore& standard();
    // Makes `store` what every later standard() answers (a store of a derived class, which must never be
    // destroyed). Stores handed out earlier stay valid.
    static void setStandard(UserDefaultsStore& store);

    // $XDG_CONFIG_HOME/tessaro.
    static QString defaultDirectory();

    // A domain name becomes a file name: non-empty, no "/", not "." or "..", no U+0000.
    static bool isValidDomainName(const QString& name);

    UserDefaultsStore(QString applicationDomain, QString directory, const QStringList& arguments = {});
    // Derived stores add to what setValue, removeValue, registerDefaults, addSuite and removeSuite do.
    virtual ~UserDefaultsStore();
    UserDefaultsStore(const UserDefaultsStore&) = delete;
    UserDefaultsStore& operator=(const UserDefaultsStore&) = delete;

    const QString& applicationDomain() const { return m_applicationDomain; }
    const QString& directory() const { return m_directory; }
    QString pathForDomain(const QString& name) const;

    // Lookup through the search list. The typed forms convert as the platform's defaults do (0, 0.0, false or
    // an empty string when missing); see the value conversions below.
    QVariant valueForKey(const QString& key) const;
    bool boolForKey(const QString& key) const { return boolValue(valueForKey(key)); }
    qint64 integerForKey(const QString& key) const { return integerValue(valueForKey(key)); }
    double doubleForKey(const QString& key) const { return doubleValue(valueForKey(key)); }
    QString stringForKey(const QString& key) const { return stringValue(valueForKey(key)); }
    // Every key of the search list with the value it looks up.
    QVariantMap dictionaryRepresentation() const;

    // In the application's domain. A null QVariant removes the key. Fails (nothing changes) when the value is not
    // a property-list type or the file cannot be written.
    virtual bool setValue(const QString& key, const QVariant& value, Error* error = nullptr);
    virtual bool removeValue(const QString& key, Error* error = nullptr);

    // A named persistent domain, in the search list or not (another program's domain, a suite). Setting and
    // removing change that one key under the domain's lock, so concurrent writers of other keys are kept.
    QVariant valueInDomain(const QString& key, const QString& domain) const;
    bool setValueInDomain(const QString& key, const QVariant& value, const QString& domain, Error* error = nullptr);
    bool removeValueInDomain(const QString& key, const QString& domain, Error* error = nullptr);
    // The whole dictionary of a persistent domain (empty when the domain does not exist).
    QVariantMap persistentDomain(const QString& name) const;
    bool setPersistentDomain(const QString& name, const QVariantMap& values, Error* error = nullptr);
    bool removePersistentDomain(const QString& name, Error* error = nullptr);

    // Merges into the registration domain; new values win, and a null QVariant removes its key.
    virtual void registerDefaults(const QVariantMap& defaults);
    QVariantMap registrationDomain() const;

    // Replaces the argument domain with the `-key value` pairs of `arguments` (without the program name).
    void setArguments(const QStringList& arguments);
    QVariantMap argumentDomain() const;
    // A value that parses as a property list is that property list, anything else the text itself; a `-key`
    // without a following argument is dropped.
    static QVariantMap parseArguments(const QStringList& arguments);

    virtual void addSuite(const QString& name);
    virtual void removeSuite(const QString& name);
    QStringList suites() const;

    // Re-reads every domain of the search list and announces what changed since the last announcement.
    // False when a domain file exists but cannot be read.
    bool synchronize();

    // An empty key observes every key.
    ObserverToken addObserverForKey(const QString& key, KeyCallback callback);
    void removeObserver(const ObserverToken& token);

    // The platform's number conversions: numbers and booleans as they are; text by its leading number ("12abc"
    // is 12), and as a boolean true when it starts with Y, y, T, t or a digit 1-9 after an optional sign and
    // zeros ("YES", "true", "1"); anything else 0, 0.0 or false.
    static bool boolValue(const QVariant& value);
    static qint64 integerValue(const QVariant& value);
    static double doubleValue(const QVariant& value);
    // Text as it is, numbers as their decimal text, anything else empty.
    static QString stringValue(const QVariant& value);

private:
    struct CachedDomain
    {
        QVariantMap values;
        UserDefaultsDomainFile::Stamp stamp;
    };
    struct KeyChange
    {
        QString key;
        QVariant value;
    };
    struct KeyFilter
    {
        QString key;
        bool matches(const KeyChange& change) const { return key.isEmpty() || key == change.key; }
    };

    // Persistent domains of the search list, in order (application domain, then suites, no repeats).
    QStringList persistentSearchList() const;
    // The domain's dictionary, re-read when the file changed since it was cached; empty for invalid names.
    QVariantMap domainValues(const QString& name, bool* readable = nullptr) const;
    bool modifyDomain(const QString& name, const std::function<bool(QVariantMap&)>& change, Error* error);
    QVariantMap mergedValues(bool* readable = nullptr) const;
    void announceChanges();
    void startWatching();

    const QString m_applicationDomain;
    const QString m_directory;

    mutable std::mutex m_mutex;
    QVariantMap m_arguments;                                     // guarded by m_mutex
    QVariantMap m_registration;                                  // guarded by m_mutex
    QStringList m_suites;                                        // guarded by m_mutex
    mutable QHash<QString, CachedDomain> m_cache;                // guarded by m_mutex

    // Serialises announcements so that each change is announced once and never undone by a slower announcer.
    // Held while reading domain files, never while calling observers.
    std::mutex m_announceMutex;
    QVariantMap m_announced;  // guarded by m_announceMutex: the merged values as last announced

    detail::ObserverRegistry<KeyFilter, KeyChange> m_keyObservers;
    std::unique_ptr<QFileSystemWatcher> m_watcher;  // lives on the main thread
};

}  // namespace platform
