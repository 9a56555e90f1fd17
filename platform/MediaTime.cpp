#include "platform/MediaTime.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace platform {

namespace {

using Wide = __int128;

constexpr Wide kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr Wide kInt64Min = std::numeric_limits<std::int64_t>::min();

// numerator / denominator rounded half away from zero; denominator > 0. Sets *inexact when a remainder was
// dropped.
Wide divideRounded(Wide numerator, Wide denominator, bool* inexact)
{
    Wide quotient = numerator / denominator;
    const Wide remainder = numerator % denominator;
    if (remainder != 0) {
        *inexact = true;
        const Wide twiceMagnitude = (remainder < 0 ? -remainder : remainder) * 2;
        if (twiceMagnitude >= denominator)
            quotient += numerator < 0 ? -1 : 1;
    }
    return quotient;
}

// 0 negative infinity, 1 numeric, 2 indefinite, 3 positive infinity, 4 invalid.
int orderRank(const MediaTime& time)
{
    if (!time.isValid())
        return 4;
    if (time.isPositiveInfinity())
        return 3;
    if (time.isIndefinite())
        return 2;
    if (time.isNegativeInfinity())
        return 0;
    return 1;
}

}  // namespace

MediaTime MediaTime::numeric(std::int64_t value, std::int32_t timescale, bool rounded)
{
    MediaTime time(value, timescale);
    if (rounded)
        time.m_flags |= HasBeenRounded;
    return time;
}

MediaTime MediaTime::fromSeconds(double seconds, std::int32_t preferredTimescale)
{
    if (std::isnan(seconds) || preferredTimescale <= 0)
        return invalid();
    if (std::isinf(seconds))
        return seconds > 0 ? positiveInfinity() : negativeInfinity();

    // Every double below 2^63 in magnitude rounds to a value that fits 64 bits.
    const double limit = std::ldexp(1.0, 63);
    bool rounded = false;
    for (std::int32_t timescale = preferredTimescale; timescale > 0; timescale /= 2) {
        const double scaled = seconds * static_cast<double>(timescale);
        if (std::fabs(scaled) < limit) {
            const long long value = std::llround(scaled);
            if (static_cast<double>(value) != scaled)
                rounded = true;
            return numeric(value, timescale, rounded);
        }
        rounded = true;
    }
    return seconds > 0 ? positiveInfinity() : negativeInfinity();
}

double MediaTime::seconds() const
{
    if (isNumeric())
        return static_cast<double>(m_value) / static_cast<double>(m_timescale);
    if (isPositiveInfinity())
        return std::numeric_limits<double>::infinity();
    if (isNegativeInfinity())
        return -std::numeric_limits<double>::infinity();
    return std::numeric_limits<double>::quiet_NaN();
}

MediaTime MediaTime::convertScale(std::int32_t newTimescale) const
{
    if (!isNumeric())
        return *this;
    if (newTimescale <= 0)
        return invalid();
    if (newTimescale == m_timescale)
        return *this;
    bool rounded = hasBeenRounded();
    const Wide value = divideRounded(Wide(m_value) * newTimescale, m_timescale, &rounded);
    if (value > kInt64Max || value < kInt64Min)
        return m_value > 0 ? positiveInfinity() : negativeInfinity();
    return numeric(static_cast<std::int64_t>(value), newTimescale, rounded);
}

int MediaTime::compare(const MediaTime& a, const MediaTime& b)
{
    const int rankA = orderRank(a);
    const int rankB = orderRank(b);
    if (rankA != rankB)
        return rankA < rankB ? -1 : 1;
    if (rankA != 1)
        return 0;
    const Wide left = Wide(a.m_value) * b.m_timescale;
    const Wide right = Wide(b.m_value) * a.m_timescale;
    return left < right ? -1 : (left > right ? 1 : 0);
}

namespace {

// a + sign × b under the platform's rules for the kinds that are not numeric. Returns true with *result set
// when the answer is decided by the kinds alone.
bool combineSpecial(const MediaTime& a, const MediaTime& b, int sign, MediaTime* result)
{
    if (!a.isValid() || !b.isValid()) {
        *result = MediaTime::invalid();
        return true;
    }
    if (a.isIndefinite() || b.isIndefinite()) {
        *result = MediaTime::indefinite();
        return true;
    }
    // The direction each operand pushes the result: +1 for +infinity, -1 for -infinity, 0 for a number.
    const int pushA = a.isPositiveInfinity() ? 1 : (a.isNegativeInfinity() ? -1 : 0);
    const int pushB = (b.isPositiveInfinity() ? 1 : (b.isNegativeInfinity() ? -1 : 0)) * sign;
    if (pushA == 0 && pushB == 0)
        return false;
    if (pushA != 0 && pushB != 0 && pushA != pushB)
        *result = MediaTime::invalid();
    else
        *result = (pushA + pushB) > 0 ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();
    return true;
}

}  // namespace

MediaTime MediaTime::combine(const MediaTime& a, const MediaTime& b, int sign)
{
    MediaTime special;
    if (combineSpecial(a, b, sign, &special))
        return special;

    std::int64_t timescale = a.timescale();
    if (a.timescale() != b.timescale()) {
        timescale = std::lcm(std::int64_t(a.timescale()), std::int64_t(b.timescale()));
        if (timescale > MediaTime::kMaxTimescale)
            timescale = MediaTime::kMaxTimescale;
    }
    // The exact sum is numerator / (ta × tb); bring it to the common timescale with one rounding at most.
    // Magnitudes: |numerator| < 2^95, times a timescale < 2^126, inside 128 bits.
    const Wide numerator = Wide(a.value()) * b.timescale() + Wide(sign) * Wide(b.value()) * a.timescale();
    bool rounded = a.hasBeenRounded() || b.hasBeenRounded();
    const Wide value = divideRounded(numerator * timescale, Wide(a.timescale()) * b.timescale(), &rounded);
    if (value > kInt64Max || value < kInt64Min)
        return value > 0 ? positiveInfinity() : negativeInfinity();
    return numeric(static_cast<std::int64_t>(value), static_cast<std::int32_t>(timescale), rounded);
}

MediaTime MediaTime::add(const MediaTime& a, const MediaTime& b)
{
    return combine(a, b, 1);
}

MediaTime MediaTime::subtract(const MediaTime& a, const MediaTime& b)
{
    return combine(a, b, -1);
}

QString MediaTime::description() const
{
    if (!isValid())
        return QStringLiteral("{INVALID}");
    if (isPositiveInfinity())
        return QStringLiteral("{+INFINITY}");
    if (isNegativeInfinity())
        return QStringLiteral("{-INFINITY}");
    if (isIndefinite())
        return QStringLiteral("{INDEFINITE}");
    return QStringLiteral("{%1/%2 = %3%4}")
        .arg(m_value)
        .arg(m_timescale)
        .arg(seconds(), 0, 'f', 3)
        .arg(hasBeenRounded() ? QStringLiteral(", rounded") : QString());
}

}  // namespace platform
