#include "foundation/MVDispatchHelpers.h"

#include "platform/DispatchGroup.h"
#include "platform/Exception.h"
#include "platform/HostTime.h"

#include <QDateTime>

#include <chrono>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace foundation {

double timeIntervalSinceReferenceDate()
{
    // 978307200 s from the Unix epoch to 2001-01-01 UTC.
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(sinceEpoch).count() - 978307200.0;
}

namespace detail {

void allowOnceEvery(const std::function<void()>& block, std::atomic<double>* lastRunTime, double seconds, double now)
{
    double last = lastRunTime->load();
    // Of threads that arrive together, the one whose exchange succeeds runs; the others see its time.
    while (now - last > seconds) {
        if (lastRunTime->compare_exchange_weak(last, now)) {
            block();
            return;
        }
    }
}

std::int64_t delayNs(double seconds)
{
    const double ns = seconds * 1'000'000'000.0;
    if (!(ns < 9.2e18))  // also NaN
        return platform::DispatchTime::kForever;
    return static_cast<std::int64_t>(ns);
}

}  // namespace detail

bool OnceEvery::allow()
{
    // Host time, so a test's virtual clock drives the throttle as it drives the code around it.
    const platform::HostTime::Timebase timebase = platform::HostTime::timebase();
    const double nowSeconds = double(platform::HostTime::now()) * timebase.numerator / timebase.denominator / 1.0e9;
    bool allowed = false;
    detail::allowOnceEvery([&allowed] { allowed = true; }, &m_lastRunSeconds, m_intervalSeconds, nowSeconds);
    return allowed;
}

}  // namespace foundation

void __AllowOnceEvery(const std::function<void()>& block, std::atomic<double>* lastRunTime, double seconds)
{
    foundation::detail::allowOnceEvery(block, lastRunTime, seconds, foundation::timeIntervalSinceReferenceDate());
}

// MARK: - Coalesced blocks

namespace {

struct PendingBlock
{
    platform::DispatchBlock block;
    platform::DispatchQueue queue;
};

// The process-wide tables, owned by their private serial queue: every access runs on it.
struct CoalescedBlocks
{
    platform::DispatchQueue queue{QString()};
    std::unordered_map<const void*, PendingBlock> pending;
    std::unordered_set<const void*> running;

    static CoalescedBlocks& shared()
    {
        static CoalescedBlocks* blocks = new CoalescedBlocks;  // lives for the process
        return *blocks;
    }

    // On `queue`: starts the waiting block of `key`, if any.
    void start(const void* key)
    {
        const auto it = pending.find(key);
        if (it == pending.end())
            return;
        PendingBlock entry = std::move(it->second);
        pending.erase(it);
        running.insert(key);
        entry.queue.async([this, key, block = std::move(entry.block)] {
            block();
            queue.sync([this, key] {
                running.erase(key);
                start(key);
            });
        });
    }
};

}  // namespace

void MVEnqueueCoalescedBlock(const void* key, const platform::DispatchQueue& queue, platform::DispatchBlock block)
{
    if (key == MVAllEnqueuedBlocks)
        platform::raise(platform::NSInvalidArgumentException,
                        QStringLiteral("MVEnqueueCoalescedBlock key cannot be MVAllEnqueuedBlocks"));
    if (queue.isNull())
        platform::raise(platform::NSInvalidArgumentException, QStringLiteral("MVEnqueueCoalescedBlock queue cannot be nil"));
    if (!block)
        platform::raise(platform::NSInvalidArgumentException, QStringLiteral("MVEnqueueCoalescedBlock block cannot be nil"));
    CoalescedBlocks& blocks = CoalescedBlocks::shared();
    blocks.queue.sync([&] {
        blocks.pending[key] = PendingBlock{std::move(block), queue};
        if (!blocks.running.contains(key))
            blocks.start(key);
    });
}

void MVCancelEnqueuedBlock(const void* key)
{
    CoalescedBlocks& blocks = CoalescedBlocks::shared();
    blocks.queue.sync([&] {
        if (key == MVAllEnqueuedBlocks)
            blocks.pending.clear();
        else
            blocks.pending.erase(key);
    });
}

// MARK: - Generate and process

void MVGenerateAndProcess(const std::function<QVariant()>& generator, const std::function<void(const QVariant&)>& processor)
{
    const platform::DispatchQueue global = platform::DispatchQueue::global();
    const platform::DispatchGroup group;
    QVariant inHand;
    for (;;) {
        QVariant next;
        group.async(global, [&generator, &next] { next = generator(); });
        if (inHand.isValid())
            group.async(global, [&processor, item = std::move(inHand)] { processor(item); });
        group.wait();
        if (!next.isValid())
            return;
        inHand = std::move(next);
    }
}
