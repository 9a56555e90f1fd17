#pragma once

#include "platform/OperationQueue.h"

#include <memory>

// An operation queue that runs its operations strictly one after another, in the order they were added, whatever
// their priorities: each added operation depends on the one added before it. When an operation completes it lets
// go of its predecessor, so a long-lived queue does not keep a chain of finished operations.
//
// Thread-safe: addOperation() may be called from any thread.
class MVSerialOperationQueue : public platform::OperationQueue
{
public:
    MVSerialOperationQueue();
    ~MVSerialOperationQueue() override;

    void addOperation(const std::shared_ptr<platform::Operation>& operation) override;
    // Always one, whatever the count.
    void setMaxConcurrentOperationCount(int count) override;

private:
    struct Chain;
    std::shared_ptr<Chain> m_chain;
};
