#include "foundation/MVUserDefaults.h"

#include "platform/Bundle.h"
#include "platform/Exception.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>

#include <unistd.h>

void MVUserDefaults::install()
{
    platform::UserDefaultsStore::setStandard(standardUserDefaults());
}

MVUserDefaults& MVUserDefaults::standardUserDefaults()
{
    static MVUserDefaults* defaults = [] {
        QStringList arguments;
        if (QCoreApplication::instance())
            arguments = QCoreApplication::arguments().mid(1);
        return new MVUserDefaults(QString(), defaultDirectory(), arguments);
    }();
    return *defaults;
}

MVUserDefaults::MVUserDefaults(const QString& suiteName, const QString& directory, const QStringList& arguments)
    : platform::UserDefaultsStore(suiteName.isNull() ? platform::mainBundleIdentifier() : suiteName, directory,
                                  arguments),
      mAppIdentifier(platform::mainBundleIdentifier())
{
}

MVUserDefaults::~MVUserDefaults()
{
    QHash<QString, platform::ObserverToken> observers;
    {
        std::lock_guard lock(m_mutex);
        observers.swap(m_suiteObservers);
    }
    for (const platform::ObserverToken& token : std::as_const(observers))
        platform::DistributedNotificationCenter::defaultCenter().removeObserver(token);
}

void MVUserDefaults::registerDefaults(const QVariantMap& defaults)
{
    _registerDefaults(defaults, mAppIdentifier);
}

void MVUserDefaults::_registerDefaults(const QVariantMap& defaults, const QString& suite)
{
    MV_PARAMETER_ASSERT(!suite.isNull());
    // One registration at a time from merging to handing over, so a slower one never hands over a stale rebuild.
    // Recursive, since observers of the change run inside the hand-over and may register in turn.
    std::lock_guard registering(m_registrationMutex);
    QVariantMap rebuilt;
    {
        std::lock_guard lock(m_mutex);
        QVariantMap registered = mRegisteredDefaultsBySuite.value(suite).toMap();
        for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it) {
            if (it->isValid())
                registered.insert(it.key(), *it);
            else
                registered.remove(it.key());
        }
        mRegisteredDefaultsBySuite.insert(suite, registered);

        for (auto it = mRegisteredDefaultsBySuite.constBegin(); it != mRegisteredDefaultsBySuite.constEnd(); ++it)
            if (it.key() != mAppIdentifier)
                rebuilt.insert(it->toMap());
        rebuilt.insert(mRegisteredDefaultsBySuite.value(mAppIdentifier).toMap());
    }
    // The store merges; keys that no suite registers any more are handed over as null, which removes them.
    QVariantMap change = rebuilt;
    const QVariantMap current = registrationDomain();
    for (auto it = current.constBegin(); it != current.constEnd(); ++it)
        if (!rebuilt.contains(it.key()))
            change.insert(it.key(), QVariant());
    platform::UserDefaultsStore::registerDefaults(change);
}

QVariant MVUserDefaults::_objectForKey(const QString& key, const QString& suite) const
{
    if (QVariant value = valueInDomain(key, suite); value.isValid())
        return value;
    std::lock_guard lock(m_mutex);
    return mRegisteredDefaultsBySuite.value(suite).toMap().value(key);
}

QVariantMap MVUserDefaults::registeredDefaultsForSuite(const QString& suite) const
{
    std::lock_guard lock(m_mutex);
    return mRegisteredDefaultsBySuite.value(suite).toMap();
}

void MVUserDefaults::addSuite(const QString& name)
{
    if (isValidDomainName(name)) {
        std::unique_lock lock(m_mutex);
        if (!m_suiteObservers.contains(name)) {
            lock.unlock();
            const platform::ObserverToken token = platform::DistributedNotificationCenter::defaultCenter().addObserver(
                NSUserDefaultsSuiteDidChangeNotification, name,
                [this](const platform::DistributedNotification& notification) {
                    suiteDidChangeDistributedNotification(notification);
                });
            lock.lock();
            if (m_suiteObservers.contains(name)) {
                lock.unlock();
                platform::DistributedNotificationCenter::defaultCenter().removeObserver(token);
            } else {
                m_suiteObservers.insert(name, token);
            }
        }
    }
    platform::UserDefaultsStore::addSuite(name);
}

void MVUserDefaults::removeSuite(const QString& name)
{
    platform::ObserverToken token;
    {
        std::lock_guard lock(m_mutex);
        token = m_suiteObservers.take(name);
    }
    if (token.isValid())
        platform::DistributedNotificationCenter::defaultCenter().removeObserver(token);
    platform::UserDefaultsStore::removeSuite(name);
}

bool MVUserDefaults::setValue(const QString& key, const QVariant& value, platform::Error* error)
{
    if (!platform::UserDefaultsStore::setValue(key, value, error))
        return false;
    announceOwnChange();
    return true;
}

bool MVUserDefaults::removeValue(const QString& key, platform::Error* error)
{
    if (!platform::UserDefaultsStore::removeValue(key, error))
        return false;
    announceOwnChange();
    return true;
}

void MVUserDefaults::announceOwnChange()
{
    // The store has written the file before it returned, so the other processes can read the change at once.
    if (suites().contains(mAppIdentifier))
        postSuiteDidChange(mAppIdentifier, mAppIdentifier);
}

bool MVUserDefaults::postSuiteDidChange(const QString& domain, const QString& senderIdentifier)
{
    return platform::DistributedNotificationCenter::defaultCenter().post(
        NSUserDefaultsSuiteDidChangeNotification, {{kBundleIdentifierOfSenderKey, senderIdentifier}}, domain);
}

void MVUserDefaults::suiteDidChangeDistributedNotification(const platform::DistributedNotification& notification)
{
    // Whose write it was is decided by the process the bus names, not by the sender's own claim in the user
    // info, which any process on the bus can fill in. Our own writes are already in our cache; anything else
    // (another program, a second instance of ours, a sender that has left) is re-read. Re-reading takes nothing
    // from the announcement but the fact that something changed, so a forged one costs a read and no more.
    // The store posts its notifications with itself as object; ours name the same object.
    const platform::UserDefaultsStore* store = this;
    if (notification.senderPid != static_cast<qint64>(::getpid())) {
        synchronize();
        platform::NotificationCenter::defaultCenter().post(platform::NSUserDefaultsDidChangeNotification, store);
    }
    platform::NotificationCenter::defaultCenter().post(NSUserDefaultsSuiteDidChangeNotification, store,
                                                       {{kSuiteNameKey, notification.object}});
}
