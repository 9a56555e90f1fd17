#include "app/store/codec/XRRunLengthCoding.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kMaxRun = 255;

class Output
{
public:
    Output(void* bytes, std::size_t capacity) : m_bytes(static_cast<std::uint8_t*>(bytes)), m_capacity(capacity) {}
    bool put(const void* bytes, std::size_t length)
    {
        if (length > m_capacity - m_length)
            return false;
        std::memcpy(m_bytes + m_length, bytes, length);
        m_length += length;
        return true;
    }
    std::size_t length() const { return m_length; }

private:
    std::uint8_t* m_bytes;
    std::size_t m_capacity;
    std::size_t m_length = 0;
};

}  // namespace

bool RLECompress32bit(const void* input, std::size_t inputLength, void* output, std::size_t* outputLength)
{
    const auto* in = static_cast<const std::uint8_t*>(input);
    const std::size_t n = inputLength / 4;
    Output out(output, *outputLength);
    bool complete = true;
    std::size_t i = 0;
    while (complete && i < n) {
        if (n - i < 3) {
            complete = out.put(in + 4 * i, 4 * (n - i));
            break;
        }
        if (std::memcmp(in + 4 * i, in + 4 * (i + 1), 4) == 0) {
            std::size_t run = 2;
            while (i + run < n && run < kMaxRun && std::memcmp(in + 4 * i, in + 4 * (i + run), 4) == 0)
                ++run;
            const std::uint8_t count = std::uint8_t(run);
            complete = out.put(in + 4 * i, 4) && out.put(in + 4 * i, 4) && out.put(&count, 1);
            i += run;
        } else {
            complete = out.put(in + 4 * i, 4);
            ++i;
        }
    }
    *outputLength = out.length();
    return complete;
}

bool RLEUncompress32bit(const void* input, std::size_t inputLength, void* output, std::size_t* outputLength)
{
    const auto* in = static_cast<const std::uint8_t*>(input);
    Output out(output, *outputLength);
    bool complete = true;
    std::size_t p = 0;
    while (complete && p < inputLength) {
        const std::size_t left = inputLength - p;
        if (left < 5) {
            complete = out.put(in + p, left);
            break;
        }
        // A pair needs 8 bytes; with fewer left the value stands alone (comparing would read past the input).
        if (left < 8 || std::memcmp(in + p, in + p + 4, 4) != 0) {
            complete = out.put(in + p, 4);
            p += 4;
            continue;
        }
        const std::size_t count = p + 8 < inputLength ? in[p + 8] : 2;
        for (std::size_t k = 0; complete && k < count; ++k)
            complete = out.put(in + p, 4);
        p += 9;
    }
    *outputLength = out.length();
    return complete;
}
