#pragma once

// One connection to the X server named by $DISPLAY, with its default screen's root window. Each X11 user of
// the capture layer (screens, screen images, the cursor) opens its own, so that the events one reads never
// reach another. The connection is the only owner of its handle and closes it when destroyed.
//
// XCB connections may be used from any thread; a user that reads events does so from one thread.

#include "platform/Error.h"

#include <QSize>

#include <cstdint>
#include <cstdlib>
#include <memory>

struct xcb_connection_t;
struct xcb_extension_t;

namespace platform {

// Errors of the X11 layer. Codes below 100 are XCB's connection error codes (1 socket error, 2 extension not
// supported, 3 out of memory, 4 request too long, 5 bad display name, 6 invalid screen); the rest are ours.
inline const QString X11ErrorDomain = QStringLiteral("org.tessaro.X11ErrorDomain");
enum X11ErrorCode : qint64 {
    kX11ErrorNoDisplay = 5,
    kX11ErrorExtensionMissing = 101,
    kX11ErrorRequestFailed = 102,
    kX11ErrorRectangleOutsideScreen = 103,
    kX11ErrorSharedMemory = 104,
};

// The one owner of what XCB hands out with malloc (replies, errors, events, lists): frees it once, on every way
// out. `XcbReply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(c, cookie, nullptr));`
struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template<typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

// xcb_connect, one caller at a time. XCB finds the authority file through libXau's XauFileName, which builds the
// path in one buffer of its own for every caller, reallocating it as needed: two threads connecting at once can
// read each other's half-written path or a freed one. Every X connection of ours is made here.
xcb_connection_t* connectToDisplay(const char* displayName, int* screenNumber);

class X11Connection
{
public:
    // Null, with *error filled, when no X server answers (DISPLAY unset or wrong).
    static std::unique_ptr<X11Connection> open(Error* error);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* handle() const { return m_connection; }
    std::uint32_t root() const { return m_root; }
    std::uint8_t rootDepth() const { return m_rootDepth; }
    // The root window's size now (it changes with the screen configuration).
    QSize rootSize() const;
    // Whether the connection broke (the server went away).
    bool hasError() const;
    // The extension's first event number, or -1 when the server lacks it.
    int firstEvent(xcb_extension_t* extension) const;
    // The socket, for a thread that waits for events.
    int fileDescriptor() const;

    static Error makeError(qint64 code, const QString& reason);

private:
    X11Connection() = default;

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint8_t m_rootDepth = 0;
};

}  // namespace platform
