#pragma once

// Little-endian byte builders for hand-made video, index and cursor files.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstring>

namespace videofile {

class Bytes
{
public:
    Bytes& u8(std::uint8_t v) { m_data.append(char(v)); return *this; }
    Bytes& u16(std::uint16_t v) { return raw(&v, 2); }
    Bytes& u32(std::uint32_t v) { return raw(&v, 4); }
    Bytes& i32(std::int32_t v) { return raw(&v, 4); }
    Bytes& u64(std::uint64_t v) { return raw(&v, 8); }
    Bytes& f64(double v) { return raw(&v, 8); }
    Bytes& zeros(int count) { m_data.append(QByteArray(count, '\0')); return *this; }
    Bytes& bytes(const QByteArray& data) { m_data.append(data); return *this; }
    Bytes& text(const char* letters) { m_data.append(letters); return *this; }
    const QByteArray& data() const { return m_data; }
    int size() const { return int(m_data.size()); }

private:
    // The tests run on little-endian machines only, like the files they describe.
    Bytes& raw(const void* value, int size)
    {
        m_data.append(static_cast<const char*>(value), size);
        return *this;
    }
    QByteArray m_data;
};

// One version-3 index entry: frame number, timestamp, flags, frame position, cursor position.
inline Bytes& indexEntry(Bytes& b, std::uint32_t frame, double time, std::uint32_t flags, std::uint64_t framePosition,
                         std::uint64_t cursorPosition)
{
    return b.u32(frame).f64(time).u32(flags).u64(framePosition).u64(cursorPosition);
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace videofile
