#include "foundation/MVCrashReporter.h"

#include "platform/Assert.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <pthread.h>

extern "C" {
__attribute__((visibility("default"))) char* __crashreporter_info__ = nullptr;
__attribute__((visibility("default"))) std::size_t __crashreporter_info_capacity__ = 0;
}

namespace {

// An error-checking mutex: a thread that already holds it gets EDEADLK instead of hanging, which the assertion
// handler relies on when an assertion fires inside the locked region. Statically initialised, so it is ready
// before any initialiser of any library runs.
pthread_mutex_t g_lock = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP;

// Raised while the buffer is being changed, so that the signal handler does not read a half-written text.
std::atomic<bool> g_changing{false};

class Locked
{
public:
    Locked()
    {
        const int rc = pthread_mutex_lock(&g_lock);
        MV_ASSERT(rc == 0);  // EDEADLK: an annotation call from inside runWithCrashReporterInfoLocked()
    }
    ~Locked() { pthread_mutex_unlock(&g_lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// Called with the lock held.
void store(const char* text, std::size_t length)
{
    g_changing.store(true);
    if (!text || length == 0) {
        if (__crashreporter_info__)
            __crashreporter_info__[0] = '\0';
    } else {
        if (!__crashreporter_info__ || __crashreporter_info_capacity__ < length + 1) {
            char* grown = static_cast<char*>(std::realloc(__crashreporter_info__, length + 1));
            if (!grown) {
                // The old block is still ours: give it back rather than leak it.
                std::free(__crashreporter_info__);
                __crashreporter_info__ = nullptr;
                __crashreporter_info_capacity__ = 0;
                g_changing.store(false);
                return;
            }
            __crashreporter_info__ = grown;
            __crashreporter_info_capacity__ = length + 1;
        }
        std::memcpy(__crashreporter_info__, text, length);
        __crashreporter_info__[length] = '\0';
    }
    g_changing.store(false);
}

}  // namespace

void OSXCrashReporterInfoInitialize()
{
    // The lock is initialised statically; kept so that every program has one call that prepares the annotation.
}

void OSXCrashReporterInfoSet(const char* text, std::size_t length)
{
    Locked lock;
    store(text, length);
}

void OSXCrashReporterInfoSet(const char* text)
{
    OSXCrashReporterInfoSet(text, text ? std::strlen(text) : 0);
}

void OSXCrashReporterInfoSet(const QString& text)
{
    if (text.isNull()) {
        OSXCrashReporterInfoSet(nullptr, std::size_t(0));
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    OSXCrashReporterInfoSet(utf8.constData(), std::size_t(utf8.size()));
}

void OSXCrashReporterInfoClear()
{
    OSXCrashReporterInfoSet(nullptr, std::size_t(0));
}

namespace foundation {

bool trySetCrashReporterInfo(const char* text, std::size_t length, int timeoutMs)
{
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += long(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    if (pthread_mutex_timedlock(&g_lock, &deadline) != 0)
        return false;
    store(text, length);
    pthread_mutex_unlock(&g_lock);
    return true;
}

const char* crashReporterInfoForSignalHandler()
{
    if (g_changing.load())
        return nullptr;
    const char* text = __crashreporter_info__;
    return text && text[0] != '\0' ? text : nullptr;
}

void runWithCrashReporterInfoLocked(void (*body)(void*), void* context)
{
    Locked lock;
    body(context);
}

}  // namespace foundation
