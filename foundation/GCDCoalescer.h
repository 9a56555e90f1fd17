#pragma once

#include "platform/DispatchQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>

// Collapses a burst of calls into the last one: a block runs, the delay after its call, only when no later call
// was made on the same coalescer meanwhile. Thread-safe. Scheduled blocks keep the coalescer's counter alive, so
// the coalescer may go away before they fire.
class GCDCoalescer
{
public:
    GCDCoalescer() : m_count(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

    void dispatchOn(const platform::DispatchQueue& queue, double delaySeconds, platform::DispatchBlock block);

    std::uint64_t count() const { return m_count->load(); }

private:
    std::shared_ptr<std::atomic<std::uint64_t>> m_count;  // the generation of the latest call
};
