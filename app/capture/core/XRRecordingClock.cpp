#include "app/capture/core/XRRecordingClock.h"

#include "app/store/support/XRHostTime.h"
#include "platform/HostTime.h"

namespace {

constexpr std::size_t kInitialEntries = 20;
constexpr std::size_t kEntriesGrowth = 10;

double secondsBetween(std::uint64_t from, std::uint64_t to)
{
    // Host times are unsigned; a later action entered with an earlier time must not wrap to centuries.
    return to >= from ? XRConvertHostTimeToSeconds(to - from) : -XRConvertHostTimeToSeconds(from - to);
}

}  // namespace

XRRecordingClock::XRRecordingClock()
{
    m_entries.reserve(kInitialEntries);
}

void XRRecordingClock::addEntry(std::int32_t action, std::uint64_t hostTime)
{
    XRClockEntry entry{action, hostTime, 0.0};
    if (action != XRClockEntry::Start && !m_entries.empty()) {
        const XRClockEntry& last = m_entries.back();
        switch (last.action) {
        case XRClockEntry::Start:
        case XRClockEntry::Resume:
            entry.recordingTime = last.recordingTime + secondsBetween(last.hostTime, hostTime);
            break;
        case XRClockEntry::Pause:
            entry.recordingTime = last.recordingTime;
            break;
        default:
            entry.recordingTime = 0.0;
            break;
        }
    }
    if (m_entries.size() == m_entries.capacity())
        m_entries.reserve(m_entries.capacity() + kEntriesGrowth);
    m_entries.push_back(entry);
}

void XRRecordingClock::startAtHostTime(std::uint64_t hostTime)
{
    std::lock_guard lock(m_mutex);
    if (m_hostTimeAtStart.load(std::memory_order_relaxed) != 0)
        return;
    m_hostTimeAtStart.store(hostTime, std::memory_order_release);
    m_hostTimeAtStop = 0;
    addEntry(XRClockEntry::Start, hostTime);
}

void XRRecordingClock::pauseAtHostTime(std::uint64_t hostTime)
{
    std::lock_guard lock(m_mutex);
    if (m_hostTimeAtStart.load(std::memory_order_relaxed) != 0 && m_hostTimeAtStop == 0)
        addEntry(XRClockEntry::Pause, hostTime);
}

void XRRecordingClock::resumeAtHostTime(std::uint64_t hostTime)
{
    std::lock_guard lock(m_mutex);
    if (m_hostTimeAtStart.load(std::memory_order_relaxed) != 0 && m_hostTimeAtStop == 0)
        addEntry(XRClockEntry::Resume, hostTime);
}

void XRRecordingClock::stopAtHostTime(std::uint64_t hostTime)
{
    std::lock_guard lock(m_mutex);
    if (m_hostTimeAtStart.load(std::memory_order_relaxed) != 0 && m_hostTimeAtStop == 0) {
        m_hostTimeAtStop = hostTime;
        addEntry(XRClockEntry::Stop, hostTime);
    }
}

const XRClockEntry* XRRecordingClock::entryAtOrBefore(std::uint64_t hostTime) const
{
    for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry) {
        if (entry->hostTime <= hostTime)
            return &*entry;
    }
    return nullptr;
}

double XRRecordingClock::recordingTimeForHostTime(std::uint64_t hostTime) const
{
    std::lock_guard lock(m_mutex);
    const std::uint64_t start = m_hostTimeAtStart.load(std::memory_order_relaxed);
    if (start == 0)
        return 0.0;
    std::uint64_t h = hostTime;
    if (h < start)
        h = start;
    else if (m_hostTimeAtStop != 0 && h > m_hostTimeAtStop)
        h = m_hostTimeAtStop;
    const XRClockEntry* entry = entryAtOrBefore(h);
    if (!entry)
        return 0.0;
    if (entry->action == XRClockEntry::Start || entry->action == XRClockEntry::Resume)
        return entry->recordingTime + secondsBetween(entry->hostTime, h);
    return entry->recordingTime;
}

double XRRecordingClock::recordingTimeNow() const
{
    return recordingTimeForHostTime(platform::HostTime::now());
}

bool XRRecordingClock::isRecordingLocked(std::uint64_t hostTime) const
{
    const std::uint64_t start = m_hostTimeAtStart.load(std::memory_order_relaxed);
    if (start == 0 || hostTime < start || (m_hostTimeAtStop != 0 && hostTime > m_hostTimeAtStop))
        return false;
    const XRClockEntry* entry = entryAtOrBefore(hostTime);
    return entry && (entry->action == XRClockEntry::Start || entry->action == XRClockEntry::Resume);
}

bool XRRecordingClock::isRecordingAtHostTime(std::uint64_t hostTime) const
{
    std::lock_guard lock(m_mutex);
    return isRecordingLocked(hostTime);
}

bool XRRecordingClock::canBePausedAtHostTime(std::uint64_t hostTime) const
{
    std::lock_guard lock(m_mutex);
    return isRecordingLocked(hostTime) && m_hostTimeAtStop == 0;
}

int XRRecordingClock::numberOfClockEntries() const
{
    std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}

int XRRecordingClock::capacityOfClockEntries() const
{
    std::lock_guard lock(m_mutex);
    return int(m_entries.capacity());
}
