#pragma once

// Additions to operations, operation queues and the notification centre.

#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace foundation {

// One shared queue with the default settings, created on first use and kept for the process.
platform::OperationQueue& defaultOperationQueue();

// Makes an operation of the block that depends on every operation of the list, adds it to the queue, returns it.
std::shared_ptr<platform::Operation> addOperationWithBlock(platform::OperationQueue& queue, platform::DispatchBlock block,
                                                           const std::vector<std::shared_ptr<platform::Operation>>& dependencies);

// A cost stored with any operation for as long as it lives; an operation without one reads 0. Thread-safe.
void setCost(const std::shared_ptr<platform::Operation>& operation, qint64 cost);
qint64 cost(const std::shared_ptr<platform::Operation>& operation);

// Posts through the centre on the main thread and returns once it has been posted; on the main thread it posts
// at once, and so it does in a program without a QCoreApplication, which has no main loop to post on.
void postNotificationOnMainThreadName(platform::NotificationCenter& center, const QString& name, const void* object,
                                      const QVariantMap& userInfo);

}  // namespace foundation
