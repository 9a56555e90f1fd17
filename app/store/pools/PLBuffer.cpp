#include "app/store/pools/PLBuffer.h"

#include <cstdlib>
#include <new>

PLBuffer::PLBuffer(std::size_t size)
    : m_buffer(static_cast<std::uint8_t*>(std::calloc(size ? size : 1, 1)))
    , m_bufferSize(size)
{
    if (!m_buffer)
        throw std::bad_alloc();
}

PLBuffer::~PLBuffer()
{
    std::free(m_buffer);
}

QString PLBuffer::description() const
{
    return QStringLiteral("<PLBuffer: %1> { %2 }")
        .arg(QStringLiteral("0x") + QString::number(quintptr(this), 16))
        .arg(qlonglong(m_bufferSize));
}
