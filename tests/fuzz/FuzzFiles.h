#pragma once

// Helpers of the file-reader targets: the input is split into the files of a recording, written into one private
// folder per process.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace fuzzfiles {

inline const QString& folder()
{
    static const QString path = [] {
        QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/tessaro-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        return QString::fromLocal8Bit(pattern);
    }();
    return path;
}

inline QString path(const char* name)
{
    return folder() + QLatin1Char('/') + QLatin1String(name);
}

inline void write(const char* name, const QByteArray& bytes)
{
    QFile file(path(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

// Splits `data` at a little-endian u16 length prefix: the first part has that many bytes (as many as there are),
// the second the rest.
inline void split(const std::uint8_t* data, std::size_t size, QByteArray* first, QByteArray* second)
{
    const std::size_t length = size >= 2 ? std::size_t(data[0] | (data[1] << 8)) : 0;
    const std::size_t start = size >= 2 ? 2 : size;
    const std::size_t firstLength = std::min(length, size - start);
    *first = QByteArray(reinterpret_cast<const char*>(data + start), qsizetype(firstLength));
    *second = QByteArray(reinterpret_cast<const char*>(data + start + firstLength), qsizetype(size - start - firstLength));
}

}  // namespace fuzzfiles
