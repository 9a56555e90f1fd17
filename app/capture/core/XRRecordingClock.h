#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// One entry of the clock: an action entered at a host time, and the recording time reached there.
struct XRClockEntry {
    enum Action : std::int32_t { Start = 0, Pause = 1, Resume = 2, Stop = 3 };
    std::int32_t action = Start;
    std::uint64_t hostTime = 0;
    double recordingTime = 0.0;
};

// Maps host time to recording time: the seconds of material recorded so far, standing still during pauses.
// Actions are usually entered ahead of time (a start 2 s ahead, a pause 0.5 s ahead), so a query looks its host
// time up among the entries instead of following a running state.
//
// Thread-safe: the session enters actions on the main thread while the pacer, the capture back end and the
// recorders query from their own queues. Callers keep the actions in time order; nothing here checks it.
class XRRecordingClock
{
public:
    XRRecordingClock();

    // Only the first start counts.
    void startAtHostTime(std::uint64_t hostTime);
    // These three only between the start and the stop.
    void pauseAtHostTime(std::uint64_t hostTime);
    void resumeAtHostTime(std::uint64_t hostTime);
    void stopAtHostTime(std::uint64_t hostTime);

    double recordingTimeForHostTime(std::uint64_t hostTime) const;
    double recordingTimeNow() const;
    // Inside recorded material: started, not before the start, not after the stop, not paused.
    bool isRecordingAtHostTime(std::uint64_t hostTime) const;
    bool canBePausedAtHostTime(std::uint64_t hostTime) const;
    // 0 until started.
    std::uint64_t startingHostTime() const { return m_hostTimeAtStart.load(std::memory_order_acquire); }

    int numberOfClockEntries() const;
    // Room for 20 entries at first, 10 more whenever full.
    int capacityOfClockEntries() const;

private:
    void addEntry(std::int32_t action, std::uint64_t hostTime);
    bool isRecordingLocked(std::uint64_t hostTime) const;
    // The last entry whose host time is not after `hostTime`, or null.
    const XRClockEntry* entryAtOrBefore(std::uint64_t hostTime) const;

    mutable std::mutex m_mutex;
    // Written under m_mutex; read without it by startingHostTime().
    std::atomic<std::uint64_t> m_hostTimeAtStart{0};
    // Guarded by m_mutex.
    std::uint64_t m_hostTimeAtStop = 0;
    std::vector<XRClockEntry> m_entries;
};
