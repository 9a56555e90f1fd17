#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

class PLBufferPool;

// A zero-filled block of raw bytes of fixed size, lent out by a PLBufferPool. A buffer is either handed out (in
// use, its pool set and kept alive by it) or waiting in its pool (not in use, no pool). Holders receive it as a
// std::shared_ptr whose last release gives the buffer back to its pool; they never delete it themselves.
//
// The pool changes the fields below under its lock; holders read buffer() and bufferSize() from any thread.
class PLBuffer
{
public:
    explicit PLBuffer(std::size_t size);
    ~PLBuffer();
    PLBuffer(const PLBuffer&) = delete;
    PLBuffer& operator=(const PLBuffer&) = delete;

    std::uint8_t* buffer() const { return m_buffer; }
    std::size_t bufferSize() const { return m_bufferSize; }

    const std::shared_ptr<PLBufferPool>& pool() const { return m_pool; }
    void setPool(std::shared_ptr<PLBufferPool> pool) { m_pool = std::move(pool); }
    bool inUse() const { return m_inUse; }
    void setInUse(bool inUse) { m_inUse = inUse; }
    // Host time in seconds when the buffer was last given back.
    double lastUsed() const { return m_lastUsed; }
    void setLastUsed(double lastUsed) { m_lastUsed = lastUsed; }

    // "<PLBuffer: 0x…> { size }".
    QString description() const;

private:
    std::shared_ptr<PLBufferPool> m_pool;
    bool m_inUse = false;
    double m_lastUsed = 0.0;
    std::uint8_t* m_buffer = nullptr;
    std::size_t m_bufferSize = 0;
};
