#include "foundation/MVBinaryDataStream.h"

#include "platform/Exception.h"

#include <cstring>
#include <limits>

namespace {

// Far beyond any record; keeps position arithmetic and QByteArray's signed sizes clear of overflow.
constexpr std::uint64_t kMaxLength = std::uint64_t(std::numeric_limits<qsizetype>::max() / 2);

}  // namespace

MVBinaryDataStream::MVBinaryDataStream(std::shared_ptr<QByteArray> data) : m_data(data), m_writableData(std::move(data))
{
}

MVBinaryDataStream::MVBinaryDataStream(std::shared_ptr<const QByteArray> data) : m_data(std::move(data))
{
}

bool MVBinaryDataStream::open(qint64 options, platform::Error*)
{
    setLittleEndian(littleEndianFromOptions(options));
    if ((options & MVBinaryStreamOpenWrite) && m_data && !m_writableData) {
        m_writableData = std::make_shared<QByteArray>(*m_data);
        m_data = m_writableData;
    }
    return true;
}

QByteArray& MVBinaryDataStream::writableBuffer()
{
    MV_METHOD_ASSERT(m_data, QStringLiteral("MVBinaryDataStream has no data"));
    MV_METHOD_ASSERT(m_writableData, QStringLiteral("MVBinaryDataStream data is not mutable"));
    return *m_writableData;
}

void MVBinaryDataStream::grow(QByteArray& buffer, std::uint64_t length, bool zeroFill)
{
    MV_PARAMETER_ASSERT(length <= kMaxLength);
    if (zeroFill)
        buffer.resize(qsizetype(length), '\0');
    else
        buffer.resize(qsizetype(length));
}

void MVBinaryDataStream::setLength(std::uint64_t length)
{
    QByteArray& buffer = writableBuffer();
    if (length > std::uint64_t(buffer.size()))
        grow(buffer, length, true);
    else
        buffer.resize(qsizetype(length));  // keeps the capacity for the next record
}

void MVBinaryDataStream::setPosition(qint64 position)
{
    MV_PARAMETER_ASSERT(position >= 0);
    if (m_data && std::uint64_t(position) > std::uint64_t(m_data->size()))
        grow(writableBuffer(), std::uint64_t(position), true);
    m_position = std::uint64_t(position);
}

std::uint64_t MVBinaryDataStream::writeData(const void* bytes, std::uint64_t length)
{
    QByteArray& buffer = writableBuffer();
    if (length == 0)
        return 0;
    MV_PARAMETER_ASSERT(length <= kMaxLength && m_position <= kMaxLength - length);
    // The caller may have shortened the shared buffer under our position: the gap must read as zeros.
    if (m_position > std::uint64_t(buffer.size()))
        grow(buffer, m_position, true);
    const std::uint64_t end = m_position + length;
    if (end > std::uint64_t(buffer.size()))
        grow(buffer, end, false);
    std::memcpy(buffer.data() + m_position, bytes, length);
    m_position = end;
    return length;
}

std::uint64_t MVBinaryDataStream::readData(void* buffer, std::uint64_t length)
{
    MV_METHOD_ASSERT(m_data, QStringLiteral("MVBinaryDataStream has no data"));
    const std::uint64_t size = std::uint64_t(m_data->size());
    if (m_position > size || length > size - m_position) {
        m_position = size;
        platform::raise(MVBinaryStreamEndOfStreamException, QStringLiteral("MVBinaryStream reached EOF"));
    }
    if (length == 0)
        return 0;
    std::memcpy(buffer, m_data->constData() + m_position, length);
    m_position += length;
    return length;
}
