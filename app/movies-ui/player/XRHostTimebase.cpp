#include "app/movies-ui/player/XRHostTimebase.h"

#include "platform/HostTime.h"

XRHostTimebase::XRHostTimebase(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(&XRHostTimebase::hostClockSeconds))
{
}

double XRHostTimebase::hostClockSeconds()
{
    const platform::HostTime::Timebase timebase = platform::HostTime::timebase();
    const long double ns = static_cast<long double>(platform::HostTime::now()) * timebase.numerator / timebase.denominator;
    return static_cast<double>(ns / 1e9L);
}

double XRHostTimebase::hostSeconds() const
{
    return m_clock();
}

double XRHostTimebase::time() const
{
    const double now = m_clock();
    std::lock_guard lock(m_mutex);
    return m_anchorMovieTime + m_rate * (now - m_anchorHostTime);
}

double XRHostTimebase::rate() const
{
    std::lock_guard lock(m_mutex);
    return m_rate;
}

void XRHostTimebase::setRateAndAnchorTime(double rate, double movieTime, double hostTime)
{
    std::lock_guard lock(m_mutex);
    m_rate = rate;
    m_anchorMovieTime = movieTime;
    m_anchorHostTime = hostTime;
}

void XRHostTimebase::setRate(double rate)
{
    const double now = m_clock();
    std::lock_guard lock(m_mutex);
    m_anchorMovieTime += m_rate * (now - m_anchorHostTime);
    m_anchorHostTime = now;
    m_rate = rate;
}
