#include "app/export/encoders/PLFrameEncoderFrameQueue.h"

#include "platform/DispatchWorkerPool.h"
#include "platform/Log.h"

#include <chrono>

PLFrameEncoderFrameQueue::PLFrameEncoderFrameQueue(QString name) : m_name(std::move(name)) {}

void PLFrameEncoderFrameQueue::appendEntry(PLFrameEncoderEncodedEntryRef entry)
{
    {
        std::lock_guard lock(m_mutex);
        if (entry) {
            ++m_numberOfEntries;
        } else {
            m_didAppendEnd = true;
        }
        m_entries.push_back(std::move(entry));
    }
    m_appended.notify_all();
}

PLFrameEncoderEncodedEntryRef PLFrameEncoderFrameQueue::popFrame()
{
    PLFrameEncoderEncodedEntryRef entry;
    while (!popFrame(&entry, 5000)) {
        const QString name = this->name();
        MVLog(kMVLogLevelInfo, "Frame Queue (%s) pop blocked for 5 seconds",
              name.isEmpty() ? qUtf8Printable(QStringLiteral("%1").arg(quintptr(this), 0, 16))
                             : qUtf8Printable(name));
    }
    return entry;
}

bool PLFrameEncoderFrameQueue::popFrame(PLFrameEncoderEncodedEntryRef* entry, int timeoutMs)
{
    // Operations pop on the global pool's threads: a blocked one must not hold back the work it waits for.
    platform::DispatchWorkerPool::BlockingScope blocking;
    std::unique_lock lock(m_mutex);
    if (!m_appended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return m_poppedEnd || !m_entries.empty(); }))
        return false;
    if (m_poppedEnd) {
        entry->reset();
        return true;
    }
    *entry = std::move(m_entries.front());
    m_entries.pop_front();
    if (*entry)
        --m_numberOfEntries;
    else
        m_poppedEnd = true;
    lock.unlock();
    m_popped.notify_all();
    return true;
}

std::uint64_t PLFrameEncoderFrameQueue::numberOfEntries() const
{
    std::lock_guard lock(m_mutex);
    return m_numberOfEntries;
}

bool PLFrameEncoderFrameQueue::didAppendEnd() const
{
    std::lock_guard lock(m_mutex);
    return m_didAppendEnd;
}

bool PLFrameEncoderFrameQueue::waitUntilFewerThan(std::uint64_t count, int timeoutMs) const
{
    platform::DispatchWorkerPool::BlockingScope blocking;
    std::unique_lock lock(m_mutex);
    return m_popped.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this, count] { return m_numberOfEntries < count; });
}

QString PLFrameEncoderFrameQueue::name() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

void PLFrameEncoderFrameQueue::setName(const QString& name)
{
    std::lock_guard lock(m_mutex);
    m_name = name;
}
