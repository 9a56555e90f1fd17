#pragma once

// A string property that one thread may set while others read it (the visualizer style identifiers, read by
// compositing threads while the interface edits the record). Copyable, so the records holding one stay values.

#include <QString>

#include <mutex>

class XRAtomicString
{
public:
    XRAtomicString() = default;
    XRAtomicString(const XRAtomicString& other) : m_value(other.load()) {}
    XRAtomicString& operator=(const XRAtomicString& other)
    {
        if (this != &other)
            store(other.load());
        return *this;
    }

    QString load() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void store(const QString& value)
    {
        std::lock_guard lock(m_mutex);
        m_value = value;
    }

private:
    mutable std::mutex m_mutex;
    QString m_value;  // guarded by m_mutex
};
