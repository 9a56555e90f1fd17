#pragma once

#include <compare>
#include <cstdint>

#include <QString>

namespace platform {

// A rational time (value / timescale seconds) with the flags of the platform's media time, so that times read
// from or written into media files and sample buffers round exactly as the platform's do.
//
// A numeric time is valid, has a positive timescale and none of the infinity or indefinite flags. The other
// kinds carry value 0 and timescale 0. Arithmetic follows the platform's rules: an invalid operand makes the
// result invalid, indefinite beats the infinities, and a result that does not fit 64 bits becomes an infinity
// of its sign. "Rounding" is always half away from zero; a result that was rounded keeps the has-been-rounded
// flag, as does any result computed from a rounded operand.
//
// A plain value: copyable, no allocation, safe to use from any thread.
class MediaTime
{
public:
    enum Flag : std::uint32_t {
        Valid = 1u << 0,
        HasBeenRounded = 1u << 1,
        PositiveInfinity = 1u << 2,
        NegativeInfinity = 1u << 3,
        Indefinite = 1u << 4,
    };

    static constexpr std::int32_t kMaxTimescale = 0x7fffffff;

    // The invalid time.
    constexpr MediaTime() = default;
    // value / timescale seconds; a timescale of 0 or less gives the invalid time.
    constexpr MediaTime(std::int64_t value, std::int32_t timescale)
        : m_value(timescale > 0 ? value : 0), m_timescale(timescale > 0 ? timescale : 0),
          m_flags(timescale > 0 ? Valid : 0u)
    {
    }

    static constexpr MediaTime invalid() { return MediaTime(); }
    static constexpr MediaTime zero() { return MediaTime(0, 1); }
    static constexpr MediaTime positiveInfinity() { return special(Valid | PositiveInfinity); }
    static constexpr MediaTime negativeInfinity() { return special(Valid | NegativeInfinity); }
    static constexpr MediaTime indefinite() { return special(Valid | Indefinite); }

    // seconds × timescale rounded half away from zero. When the value would not fit 64 bits the timescale is
    // halved until it does (the platform's rule). NaN gives invalid, ±infinity the matching infinity.
    static MediaTime fromSeconds(double seconds, std::int32_t preferredTimescale);

    constexpr std::int64_t value() const { return m_value; }
    constexpr std::int32_t timescale() const { return m_timescale; }
    constexpr std::uint32_t flags() const { return m_flags; }

    constexpr bool isValid() const { return (m_flags & Valid) != 0; }
    constexpr bool isPositiveInfinity() const { return isValid() && (m_flags & PositiveInfinity) != 0; }
    constexpr bool isNegativeInfinity() const { return isValid() && (m_flags & NegativeInfinity) != 0; }
    constexpr bool isIndefinite() const { return isValid() && (m_flags & Indefinite) != 0; }
    constexpr bool isInfinite() const { return isPositiveInfinity() || isNegativeInfinity(); }
    constexpr bool isNumeric() const
    {
        return isValid() && (m_flags & (PositiveInfinity | NegativeInfinity | Indefinite)) == 0;
    }
    constexpr bool hasBeenRounded() const { return (m_flags & HasBeenRounded) != 0; }

    // NaN for invalid and indefinite times, ±infinity for the infinities.
    double seconds() const;

    // The same time in another timescale, rounded half away from zero. Times that are not numeric come back
    // unchanged; a timescale of 0 or less gives invalid; a value that no longer fits 64 bits gives the
    // infinity of its sign.
    MediaTime convertScale(std::int32_t newTimescale) const;

    // The platform's total order: negative infinity < numeric times < indefinite < positive infinity < invalid.
    // Numeric times compare exactly, whatever their timescales (1/2 == 2/4).
    static int compare(const MediaTime& a, const MediaTime& b);
    friend std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b)
    {
        return compare(a, b) <=> 0;
    }
    friend bool operator==(const MediaTime& a, const MediaTime& b) { return compare(a, b) == 0; }

    // Sums and differences in a common timescale: the operands' own when they agree, else their least common
    // multiple, or kMaxTimescale with rounding when that multiple does not fit 32 bits.
    static MediaTime add(const MediaTime& a, const MediaTime& b);
    static MediaTime subtract(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator+(const MediaTime& a, const MediaTime& b) { return add(a, b); }
    friend MediaTime operator-(const MediaTime& a, const MediaTime& b) { return subtract(a, b); }
    MediaTime& operator+=(const MediaTime& other) { return *this = add(*this, other); }
    MediaTime& operator-=(const MediaTime& other) { return *this = subtract(*this, other); }

    // "{value/timescale = seconds}", "{INVALID}", "{+INFINITY}", "{-INFINITY}", "{INDEFINITE}", for logs.
    QString description() const;

private:
    static constexpr MediaTime special(std::uint32_t flags)
    {
        MediaTime time;
        time.m_flags = flags;
        return time;
    }
    static MediaTime numeric(std::int64_t value, std::int32_t timescale, bool rounded);
    static MediaTime combine(const MediaTime& a, const MediaTime& b, int sign);

    std::int64_t m_value = 0;
    std::int32_t m_timescale = 0;
    std::uint32_t m_flags = 0;
};

}  // namespace platform
