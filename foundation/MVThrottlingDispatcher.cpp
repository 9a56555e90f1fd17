#include "foundation/MVThrottlingDispatcher.h"

#include "foundation/MVDispatchHelpers.h"

#include "platform/Assert.h"
#include "platform/DispatchSource.h"

struct MVThrottlingDispatcher::State
{
    platform::DispatchQueue executionQueue;
    double throttleSeconds = 0;
    unsigned mode = 0;
    platform::DispatchQueue throttlingQueue{QString()};
    platform::DispatchSource source;

    // Touched only on throttlingQueue. The block is boxed so that mode 1 can tell whether the block it ran is
    // still the one waiting.
    std::shared_ptr<platform::DispatchBlock> blockToFire;
    bool timerIsActive = false;

    std::weak_ptr<State> weakSelf;  // set once, before the first dispatch

    // On throttlingQueue. A timer source armed for a time already passed counts the tick without delivering
    // it until the source is resumed again, so "at once" goes straight to the global queue the timer's handler
    // runs on, as the same weak call.
    void armNow() const
    {
        platform::DispatchQueue::global().async([weak = weakSelf, mode = mode] {
            if (const auto self = weak.lock())
                mode == 0 ? self->fireBetweenStarts() : self->fireBetweenExecutions(weak);
        });
    }
    void armAfterInterval() const
    {
        source.setTimer(platform::DispatchTime::afterNs(foundation::detail::delayNs(throttleSeconds)), 0, 0);
    }

    void fireBetweenStarts()
    {
        throttlingQueue.sync([this] {
            if (!blockToFire) {
                timerIsActive = false;
                return;
            }
            executionQueue.async([block = std::move(blockToFire)] { (*block)(); });
            blockToFire.reset();
            armAfterInterval();
        });
    }

    void fireBetweenExecutions(const std::weak_ptr<State>& weakSelf)
    {
        throttlingQueue.sync([this, &weakSelf] {
            timerIsActive = false;
            std::shared_ptr<platform::DispatchBlock> block = blockToFire;
            if (!block)
                return;
            executionQueue.async([weakSelf, block] {
                (*block)();
                const std::shared_ptr<State> self = weakSelf.lock();
                if (!self)
                    return;
                self->throttlingQueue.sync([&self, &block] {
                    if (self->blockToFire == block)
                        self->blockToFire.reset();
                    self->timerIsActive = true;
                    self->armAfterInterval();
                });
            });
        });
    }
};

MVThrottlingDispatcher::MVThrottlingDispatcher(const platform::DispatchQueue& queue, double seconds, unsigned mode)
{
    if (queue.isNull()) [[unlikely]]
        platform::assertionFailure(__func__, __FILE__, __LINE__, "queue != nil");
    if (!(seconds > 0.0)) [[unlikely]]
        platform::assertionFailure(__func__, __FILE__, __LINE__, "seconds > 0.0");
    m_state = std::make_shared<State>();
    m_state->executionQueue = queue;
    m_state->throttleSeconds = seconds;
    m_state->mode = mode;
    m_state->source = platform::DispatchSource::createTimer(platform::DispatchQueue::global());
    // The handler holds the state weakly: a tick that arrives after the dispatcher is gone does nothing.
    const std::weak_ptr<State> weakState = m_state;
    m_state->weakSelf = weakState;
    if (mode == 0) {
        m_state->source.setEventHandler([weakState] {
            if (const auto state = weakState.lock())
                state->fireBetweenStarts();
        });
    } else if (mode == 1) {
        m_state->source.setEventHandler([weakState] {
            if (const auto state = weakState.lock())
                state->fireBetweenExecutions(weakState);
        });
    }
    m_state->source.resume();
}

MVThrottlingDispatcher::~MVThrottlingDispatcher()
{
    m_state->source.cancel();
    m_state->throttlingQueue.sync([this] {
        m_state->blockToFire.reset();
        m_state->timerIsActive = false;
    });
    m_state->source.setEventHandler({});
}

void MVThrottlingDispatcher::dispatch(platform::DispatchBlock block)
{
    State& state = *m_state;
    if (state.mode > 1)
        return;
    auto boxed = std::make_shared<platform::DispatchBlock>(std::move(block));
    state.throttlingQueue.sync([&] {
        if (state.mode == 0) {
            state.blockToFire = std::move(boxed);
            if (!state.timerIsActive) {
                state.timerIsActive = true;
                state.armNow();
            }
        } else if (!state.blockToFire && !state.timerIsActive) {
            state.blockToFire = std::move(boxed);
            state.timerIsActive = true;
            state.armNow();
        } else {
            state.blockToFire = std::move(boxed);
        }
    });
}
