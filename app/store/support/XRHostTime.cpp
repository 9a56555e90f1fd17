#include "app/store/support/XRHostTime.h"

#include "platform/HostTime.h"

#include <cmath>
#include <limits>

namespace {

// 128-bit intermediates: the products overflow 64 bits long before the quotients do.
std::uint64_t hostTimeToNanos(std::uint64_t hostTime)
{
    const platform::HostTime::Timebase timebase = platform::HostTime::timebase();
    return std::uint64_t((unsigned __int128)hostTime * timebase.numerator / timebase.denominator);
}

}  // namespace

std::uint64_t XRCurrentHostTime()
{
    return platform::HostTime::now();
}

double XRCurrentHostSeconds()
{
    return XRConvertHostTimeToSeconds(XRCurrentHostTime());
}

double XRConvertHostTimeToSeconds(std::uint64_t hostTime)
{
    return double(hostTimeToNanos(hostTime)) / 1e9;
}

std::uint64_t XRConvertSecondsToHostTime(double seconds)
{
    const double nanos = seconds * 1e9;
    if (std::isnan(nanos))
        return 0;
    // Doubles of magnitude below 2^63 round to a value that fits 64 bits.
    const double limit = std::ldexp(1.0, 63);
    const std::int64_t roundedNanos = nanos >= limit    ? std::numeric_limits<std::int64_t>::max()
                                      : nanos <= -limit ? std::numeric_limits<std::int64_t>::min()
                                                        : std::llround(nanos);
    const platform::HostTime::Timebase timebase = platform::HostTime::timebase();
    return std::uint64_t(__int128(roundedNanos) * timebase.denominator / timebase.numerator);
}

std::uint64_t XRConvertNanosToHostTime(std::uint64_t nanoseconds)
{
    const platform::HostTime::Timebase timebase = platform::HostTime::timebase();
    return std::uint64_t((unsigned __int128)nanoseconds * timebase.denominator / timebase.numerator);
}

platform::MediaTime XRConvertHostTimeToCMTime(std::uint64_t hostTime)
{
    return platform::MediaTime(std::int64_t(hostTimeToNanos(hostTime)), 1000000000);
}
