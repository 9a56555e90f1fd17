#pragma once

// Keeping the computer and its display awake while a recording runs, and hearing that the computer is about to
// sleep.
//
// Sleep is held off by a logind inhibitor lock ("sleep"), idle dimming and blanking by a logind "idle" lock
// together with the desktop's screen saver inhibit call (desktops honour one or the other). A logind lock lasts
// as long as its file descriptor stays open, so each assertion owns its descriptors and closes them at release.
// A service that is missing (no logind in a container, no screen saver service) is logged and skipped: the
// recording goes on without that protection. An assertion id is 0 only when nothing at all could be taken.
//
// Main thread (the D-Bus calls block briefly, with a short timeout).

#include <QDBusConnection>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace platform {

class PowerAssertions
{
public:
    // The assertion types the recording controller asks for.
    static inline const QString kPreventSystemSleep = QStringLiteral("PreventSystemSleep");
    static inline const QString kPreventUserIdleDisplaySleep = QStringLiteral("PreventUserIdleDisplaySleep");

    // Where the two services are reached; tests put stand-ins of both on their session bus.
    struct Endpoints {
        QDBusConnection loginBus = QDBusConnection::systemBus();
        QString loginService = QStringLiteral("org.freedesktop.login1");
        QDBusConnection screenSaverBus = QDBusConnection::sessionBus();
        QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
    };

    static PowerAssertions& shared();
    PowerAssertions();
    explicit PowerAssertions(Endpoints endpoints);
    ~PowerAssertions();
    PowerAssertions(const PowerAssertions&) = delete;
    PowerAssertions& operator=(const PowerAssertions&) = delete;

    // An unknown type takes nothing and answers 0.
    std::uint32_t take(const QString& type, const QString& reason);
    // Unknown or already released ids are ignored.
    void release(std::uint32_t id);
    // Tells the screen saver the user is active (wakes a dimmed display); 0 on success, -1 when the call failed.
    int declareUserActivity();

    // Calls `willSleep` on this thread when logind announces that the system is about to sleep. Returns what
    // ends the watch; null when logind could not be watched.
    std::function<void()> observeWillSleep(std::function<void()> willSleep);

private:
    struct Assertion;

    int takeLoginLock(const QString& what, const QString& reason);
    std::uint32_t takeScreenSaverInhibit(const QString& reason);

    Endpoints m_endpoints;
    std::uint32_t m_nextID = 1;
    std::map<std::uint32_t, std::unique_ptr<Assertion>> m_assertions;
};

}  // namespace platform
