#pragma once

#include "app/store/model/XRCursor.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Records the system cursor 60 times a second while a recording runs and answers with the sample nearest to a
// given time. A stream that reads the screen at the pacer's grid points adds the samples instead (addCursor),
// one with each read, and the sampling thread is not started. Sampling runs on a thread of its own, so a busy main thread (a modal alert, the pipeline drain)
// never leaves the frames with stale cursors.
//
// Thread-safe. start() and stop() come from the pacer; lookups from its frame-sending thread.
class XRCursorSource
{
public:
    static constexpr std::size_t kMaxSamples = 120;  // two seconds at 60 a second
    static constexpr int kSamplesPerSecond = 60;

    // Takes one sample; nothing when the cursor cannot be read. Called on the sampling thread only.
    using Sampler = std::function<std::optional<XRCursor>()>;
    // The sampler's factory runs on the sampling thread when sampling starts, so whatever it opens (an X
    // connection) belongs to that thread.
    using SamplerFactory = std::function<Sampler()>;

    // Samples the system cursor through XFixes.
    XRCursorSource();
    explicit XRCursorSource(SamplerFactory factory);
    ~XRCursorSource();
    XRCursorSource(const XRCursorSource&) = delete;
    XRCursorSource& operator=(const XRCursorSource&) = delete;

    // Begins sampling (one sample at once, then every 1/60 s to absolute deadlines). Nothing when running.
    void start();
    // Ends sampling and joins the thread.
    void stop();
    bool isRecording() const;

    // Appends a sample; the oldest goes first when 120 are held. Nothing for a missing cursor.
    void addCursor(const std::optional<XRCursor>& cursor);
    // The sample nearest to `hostTimeSeconds` (ties to the earlier one); samples before the one just before that
    // time are dropped. After every sample: the newest, nothing dropped. Nothing when there is no sample.
    std::optional<XRCursor> cursorForHostTimestamp(double hostTimeSeconds);

    std::size_t count() const;
    // Deadlines the sampler could not keep (it fell more than one period behind).
    std::uint64_t missedTicks() const;

private:
    void run();

    SamplerFactory m_factory;

    // Guards m_cursors only; a lookup holds it for the search and the removal.
    mutable std::mutex m_cursorsMutex;
    std::deque<XRCursor> m_cursors;

    // Guards the sampling state below; separate from m_cursorsMutex. Lock order: m_stateMutex, then
    // m_cursorsMutex.
    mutable std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    bool m_recording = false;
    std::thread m_thread;
    std::uint64_t m_missedTicks = 0;
};
