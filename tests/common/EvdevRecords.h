#pragma once

// Real `struct input_event` records as an input device gives them, for the tests that stand a pipe in for a device.

#include <linux/input.h>

#include <cstdint>

namespace testsupport {

// One record stamped `hostTimeUs` on the monotonic clock (the clock the monitor asks the devices for).
inline input_event evdevRecord(std::uint64_t hostTimeUs, std::uint16_t type, std::uint16_t code, std::int32_t value)
{
    input_event e{};
    e.input_event_sec = decltype(e.input_event_sec)(hostTimeUs / 1'000'000);
    e.input_event_usec = decltype(e.input_event_usec)(hostTimeUs % 1'000'000);
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

}  // namespace testsupport
