#pragma once

#include "platform/DispatchQueue.h"

#include <memory>

// Runs dispatched blocks on an execution queue no more often than once per interval; of the blocks dispatched
// meanwhile only the last one runs.
//
// Mode 0 spaces the starts of runs: the first block of a quiet period runs at once, later ones start the
// interval after the previous start. Mode 1 spaces the end of one run from the start of the next: a block
// dispatched while another runs, or within the interval after a run ended, starts the interval after that end.
// A dispatcher of any other mode never runs a block.
//
// Thread-safe: dispatch() may be called from any thread; state changes are serialised on a private queue and a
// one-shot timer on the global queue schedules the runs. Destruction drops a waiting block; a run already
// submitted to the execution queue still happens.
class MVThrottlingDispatcher
{
public:
    // A null queue or an interval that is not above 0 is a broken invariant that ends the process.
    MVThrottlingDispatcher(const platform::DispatchQueue& queue, double seconds, unsigned mode = 0);
    ~MVThrottlingDispatcher();
    MVThrottlingDispatcher(const MVThrottlingDispatcher&) = delete;
    MVThrottlingDispatcher& operator=(const MVThrottlingDispatcher&) = delete;

    void dispatch(platform::DispatchBlock block);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
