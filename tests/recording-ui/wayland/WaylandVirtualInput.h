#pragma once

// A pointer and a keyboard of the test's own on sway's seat, through wlroots' virtual-pointer and the virtual-
// keyboard protocols: the headless seat has no device, and a Wayland client takes input only from its compositor.

#include <QSize>

#include <cstdint>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_proxy;

class WaylandVirtualInput
{
public:
    // On $WAYLAND_DISPLAY; `layout` is the size of the output layout in points, which absolute motions span.
    explicit WaylandVirtualInput(QSize layout);
    ~WaylandVirtualInput();
    WaylandVirtualInput(const WaylandVirtualInput&) = delete;
    WaylandVirtualInput& operator=(const WaylandVirtualInput&) = delete;

    // False when the compositor offers either protocol not, or the keymap could not be made.
    bool ready() const { return m_pointer && m_keyboard; }
    void moveTo(int x, int y);
    void press();
    void release();
    // Presses and releases a key by its evdev code (KEY_ENTER is 28).
    void tap(std::uint32_t evdevKey);

    // The registry's listener fills these.
    wl_seat* seat = nullptr;
    wl_proxy* pointerManager = nullptr;
    wl_proxy* keyboardManager = nullptr;

private:
    void button(bool pressed);
    std::uint32_t now();

    QSize m_layout;
    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_proxy* m_pointer = nullptr;
    wl_proxy* m_keyboard = nullptr;
};
