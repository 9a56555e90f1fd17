#include "platform/X11Connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The capture layer opens its connections on several threads at the same moment (screens, damage, the cursor);
// every one must reach the server. A ThreadSanitizer build also checks that they do not race inside XCB's
// helpers while doing so.
TEST(X11Connection, ConnectionsOpenedOnManyThreadsAtOnceAllReachTheServer)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X server";
    constexpr int kThreads = 8;
    std::atomic<int> waiting{kThreads};
    std::atomic<int> opened{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            --waiting;
            while (waiting.load() > 0)
                std::this_thread::yield();
            platform::Error error;
            if (platform::X11Connection::open(&error))
                ++opened;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(opened.load(), kThreads);
}

}  // namespace
