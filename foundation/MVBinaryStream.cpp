#include "foundation/MVBinaryStream.h"

#include "foundation/MVBinaryDataStream.h"
#include "foundation/MVBinaryFileStream.h"
#include "platform/Assert.h"
#include "platform/Exception.h"

#include <QStringDecoder>

#include <algorithm>
#include <bit>
#include <limits>
#include <type_traits>

namespace {

template <std::size_t N>
using UIntOfSize = std::conditional_t<
    N == 1, std::uint8_t,
    std::conditional_t<N == 2, std::uint16_t, std::conditional_t<N == 4, std::uint32_t, std::uint64_t>>>;

template <typename U>
U reorder(U bits, bool littleEndian)
{
    if constexpr (sizeof(U) == 1) {
        return bits;
    } else {
        if (littleEndian == (std::endian::native == std::endian::little))
            return bits;
        if constexpr (sizeof(U) == 2)
            return __builtin_bswap16(bits);
        else if constexpr (sizeof(U) == 4)
            return __builtin_bswap32(bits);
        else
            return __builtin_bswap64(bits);
    }
}

}  // namespace

std::shared_ptr<MVBinaryStream> MVBinaryStream::createWithFilePath(const QString& filePath)
{
    return std::make_shared<MVBinaryFileStream>(filePath);
}

std::shared_ptr<MVBinaryStream> MVBinaryStream::createWithData(std::shared_ptr<QByteArray> data)
{
    return std::make_shared<MVBinaryDataStream>(std::move(data));
}

std::shared_ptr<MVBinaryStream> MVBinaryStream::createWithData(std::shared_ptr<const QByteArray> data)
{
    return std::make_shared<MVBinaryDataStream>(std::move(data));
}

std::shared_ptr<MVBinaryStream> MVBinaryStream::createWithData(std::nullptr_t)
{
    return std::make_shared<MVBinaryDataStream>(std::shared_ptr<QByteArray>());
}

MVBinaryStream::~MVBinaryStream() = default;

bool MVBinaryStream::littleEndianFromOptions(qint64 options)
{
    return (options & MVBinaryStreamOpenLittleEndian) || !(options & MVBinaryStreamOpenBigEndian);
}

void MVBinaryStream::offsetPosition(qint64 delta)
{
    setPosition(position() + delta);
}

template <typename T>
void MVBinaryStream::writeValue(T value)
{
    using U = UIntOfSize<sizeof(T)>;
    const U bits = reorder(std::bit_cast<U>(value), m_littleEndian);
    writeData(&bits, sizeof bits);
}

template <typename T>
T MVBinaryStream::readValue()
{
    using U = UIntOfSize<sizeof(T)>;
    U bits;
    readData(&bits, sizeof bits);
    return std::bit_cast<T>(reorder(bits, m_littleEndian));
}

void MVBinaryStream::writeBool(bool value) { writeValue<std::uint8_t>(value ? 1 : 0); }
void MVBinaryStream::writeInt8(std::int8_t value) { writeValue(value); }
void MVBinaryStream::writeUInt8(std::uint8_t value) { writeValue(value); }
void MVBinaryStream::writeInt16(std::int16_t value) { writeValue(value); }
void MVBinaryStream::writeUInt16(std::uint16_t value) { writeValue(value); }
void MVBinaryStream::writeInt32(std::int32_t value) { writeValue(value); }
void MVBinaryStream::writeUInt32(std::uint32_t value) { writeValue(value); }
void MVBinaryStream::writeInt64(std::int64_t value) { writeValue(value); }
void MVBinaryStream::writeUInt64(std::uint64_t value) { writeValue(value); }
void MVBinaryStream::writeFloat(float value) { writeValue(value); }
void MVBinaryStream::writeDouble(double value) { writeValue(value); }

bool MVBinaryStream::readBool() { return readValue<std::uint8_t>() != 0; }
std::int8_t MVBinaryStream::readInt8() { return readValue<std::int8_t>(); }
std::uint8_t MVBinaryStream::readUInt8() { return readValue<std::uint8_t>(); }
std::int16_t MVBinaryStream::readInt16() { return readValue<std::int16_t>(); }
std::uint16_t MVBinaryStream::readUInt16() { return readValue<std::uint16_t>(); }
std::int32_t MVBinaryStream::readInt32() { return readValue<std::int32_t>(); }
std::uint32_t MVBinaryStream::readUInt32() { return readValue<std::uint32_t>(); }
std::int64_t MVBinaryStream::readInt64() { return readValue<std::int64_t>(); }
std::uint64_t MVBinaryStream::readUInt64() { return readValue<std::uint64_t>(); }
float MVBinaryStream::readFloat() { return readValue<float>(); }
double MVBinaryStream::readDouble() { return readValue<double>(); }

QByteArray MVBinaryStream::readDataOfLength(std::uint64_t length)
{
    // Small reads, the common case, take one allocation; larger ones grow a chunk at a time.
    constexpr std::uint64_t kChunkBytes = 1 << 20;
    QByteArray result;
    std::uint64_t filled = 0;
    while (filled < length) {
        const std::uint64_t chunk = std::min(kChunkBytes, length - filled);
        MV_PARAMETER_ASSERT(filled + chunk <= std::uint64_t(std::numeric_limits<qsizetype>::max() / 2));
        result.resize(qsizetype(filled + chunk));
        readData(result.data() + filled, chunk);
        filled += chunk;
    }
    return result;
}

void MVBinaryStream::writeString(const QString& string)
{
    const QByteArray utf8 = string.toUtf8();
    MV_PARAMETER_ASSERT(std::uint64_t(utf8.size()) <= std::numeric_limits<std::uint32_t>::max());
    writeBool(!string.isNull());
    writeUInt32(std::uint32_t(utf8.size()));
    if (!utf8.isEmpty())
        writeData(utf8.constData(), std::uint64_t(utf8.size()));
}

QString MVBinaryStream::readString()
{
    const bool present = readBool();
    const std::uint32_t count = readUInt32();
    if (!present)
        return QString();
    if (count == 0)
        return QStringLiteral("");
    const QByteArray bytes = readDataOfLength(count);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString string = decoder.decode(bytes);
    if (decoder.hasError())
        return QString();
    return string;
}
