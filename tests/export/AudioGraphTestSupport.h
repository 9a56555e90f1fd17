#pragma once

// Generated audio files for the mixing graph: 32-bit float WAV with a known sine per channel, so that every
// output sample has an exact expected value.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>

namespace audiotest {

// Channel c of file frame n: amplitude × sin(2π × frequency × (1 + c/2) × n / rate).
inline double sample(double frequency, double amplitude, int channel, std::int64_t n, int rate)
{
    return amplitude * std::sin(2.0 * M_PI * frequency * (1.0 + 0.5 * channel) * double(n) / double(rate));
}

inline bool writeSineWav(const QString& path, int rate, int channels, std::int64_t frames, double frequency,
                         double amplitude)
{
    QByteArray data;
    data.resize(qsizetype(frames * channels * 4));
    float* out = reinterpret_cast<float*>(data.data());
    for (std::int64_t n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c)
            out[n * channels + c] = float(sample(frequency, amplitude, c, n, rate));
    const auto u32 = [](QByteArray& b, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [](QByteArray& b, std::uint16_t v) {
        b.append(char(v & 0xff));
        b.append(char(v >> 8));
    };
    QByteArray header("RIFF");
    u32(header, std::uint32_t(36 + data.size()));
    header.append("WAVEfmt ");
    u32(header, 16);
    u16(header, 3);  // IEEE float
    u16(header, std::uint16_t(channels));
    u32(header, std::uint32_t(rate));
    u32(header, std::uint32_t(rate * channels * 4));
    u16(header, std::uint16_t(channels * 4));
    u16(header, 32);
    header.append("data");
    u32(header, std::uint32_t(data.size()));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header) == header.size() && file.write(data) == data.size();
}

}  // namespace audiotest
