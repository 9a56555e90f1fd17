#pragma once

// An Xvfb of the test's own, with $DISPLAY pointing at it while the object lives. Tests that send real input
// through XTest use one: on the shared test server other tests move the pointer and type at the same time.

#include "platform/X11Connection.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QByteArray>
#include <QString>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <ctime>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class PrivateXServer
{
public:
    PrivateXServer()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Xvfb writes its display number to descriptor 3. Close the read end first: it may itself be 3.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // Through setpriv, so that the server dies with the test: a test killed at its timeout would otherwise leave
        // its server behind, and enough of those use up the display numbers later sessions need.
        char* argv[] = {const_cast<char*>("setpriv"), const_cast<char*>("--pdeathsig"), const_cast<char*>("KILL"),
                        const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("3"),
                        const_cast<char*>("-screen"), const_cast<char*>("0"), const_cast<char*>("1920x1080x24"),
                        const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), const_cast<char*>("-noreset"),
                        const_cast<char*>("+extension"), const_cast<char*>("XTEST"),
                        const_cast<char*>("+extension"), const_cast<char*>("RANDR"), nullptr};
        const int rc = posix_spawnp(&m_pid, "setpriv", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            m_pid = -1;
            ::close(fds[0]);
            return;
        }
        QByteArray number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number.append(c);
        ::close(fds[0]);
        if (number.isEmpty())
            return;
        m_previousDisplay = qgetenv("DISPLAY");
        m_display = ":" + number;
        qputenv("DISPLAY", m_display);
        m_connection = platform::connectToDisplay(m_display.constData(), nullptr);
        // A server that ended right after it named its display leaves a connection without a setup.
        if (xcb_connection_has_error(m_connection) == 0)
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~PrivateXServer()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        if (!m_display.isEmpty()) {
            if (m_previousDisplay.isEmpty())
                qunsetenv("DISPLAY");
            else
                qputenv("DISPLAY", m_previousDisplay);
        }
        if (m_pid > 0)
            stopServer(m_pid);
    }

    // Ends the server and reaps it. Xvfb can lose a SIGTERM that comes just before it goes to sleep with no
    // client left to wake it: it then sleeps on, and a plain wait for it never returns. The signal is sent again
    // until the server has gone, and one that still lives after `boundMs` is killed outright.
    static void stopServer(pid_t pid, int boundMs = 20000)
    {
        constexpr int kResendMs = 100;
        for (int waitedMs = 0; waitedMs < boundMs; waitedMs += kResendMs) {
            ::kill(pid, SIGTERM);
            for (int sliceMs = 0; sliceMs < kResendMs; sliceMs += 5) {
                if (::waitpid(pid, nullptr, WNOHANG) != 0)
                    return;
                const timespec slice{0, 5'000'000};
                ::nanosleep(&slice, nullptr);
            }
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool isRunning() const { return m_connection && xcb_connection_has_error(m_connection) == 0; }
    const QByteArray& display() const { return m_display; }
    xcb_connection_t* connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    // Real input through XTest, in X11 root coordinates; x11Keycode is an evdev code + 8.
    void moveTo(int x, int y) { fake(XCB_MOTION_NOTIFY, 0, x, y); }
    void press(int x11Button) { fake(XCB_BUTTON_PRESS, x11Button); }
    void release(int x11Button) { fake(XCB_BUTTON_RELEASE, x11Button); }
    void keyDown(int x11Keycode) { fake(XCB_KEY_PRESS, x11Keycode); }
    void keyUp(int x11Keycode) { fake(XCB_KEY_RELEASE, x11Keycode); }
    void tap(int x11Keycode)
    {
        keyDown(x11Keycode);
        keyUp(x11Keycode);
    }
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

private:
    void fake(std::uint8_t type, int detail, int x = 0, int y = 0)
    {
        xcb_test_fake_input(m_connection, type, std::uint8_t(detail), XCB_CURRENT_TIME,
                            type == XCB_MOTION_NOTIFY ? m_root : XCB_NONE, std::int16_t(x), std::int16_t(y), 0);
        sync();
    }

    pid_t m_pid = -1;
    QByteArray m_display;
    QByteArray m_previousDisplay;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
};
