#include "platform/EvdevInputMonitor.h"

#include "platform/Log.h"

#include <linux/input.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace platform {

namespace {

bool testBit(const unsigned long* bits, unsigned bit)
{
    constexpr unsigned kBitsPerLong = sizeof(unsigned long) * CHAR_BIT;
    return (bits[bit / kBitsPerLong] >> (bit % kBitsPerLong)) & 1;
}

std::uint64_t hostTimeOf(const input_event& event)
{
    return std::uint64_t(event.input_event_sec) * 1'000'000'000 + std::uint64_t(event.input_event_usec) * 1'000;
}

}  // namespace

std::uint8_t EvdevInputMonitor::buttonNumberFromEvdevButton(std::uint16_t code)
{
    switch (code) {
    case BTN_LEFT:
        return 1;
    case BTN_RIGHT:
        return 2;
    case BTN_MIDDLE:
        return 3;
    case BTN_SIDE:
    case BTN_BACK:
        return 4;
    case BTN_EXTRA:
    case BTN_FORWARD:
        return 5;
    case BTN_TASK:
        return 6;
    default:
        return 0;
    }
}

std::vector<int> EvdevInputMonitor::openPointerDevices(const char* folder)
{
    std::vector<int> fds;
    DIR* dir = ::opendir(folder);
    if (!dir)
        return fds;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, "event", 5) != 0)
            continue;
        const int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;  // not ours to read
        unsigned long keys[(KEY_MAX + 1) / (sizeof(unsigned long) * CHAR_BIT) + 1] = {};
        // Kernel time stamps are wall-clock time unless asked otherwise; host time is the monotonic clock.
        int clock = CLOCK_MONOTONIC;
        if (::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) < 0 || !testBit(keys, BTN_LEFT) ||
            ::ioctl(fd, EVIOCSCLOCKID, &clock) < 0) {
            ::close(fd);
            continue;
        }
        fds.push_back(fd);
    }
    ::closedir(dir);
    return fds;
}

std::unique_ptr<EvdevInputMonitor> EvdevInputMonitor::start(std::vector<int> deviceFds, Handler handler,
                                                            PointerLocation location, Error* error)
{
    std::unique_ptr<EvdevInputMonitor> monitor(new EvdevInputMonitor);
    monitor->m_fds = std::move(deviceFds);
    monitor->m_handler = std::move(handler);
    monitor->m_location = std::move(location);
    if (monitor->m_fds.empty()) {
        fail(error, Error::posix(ENODEV));
        return nullptr;
    }
    if (::pipe2(monitor->m_stopPipe, O_CLOEXEC) != 0) {
        fail(error, Error::posix(errno));
        return nullptr;
    }
    EvdevInputMonitor* self = monitor.get();
    monitor->m_thread = std::thread([self] { self->run(); });
    return monitor;
}

EvdevInputMonitor::~EvdevInputMonitor()
{
    if (m_thread.joinable()) {
        const char byte = 0;
        while (::write(m_stopPipe[1], &byte, 1) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    for (int fd : m_stopPipe)
        if (fd >= 0)
            ::close(fd);
    for (int fd : m_fds)
        ::close(fd);
}

void EvdevInputMonitor::run()
{
    pthread_setname_np(pthread_self(), "EvdevInput");
    std::vector<pollfd> fds;
    for (int fd : m_fds)
        fds.push_back({fd, POLLIN, 0});
    fds.push_back({m_stopPipe[0], POLLIN, 0});
    const std::size_t deviceCount = m_fds.size();
    // Per device: buttons held (bit n for button number n) and a motion seen since the last report.
    std::vector<std::uint32_t> held(deviceCount, 0);
    std::vector<bool> moved(deviceCount, false);
    input_event events[64];

    auto deliver = [&](std::uint64_t type, std::uint8_t button, std::uint64_t hostTime) {
        const std::optional<QPointF> where = m_location ? m_location(hostTime) : std::nullopt;
        if (!where)
            return;
        InputEvent event;
        event.type = type;
        event.hostTime = hostTime;
        event.buttonNumber = button;
        event.location = *where;
        m_handler(event);
    };

    for (;;) {
        for (pollfd& fd : fds)
            fd.revents = 0;
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds.back().revents)
            return;
        for (std::size_t i = 0; i < deviceCount; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents)
                continue;
            const ssize_t got = ::read(fds[i].fd, events, sizeof events);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (got <= 0) {
                // Unplugged or gone: stop looking at it.
                MVLog(kMVLogLevelInfo, "EvdevInputMonitor: an input device went away");
                fds[i].fd = -1;
                continue;
            }
            for (std::size_t n = 0; n < std::size_t(got) / sizeof(input_event); ++n) {
                const input_event& e = events[n];
                if (e.type == EV_KEY) {
                    const std::uint8_t button = buttonNumberFromEvdevButton(e.code);
                    // 2 is the key repeat, which buttons do not have.
                    if (button == 0 || e.value > 1)
                        continue;
                    const std::uint32_t bit = 1u << button;
                    if (e.value == 1 && !(held[i] & bit)) {
                        held[i] |= bit;
                        deliver(mouseDownType(button), button, hostTimeOf(e));
                    } else if (e.value == 0 && (held[i] & bit)) {
                        held[i] &= ~bit;
                        deliver(mouseUpType(button), button, hostTimeOf(e));
                    }
                } else if ((e.type == EV_REL && (e.code == REL_X || e.code == REL_Y)) ||
                           (e.type == EV_ABS && (e.code == ABS_X || e.code == ABS_Y))) {
                    moved[i] = true;
                } else if (e.type == EV_SYN && e.code == SYN_DROPPED) {
                    // The kernel's queue overflowed and events were lost: take the buttons held from the device
                    // itself (nothing from a stand-in that cannot tell), so that no release is waited for forever.
                    held[i] = 0;
                    moved[i] = false;
                    unsigned long keys[(KEY_MAX + 1) / (sizeof(unsigned long) * CHAR_BIT) + 1] = {};
                    if (::ioctl(fds[i].fd, EVIOCGKEY(sizeof keys), keys) >= 0)
                        for (std::uint16_t code = BTN_MOUSE; code <= BTN_TASK; ++code)
                            if (const std::uint8_t button = buttonNumberFromEvdevButton(code);
                                button != 0 && testBit(keys, code))
                                held[i] |= 1u << button;
                } else if (e.type == EV_SYN && e.code == SYN_REPORT && moved[i]) {
                    // One drag per report, of the lowest held button (left before right before the others).
                    moved[i] = false;
                    if (held[i] == 0)
                        continue;
                    const std::uint8_t button = std::uint8_t(__builtin_ctz(held[i]));
                    deliver(mouseDraggedType(button), button, hostTimeOf(e));
                }
            }
        }
    }
}

}  // namespace platform
