#include "foundation/_RVKVONotificationCenter.h"

#include <utility>

// One registration: observes the key path and calls the selector on the observer. Holds neither the observer
// nor the object; the user info is kept and passed back unchanged.
class _RVKVONotificationHelper
{
public:
    _RVKVONotificationHelper(void* observer, MVObservable& target, const QString& keyPath,
                             _RVKVONotificationCenter::Selector selector, const QVariant& userInfo, unsigned options)
        : m_observer(observer), m_selector(std::move(selector)), m_userInfo(userInfo), m_keyPath(keyPath)
    {
        m_observation = target.addObserver(
            keyPath, options,
            [observer, invoke = m_selector.invoke, userInfo](const QString& changedKeyPath, MVObservable* object,
                                                              const QVariantMap& change) {
                invoke(observer, changedKeyPath, object, change, userInfo);
            });
    }

    ~_RVKVONotificationHelper() { stopObserving(); }

    void stopObserving() { MVObservable::removeObservation(m_observation); }

private:
    void* m_observer;
    _RVKVONotificationCenter::Selector m_selector;
    QVariant m_userInfo;
    QString m_keyPath;
    MVObservation m_observation;
};

_RVKVONotificationCenter& _RVKVONotificationCenter::defaultCenter()
{
    static _RVKVONotificationCenter* center = new _RVKVONotificationCenter;
    return *center;
}

void _RVKVONotificationCenter::addObserver(void* observer, MVObservable& object, const QString& keyPath,
                                           const Selector& selector, const QVariant& userInfo, unsigned options)
{
    auto helper = std::make_shared<_RVKVONotificationHelper>(observer, object, keyPath, selector, userInfo, options);
    std::shared_ptr<_RVKVONotificationHelper> replaced;
    {
        std::lock_guard lock(m_mutex);
        auto& slot = m_observerHelpers[Key(observer, &object, keyPath, selector.identity)];
        replaced = std::exchange(slot, helper);
    }
    if (replaced)
        replaced->stopObserving();
}

void _RVKVONotificationCenter::removeObserver(void* observer, const MVObservable* object, const QString& keyPath,
                                              const QByteArray& selector)
{
    std::shared_ptr<_RVKVONotificationHelper> helper;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_observerHelpers.find(Key(observer, object, keyPath, selector));
        if (it == m_observerHelpers.end())
            return;
        helper = std::move(it->second);
        m_observerHelpers.erase(it);
    }
    helper->stopObserving();
}
