#include "app/shell/startup/XRTerminationSignals.h"

#include "platform/Log.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int gPipe[2] = {-1, -1};
volatile std::sig_atomic_t gReceived = 0;

// Async-signal-safe: a byte down the pipe the first time; the default action (the end of the process) after that.
void onSignal(int signal)
{
    if (gReceived) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    gReceived = 1;
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int saved = errno;
    (void)!::write(gPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

XRTerminationSignals::XRTerminationSignals(std::function<void(int)> quit, QObject* parent)
    : QObject(parent), m_quit(std::move(quit))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gPipe) != 0) {
        MVLog(kMVLogLevelError, "Termination signals end the process at once: no socket pair (%s)", std::strerror(errno));
        return;
    }
    m_notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        if (::read(gPipe[0], &byte, 1) != 1)
            return;
        MVLog(kMVLogLevelInfo, "Signal %d: quitting", static_cast<int>(byte));
        if (m_quit)
            m_quit(static_cast<int>(byte));
    });
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        sigaction(signal, &action, nullptr);
}

XRTerminationSignals::~XRTerminationSignals()
{
    for (const int signal : kSignals)
        std::signal(signal, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    for (int& fd : gPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    gReceived = 0;
}
