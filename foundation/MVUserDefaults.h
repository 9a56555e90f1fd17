#pragma once

// User defaults that know about other programs' domains: defaults registered per suite (fallback values for keys
// of another program's domain), and change announcements between the processes that share a domain.
//
// Announcements: NSUserDefaultsSuiteDidChangeNotification, twice over.
// - Between processes (DistributedNotificationCenter): object = the domain that changed, user info
//   {"bundleIdentifierOfSender": the writer's bundle identifier}. A process announces changes of its own domain
//   only after it has added its own identifier as a suite (see setValue); writes into another domain through
//   setObjectForKeyInSuite (UserDefaultsSuiteAdditions.h) are always announced.
// - Inside the receiving process (NotificationCenter::defaultCenter()): object = the receiving MVUserDefaults,
//   user info {"suiteName": the domain that changed}, for every announcement of a suite it added.
//
// Thread-safe like the store. Announcements from other processes arrive on the main thread from its event loop.

#include "platform/DistributedNotificationCenter.h"
#include "platform/UserDefaultsStore.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <mutex>

inline const QString NSUserDefaultsSuiteDidChangeNotification = QStringLiteral("NSUserDefaultsSuiteDidChangeNotification");

class MVUserDefaults : public platform::UserDefaultsStore
{
public:
    static inline const QString kBundleIdentifierOfSenderKey = QStringLiteral("bundleIdentifierOfSender");
    static inline const QString kSuiteNameKey = QStringLiteral("suiteName");

    // Makes standardUserDefaults() what platform::UserDefaultsStore::standard() answers from now on.
    static void install();
    // The shared instance, made on first use without a suite name, with the application's launch arguments.
    // Never destroyed. First use belongs on the main thread, after the QCoreApplication exists.
    static MVUserDefaults& standardUserDefaults();

    // A null `suiteName` makes the main bundle's identifier the application domain, as for the standard defaults;
    // a name makes that suite's domain the one this object reads first and writes to.
    explicit MVUserDefaults(const QString& suiteName = QString(), const QString& directory = defaultDirectory(),
                            const QStringList& arguments = {});
    ~MVUserDefaults() override;

    // The main bundle's identifier when this object was made: it names this process's own domain.
    const QString& appIdentifier() const { return mAppIdentifier; }

    // The process's own fallback values; the same as _registerDefaults(defaults, appIdentifier()).
    void registerDefaults(const QVariantMap& defaults) override;
    // Merges `defaults` into what is registered for `suite` (new values win; a null QVariant removes its key) and
    // rebuilds the registration domain: every other suite's registrations, then the own ones, which win.
    void _registerDefaults(const QVariantMap& defaults, const QString& suite);
    // The value in the suite's domain, else the value registered for the suite, else a null QVariant.
    QVariant _objectForKey(const QString& key, const QString& suite) const;
    QVariantMap registeredDefaultsForSuite(const QString& suite) const;

    // Start or stop listening to the announcements for that domain, then add it to or remove it from the search
    // list.
    void addSuite(const QString& name) override;
    void removeSuite(const QString& name) override;

    // The store's write; then, when the own identifier is one of the suites, the change is announced to the
    // other processes with the own identifier as object and sender.
    bool setValue(const QString& key, const QVariant& value, platform::Error* error = nullptr) override;
    bool removeValue(const QString& key, platform::Error* error = nullptr) override;

    QVariant objectForKey(const QString& key) const { return valueForKey(key); }

    // Called for every announcement of a suite this object added. An announcement from another process makes it
    // re-read the domains and post NSUserDefaultsDidChangeNotification; every announcement is then passed on as
    // the local announcement.
    void suiteDidChangeDistributedNotification(const platform::DistributedNotification& notification);

    // Tells the other processes that `domain` changed. False when there is no session bus.
    static bool postSuiteDidChange(const QString& domain, const QString& senderIdentifier);

private:
    void announceOwnChange();

    const QString mAppIdentifier;

    std::recursive_mutex m_registrationMutex;  // held from merging a registration to handing it to the store
    mutable std::mutex m_mutex;
    QVariantMap mRegisteredDefaultsBySuite;                  // guarded by m_mutex: suite → its registrations
    QHash<QString, platform::ObserverToken> m_suiteObservers;  // guarded by m_mutex: suite → its observation
};
