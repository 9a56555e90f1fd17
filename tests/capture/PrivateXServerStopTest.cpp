// The private X server of a test ends with the test, also when it misses the signal that asks it to: Xvfb can
// lose a SIGTERM that arrives just before it goes to sleep with no client left, and a test that waits for it
// then hangs until the test runner gives up on it, after the test itself has passed. Stand-ins that miss the
// signal on purpose hold that moment open.

#include "tests/common/PrivateXServer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include <unistd.h>

namespace xserverstop {

volatile sig_atomic_t g_termsSeen = 0;

void countTerm(int) { g_termsSeen = g_termsSeen + 1; }

void unblockTerm()
{
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_UNBLOCK, &term, nullptr);
}

// Notes the first SIGTERM without ending, as a server that went to sleep just after it did; ends at the next.
[[noreturn]] void losesTheFirstTerm(int ready)
{
    struct sigaction action {};
    action.sa_handler = countTerm;
    sigaction(SIGTERM, &action, nullptr);
    unblockTerm();
    const char byte = 1;
    (void)::write(ready, &byte, 1);
    sigset_t none;
    sigemptyset(&none);
    while (g_termsSeen < 2)
        sigsuspend(&none);
    _exit(0);
}

// Never ends on SIGTERM at all.
[[noreturn]] void ignoresTerm(int ready)
{
    signal(SIGTERM, SIG_IGN);
    const char byte = 1;
    (void)::write(ready, &byte, 1);
    for (;;)
        pause();
}

struct StandIn {
    const char* name;
    void (*serve)(int ready);
    int boundMs;
};

class PrivateXServerStop : public testing::TestWithParam<StandIn>
{
};

TEST_P(PrivateXServerStop, EndsAndReapsAServerThatMissesTheSignal)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        GetParam().serve(fds[1]);
    }
    ::close(fds[1]);
    // The stand-in's handling is in place before it is asked to end.
    char byte = 0;
    const ssize_t readyBytes = ::read(fds[0], &byte, 1);
    ::close(fds[0]);
    ASSERT_EQ(readyBytes, 1);

    std::promise<void> stopped;
    std::future<void> done = stopped.get_future();
    std::thread stopper([&] {
        PrivateXServer::stopServer(pid, GetParam().boundMs);
        stopped.set_value();
    });
    const bool returned = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!returned)
        ::kill(pid, SIGKILL);  // lets the stopper go, so that it can be joined
    stopper.join();
    ASSERT_TRUE(returned) << "the stop still waits for a server that will never end by itself";
    // Reaped: a process that ended but was not waited for would still answer.
    errno = 0;
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

INSTANTIATE_TEST_SUITE_P(StandIns, PrivateXServerStop,
                         testing::Values(StandIn{"LosesTheFirstTerm", losesTheFirstTerm, 20000},
                                         StandIn{"IgnoresTerm", ignoresTerm, 300}),
                         [](const testing::TestParamInfo<StandIn>& info) { return std::string(info.param.name); });

}  // namespace xserverstop
