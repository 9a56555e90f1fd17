#pragma once

#include "app/capture/streams/XRScreenFrameStream.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

// Records what a stream tells its pacer, for the test thread to wait on.
class RecordingDelegate : public XRScreenFrameStreamDelegate
{
public:
    void screenFrameStreamDidStart(XRScreenFrameStream*) override { note([this] { ++started; }); }
    void screenFrameStreamDidAddFrame(XRScreenFrameStream*) override { note([this] { ++frameMessages; }); }
    void screenFrameStreamDidEncounterError(XRScreenFrameStream*, const platform::Error& error) override
    {
        note([this, error] { errors.push_back(error); });
    }
    void screenFrameStreamDidStop(XRScreenFrameStream*) override { note([this] { ++stopped; }); }
    void screenFrameStreamFrameDimensionsDidChange(XRScreenFrameStream*, std::int32_t, std::int32_t) override {}

    // A generous bound: a stream's thread on a busy machine can take seconds to come round.
    template <typename Predicate>
    bool waitFor(Predicate predicate, int ms = 15000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), predicate);
    }

    // The first error reported; the stream may still be adding more while the test reads it.
    platform::Error firstError()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return errors.empty() ? platform::Error() : errors.front();
    }

    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int frameMessages = 0;
    int stopped = 0;
    std::vector<platform::Error> errors;

private:
    template <typename F>
    void note(F f)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            f();
        }
        changed.notify_all();
    }
};
