#pragma once

#include "foundation/MVObservable.h"

#include <QString>

#include <memory>
#include <mutex>

// Delivers the changes of one key path of one object to a handler, for as long as the caller keeps it. The
// change dictionary holds only the kind of change (no old or new values are asked for).
//
// The receptionist keeps the observed object alive until it is cancelled. cancel() and destruction may come
// from any thread; once cancel() has returned the handler is not called again (a call under way on another
// thread is waited for; a handler may cancel its own receptionist).
class MVKVOReceptionist
{
public:
    using Handler = MVObservationHandler;

    // Starts observing at once. A null object or handler, or an empty key path, raises NSInvalidArgumentException.
    static std::shared_ptr<MVKVOReceptionist> receptionistForKeyPath(const QString& keyPath, MVObservablePtr object,
                                                                      Handler handler);
    ~MVKVOReceptionist();
    MVKVOReceptionist(const MVKVOReceptionist&) = delete;
    MVKVOReceptionist& operator=(const MVKVOReceptionist&) = delete;

    // Stops observing and lets go of the object, the key path and the handler. A second call does nothing.
    void cancel();
    bool isCancelled() const;

private:
    MVKVOReceptionist() = default;

    mutable std::mutex m_mutex;
    MVObservablePtr m_observedObject;  // guarded by m_mutex
    QString m_observedKeyPath;         // guarded by m_mutex
    std::shared_ptr<Handler> m_handler;  // guarded by m_mutex; the registration holds it too, so a call under way keeps it
    MVObservation m_observation;       // guarded by m_mutex
    bool m_cancelled = false;          // guarded by m_mutex
};
