#pragma once

// A password prompt on a connection of its own, for the tests of the input feed's privacy.

#include "platform/X11Connection.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <memory>

// How a password prompt holds the keyboard, and how it lets go.
enum class PromptKind { KeyboardGrab, ServerAndKeyboardGrab, XInput2Grab, WindowGoesAway, PromptExits };

// A password prompt on a connection of its own. It types through XTest itself: while it holds the server, the
// requests of every other client (the test's XTest connection too) wait, but real keyboard input does not.
class Prompt
{
public:
    Prompt(const QByteArray& display, PromptKind kind) : m_kind(kind)
    {
        m_c = platform::connectToDisplay(display.constData(), nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~Prompt()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }
    bool exits() const { return m_kind == PromptKind::PromptExits; }

    void grab()
    {
        xcb_window_t window = m_root;
        if (m_kind == PromptKind::WindowGoesAway || m_kind == PromptKind::PromptExits) {
            m_window = window = xcb_generate_id(m_c);
            xcb_create_window(m_c, XCB_COPY_FROM_PARENT, window, m_root, 10, 10, 200, 100, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
            xcb_map_window(m_c, window);
            sync();
        }
        if (m_kind == PromptKind::ServerAndKeyboardGrab || m_kind == PromptKind::PromptExits)
            xcb_grab_server(m_c);
        if (m_kind == PromptKind::XInput2Grab) {
            std::free(xcb_input_xi_query_version_reply(m_c, xcb_input_xi_query_version(m_c, 2, 2), nullptr));
            const std::uint32_t mask = XCB_INPUT_XI_EVENT_MASK_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_KEY_RELEASE;
            auto reply = std::unique_ptr<xcb_input_xi_grab_device_reply_t, decltype(&std::free)>(
                xcb_input_xi_grab_device_reply(
                    m_c,
                    xcb_input_xi_grab_device(m_c, window, XCB_CURRENT_TIME, XCB_NONE, masterKeyboard(),
                                             XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC, 0, 1, &mask),
                    nullptr),
                &std::free);
            ASSERT_TRUE(reply);
            ASSERT_EQ(reply->status, XCB_GRAB_STATUS_SUCCESS);
            return;
        }
        auto reply = std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)>(
            xcb_grab_keyboard_reply(m_c,
                                    xcb_grab_keyboard(m_c, 0, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                                      XCB_GRAB_MODE_ASYNC),
                                    nullptr),
            &std::free);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, XCB_GRAB_STATUS_SUCCESS);
    }
    void fake(std::uint8_t type, int detail) { xcb_test_fake_input(m_c, type, std::uint8_t(detail), 0, XCB_NONE, 0, 0, 0); }
    // Lets go of everything it holds; what it sends next follows in the same stream, with no round trip between.
    void letGo()
    {
        switch (m_kind) {
        case PromptKind::KeyboardGrab:
            xcb_ungrab_keyboard(m_c, XCB_CURRENT_TIME);
            break;
        case PromptKind::ServerAndKeyboardGrab:
            xcb_ungrab_keyboard(m_c, XCB_CURRENT_TIME);
            xcb_ungrab_server(m_c);
            break;
        case PromptKind::XInput2Grab:
            xcb_input_xi_ungrab_device(m_c, XCB_CURRENT_TIME, masterKeyboard());
            break;
        case PromptKind::WindowGoesAway:
            // The grab ends with its window, and nothing in the protocol says so.
            xcb_destroy_window(m_c, m_window);
            break;
        case PromptKind::PromptExits:
            // What it typed is handled before it goes: the server drops the requests of a client it finds gone
            // while sending it the keys it grabbed.
            sync();
            xcb_disconnect(m_c);
            m_c = nullptr;
            break;
        }
    }
    void sync()
    {
        if (m_c)
            std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }

private:
    std::uint16_t masterKeyboard()
    {
        auto devices = std::unique_ptr<xcb_input_xi_query_device_reply_t, decltype(&std::free)>(
            xcb_input_xi_query_device_reply(m_c, xcb_input_xi_query_device(m_c, XCB_INPUT_DEVICE_ALL_MASTER), nullptr),
            &std::free);
        for (auto it = xcb_input_xi_query_device_infos_iterator(devices.get()); devices && it.rem;
             xcb_input_xi_device_info_next(&it))
            if (it.data->type == XCB_INPUT_DEVICE_TYPE_MASTER_KEYBOARD)
                return it.data->deviceid;
        return 3;
    }

    PromptKind m_kind;
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
};

