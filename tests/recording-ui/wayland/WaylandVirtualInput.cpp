#include "WaylandVirtualInput.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <ctime>
#include <sys/mman.h>
#include <unistd.h>

// The two protocols' requests as their XML describes them (wlr-virtual-pointer-unstable-v1, version 1, and
// virtual-keyboard-unstable-v1); no Debian package ships their descriptions to generate these from.
namespace {

const wl_interface* const kNoTypes[8] = {};

extern const wl_interface virtualPointerInterface;
extern const wl_interface virtualKeyboardInterface;

const wl_interface* const kPointerManagerTypes[] = {&wl_seat_interface, &virtualPointerInterface};
const wl_message kPointerManagerRequests[] = {
    {"create_virtual_pointer", "?on", const_cast<const wl_interface**>(kPointerManagerTypes)},
    {"destroy", "", const_cast<const wl_interface**>(kNoTypes)},
};
const wl_interface pointerManagerInterface = {"zwlr_virtual_pointer_manager_v1", 1, 2, kPointerManagerRequests, 0, nullptr};

const wl_message kPointerRequests[] = {
    {"motion", "uff", const_cast<const wl_interface**>(kNoTypes)},
    {"motion_absolute", "uuuuu", const_cast<const wl_interface**>(kNoTypes)},
    {"button", "uuu", const_cast<const wl_interface**>(kNoTypes)},
    {"axis", "uuf", const_cast<const wl_interface**>(kNoTypes)},
    {"frame", "", const_cast<const wl_interface**>(kNoTypes)},
    {"axis_source", "u", const_cast<const wl_interface**>(kNoTypes)},
    {"axis_stop", "uu", const_cast<const wl_interface**>(kNoTypes)},
    {"axis_discrete", "uufi", const_cast<const wl_interface**>(kNoTypes)},
    {"destroy", "", const_cast<const wl_interface**>(kNoTypes)},
};
const wl_interface virtualPointerInterface = {"zwlr_virtual_pointer_v1", 1, 9, kPointerRequests, 0, nullptr};
enum PointerRequest : std::uint32_t { kMotionAbsolute = 1, kButton = 2, kFrame = 4, kPointerDestroy = 8 };

const wl_interface* const kKeyboardManagerTypes[] = {&wl_seat_interface, &virtualKeyboardInterface};
const wl_message kKeyboardManagerRequests[] = {
    {"create_virtual_keyboard", "on", const_cast<const wl_interface**>(kKeyboardManagerTypes)},
};
const wl_interface keyboardManagerInterface = {"zwp_virtual_keyboard_manager_v1", 1, 1, kKeyboardManagerRequests, 0, nullptr};

const wl_message kKeyboardRequests[] = {
    {"keymap", "uhu", const_cast<const wl_interface**>(kNoTypes)},
    {"key", "uuu", const_cast<const wl_interface**>(kNoTypes)},
    {"modifiers", "uuuu", const_cast<const wl_interface**>(kNoTypes)},
    {"destroy", "", const_cast<const wl_interface**>(kNoTypes)},
};
const wl_interface virtualKeyboardInterface = {"zwp_virtual_keyboard_v1", 1, 4, kKeyboardRequests, 0, nullptr};
enum KeyboardRequest : std::uint32_t { kKeymap = 0, kKey = 1, kModifiers = 2, kKeyboardDestroy = 3 };

constexpr std::uint32_t kLeftButton = 0x110;  // BTN_LEFT

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    auto* input = static_cast<WaylandVirtualInput*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !input->seat)
        input->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, pointerManagerInterface.name) == 0)
        input->pointerManager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &pointerManagerInterface, 1));
    else if (std::strcmp(interface, keyboardManagerInterface.name) == 0)
        input->keyboardManager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &keyboardManagerInterface, 1));
}

void globalRemoved(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {global, globalRemoved};

// The default keymap (the evdev rules' "us") in a sealed file, as the protocol hands keymaps over; -1 on failure.
int keymapFile(std::uint32_t* size)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = context ? xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    int fd = -1;
    if (text) {
        *size = std::uint32_t(std::strlen(text) + 1);
        fd = memfd_create("tessaro-test-keymap", MFD_CLOEXEC);
        if (fd >= 0 && write(fd, text, *size) != ssize_t(*size)) {
            close(fd);
            fd = -1;
        }
    }
    std::free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return fd;
}

}  // namespace

WaylandVirtualInput::WaylandVirtualInput(QSize layout) : m_layout(layout)
{
    m_display = wl_display_connect(nullptr);
    if (!m_display)
        return;
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &kRegistryListener, this);
    wl_display_roundtrip(m_display);
    if (!seat || !pointerManager || !keyboardManager)
        return;
    m_pointer = wl_proxy_marshal_constructor(pointerManager, 0, &virtualPointerInterface, seat, nullptr);
    std::uint32_t size = 0;
    const int keymap = keymapFile(&size);
    if (keymap >= 0) {
        m_keyboard = wl_proxy_marshal_constructor(keyboardManager, 0, &virtualKeyboardInterface, seat, nullptr);
        wl_proxy_marshal(m_keyboard, kKeymap, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, keymap, size);
        wl_proxy_marshal(m_keyboard, kModifiers, 0u, 0u, 0u, 0u);
        close(keymap);
    }
    wl_display_roundtrip(m_display);
}

WaylandVirtualInput::~WaylandVirtualInput()
{
    if (!m_display)
        return;
    if (m_pointer) {
        wl_proxy_marshal(m_pointer, kPointerDestroy);
        wl_proxy_destroy(m_pointer);
    }
    if (m_keyboard) {
        wl_proxy_marshal(m_keyboard, kKeyboardDestroy);
        wl_proxy_destroy(m_keyboard);
    }
    for (wl_proxy* proxy : {pointerManager, keyboardManager})
        if (proxy)
            wl_proxy_destroy(proxy);
    if (seat)
        wl_seat_destroy(seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    wl_display_roundtrip(m_display);
    wl_display_disconnect(m_display);
}

std::uint32_t WaylandVirtualInput::now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::uint32_t(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

void WaylandVirtualInput::moveTo(int x, int y)
{
    if (!m_pointer)
        return;
    wl_proxy_marshal(m_pointer, kMotionAbsolute, now(), std::uint32_t(x), std::uint32_t(y), std::uint32_t(m_layout.width()),
                     std::uint32_t(m_layout.height()));
    wl_proxy_marshal(m_pointer, kFrame);
    wl_display_roundtrip(m_display);
}

void WaylandVirtualInput::button(bool pressed)
{
    if (!m_pointer)
        return;
    wl_proxy_marshal(m_pointer, kButton, now(), kLeftButton, pressed ? 1u : 0u);
    wl_proxy_marshal(m_pointer, kFrame);
    wl_display_roundtrip(m_display);
}

void WaylandVirtualInput::press()
{
    button(true);
}

void WaylandVirtualInput::release()
{
    button(false);
}

void WaylandVirtualInput::tap(std::uint32_t evdevKey)
{
    if (!m_keyboard)
        return;
    wl_proxy_marshal(m_keyboard, kKey, now(), evdevKey, 1u);
    wl_display_roundtrip(m_display);
    wl_proxy_marshal(m_keyboard, kKey, now(), evdevKey, 0u);
    wl_display_roundtrip(m_display);
}
