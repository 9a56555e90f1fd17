#pragma once

#include "foundation/MVObservable.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <typeinfo>

class _RVKVONotificationHelper;

// Selector-based observation: one registration per (observer, object, key path, selector), kept by the shared
// centre until it is removed. The centre keeps neither the observer nor the object alive, so the caller removes
// its registrations before the observer goes away (a registration whose object is gone is harmless).
//
// Thread-safe. The table is guarded by the centre's lock; observations are removed outside it.
class _RVKVONotificationCenter
{
public:
    // A member function of the observer, type-erased: `identity` tells two selectors apart, `invoke` calls it on
    // the observer with the key path, the observed object, the change dictionary and the user info.
    struct Selector
    {
        QByteArray identity;
        std::function<void(void* observer, const QString&, MVObservable*, const QVariantMap&, const QVariant&)> invoke;
    };

    // Created once, on first use; never destroyed.
    static _RVKVONotificationCenter& defaultCenter();

    // Registering the same observer, object, key path and selector again replaces the earlier registration,
    // which stops observing.
    void addObserver(void* observer, MVObservable& object, const QString& keyPath, const Selector& selector,
                     const QVariant& userInfo, unsigned options);
    // A combination that is not registered changes nothing.
    void removeObserver(void* observer, const MVObservable* object, const QString& keyPath, const QByteArray& selector);

private:
    _RVKVONotificationCenter() = default;

    using Key = std::tuple<const void*, const void*, QString, QByteArray>;
    std::mutex m_mutex;
    std::map<Key, std::shared_ptr<_RVKVONotificationHelper>> m_observerHelpers;  // guarded by m_mutex
};

namespace foundation {

// The signature of a selector: key path, observed object, change dictionary, user info.
template<class Observer>
using RVKVOSelector = void (Observer::*)(const QString& keyPath, MVObservable* object, const QVariantMap& change,
                                         const QVariant& userInfo);

template<class Observer>
_RVKVONotificationCenter::Selector rvkvoSelector(RVKVOSelector<Observer> selector)
{
    QByteArray identity(reinterpret_cast<const char*>(&selector), sizeof(selector));
    identity.append(typeid(Observer).name());
    return {identity, [selector](void* observer, const QString& keyPath, MVObservable* object, const QVariantMap& change,
                                 const QVariant& userInfo) {
                (static_cast<Observer*>(observer)->*selector)(keyPath, object, change, userInfo);
            }};
}

// On each change of `keyPath` of `object`, calls observer->selector(key path, object, change, userInfo).
template<class Observer>
void addObserver(MVObservable& object, Observer* observer, const QString& keyPath, RVKVOSelector<Observer> selector,
                 const QVariant& userInfo, unsigned options)
{
    _RVKVONotificationCenter::defaultCenter().addObserver(observer, object, keyPath, rvkvoSelector(selector), userInfo,
                                                          options);
}

template<class Observer>
void removeObserver(const MVObservable& object, Observer* observer, const QString& keyPath,
                    RVKVOSelector<Observer> selector)
{
    _RVKVONotificationCenter::defaultCenter().removeObserver(observer, &object, keyPath,
                                                             rvkvoSelector(selector).identity);
}

// The same for every key path of the list, in its order.
template<class Observer>
void addObserverForKeyPaths(MVObservable& object, Observer* observer, const QStringList& keyPaths, unsigned options,
                            RVKVOSelector<Observer> selector, const QVariant& userInfo)
{
    for (const QString& keyPath : keyPaths)
        addObserver(object, observer, keyPath, selector, userInfo, options);
}

template<class Observer>
void removeObserverForKeyPaths(const MVObservable& object, Observer* observer, const QStringList& keyPaths,
                               RVKVOSelector<Observer> selector)
{
    for (const QString& keyPath : keyPaths)
        removeObserver(object, observer, keyPath, selector);
}

}  // namespace foundation
