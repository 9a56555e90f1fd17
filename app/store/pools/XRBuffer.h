#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

class XRBufferPool;

// A growable byte buffer that holds one compressed frame record, lent out by an XRBufferPool. Writers fill
// mutableData() in place (a binary stream over it keeps its capacity from frame to frame) and say how many
// leading bytes are valid with setUsedSize(). Holders receive it as a std::shared_ptr whose last release gives
// it back to its pool, or frees it when the pool is gone.
//
// One thread at a time: the compressor that fills it, then the writer that empties it.
class XRBuffer
{
public:
    explicit XRBuffer(std::size_t size);
    XRBuffer(const XRBuffer&) = delete;
    XRBuffer& operator=(const XRBuffer&) = delete;

    // Shared so that MVBinaryStream::createWithData() can write into it; never replace the array it points to.
    const std::shared_ptr<QByteArray>& mutableData() const { return m_data; }
    std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(m_data->data()); }
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(m_data->constData()); }

    // The data's length; growing fills with zero bytes.
    std::uint64_t size() const { return std::uint64_t(m_data->size()); }
    void setSize(std::uint64_t size);
    std::uint64_t usedSize() const { return m_usedSize; }
    void setUsedSize(std::uint64_t usedSize) { m_usedSize = usedSize; }

    bool inUse() const { return m_inUse; }
    void setInUse(bool inUse) { m_inUse = inUse; }
    // Not kept: null once the pool is gone.
    std::shared_ptr<XRBufferPool> pool() const { return m_pool.lock(); }
    void setPool(std::weak_ptr<XRBufferPool> pool) { m_pool = std::move(pool); }

    // "<XRBuffer: 0x…> { used of length }".
    QString description() const;

private:
    std::shared_ptr<QByteArray> m_data;
    std::uint64_t m_usedSize = 0;
    bool m_inUse = false;
    std::weak_ptr<XRBufferPool> m_pool;
};
