#include "foundation/MVKVOReceptionist.h"

#include "platform/Exception.h"

std::shared_ptr<MVKVOReceptionist> MVKVOReceptionist::receptionistForKeyPath(const QString& keyPath,
                                                                             MVObservablePtr object, Handler handler)
{
    MV_PARAMETER_ASSERT(object != nullptr);
    MV_PARAMETER_ASSERT(handler != nullptr);
    MV_PARAMETER_ASSERT(!keyPath.isEmpty());
    std::shared_ptr<MVKVOReceptionist> receptionist(new MVKVOReceptionist);
    auto shared = std::make_shared<Handler>(std::move(handler));
    MVObservable* observed = object.get();
    const MVObservation observation = observed->addObserver(
        keyPath, 0, [shared, observed, keyPath](const QString& changedKeyPath, MVObservable* changed, const QVariantMap& change) {
            // Only the registration made here reaches this handler; the check keeps to the object and path asked for.
            if (changed == observed && changedKeyPath == keyPath)
                (*shared)(changedKeyPath, changed, change);
        });
    std::lock_guard lock(receptionist->m_mutex);
    receptionist->m_observedObject = std::move(object);
    receptionist->m_observedKeyPath = keyPath;
    receptionist->m_handler = std::move(shared);
    receptionist->m_observation = observation;
    return receptionist;
}

MVKVOReceptionist::~MVKVOReceptionist()
{
    cancel();
}

void MVKVOReceptionist::cancel()
{
    MVObservablePtr object;
    MVObservation observation;
    std::shared_ptr<Handler> handler;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        m_cancelled = true;
        object = std::move(m_observedObject);
        observation = std::exchange(m_observation, {});
        handler = std::move(m_handler);
        m_observedKeyPath.clear();
    }
    // Outside the lock: removal waits for a call under way on another thread, which may ask isCancelled().
    object->removeObserver(observation);
}

bool MVKVOReceptionist::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}
