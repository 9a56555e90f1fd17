#pragma once

#include "platform/MediaTime.h"

#include <cstdint>

// Conversions between host time (unsigned 64-bit ticks of platform::HostTime), seconds, nanoseconds and media
// time. Every clock of a recording is host time: capture buffers carry it, the recording clock maps it to
// recording time and the event recorder stamps events with it.
//
// The timebase is read from platform::HostTime on every call (one atomic load) rather than cached for the life
// of the process, so that a test clock installed after first use takes effect. Thread-safe.

std::uint64_t XRCurrentHostTime();

// The current host time in whole nanoseconds, as seconds.
double XRCurrentHostSeconds();

// hostTime × numerator / denominator, truncated to whole nanoseconds, as seconds.
double XRConvertHostTimeToSeconds(std::uint64_t hostTime);

// seconds × 1e9 rounded half away from zero, then × denominator / numerator (truncated). A negative duration
// gives its two's-complement tick count, so adding the result to a host time subtracts; NaN gives 0 and
// values beyond the 64-bit range are clamped.
std::uint64_t XRConvertSecondsToHostTime(double seconds);

// nanoseconds × denominator / numerator (truncated).
std::uint64_t XRConvertNanosToHostTime(std::uint64_t nanoseconds);

// The host time as a media time in nanoseconds (timescale 1,000,000,000).
platform::MediaTime XRConvertHostTimeToCMTime(std::uint64_t hostTime);
