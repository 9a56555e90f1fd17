#pragma once

#include "platform/Error.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct pw_thread_loop;

namespace platform {

inline const QString PipeWireErrorDomain = QStringLiteral("org.tessaro.PipeWire");
enum PipeWireErrorCode : qint64 {
    PipeWireErrorCannotConnect = 1,  // no PipeWire daemon behind the socket, or the stream could not be made
    PipeWireErrorStreamFailed = 2,   // the stream went into its error state
};

// The pointer as the producer last described it, in the stream's pixels.
struct PipeWireCursor {
    bool visible = false;
    QPoint position;  // of the hot spot, from the top left of the picture
    QPoint hotspot;   // inside the image
    QImage image;     // premultiplied ARGB32; null until the producer sent a bitmap
};

// One delivered buffer, valid only inside the frame callback: the pixels stay the producer's and go back to it
// when the callback returns.
struct PipeWireFrameView {
    static constexpr int kMaxDamageRects = 16;

    // BGRx or BGRA (memory order B G R A), top row first; null when the buffer holds no picture (a cursor-only
    // update, a corrupted buffer).
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    // The producer said what changed since the previous delivery, older buffers skipped on the way included:
    // `damageCount` rectangles of `damage` (none: nothing changed, the picture repeats the previous one). Without
    // it every buffer counts as wholly changed.
    bool hasDamage = false;
    int damageCount = 0;
    std::array<QRect, kMaxDamageRects> damage;
    // Present once the producer has sent pointer metadata; it then holds the latest state.
    const PipeWireCursor* cursor = nullptr;
};

// A PipeWire video stream read on a thread of its own (a pw_thread_loop): it connects to a node over a socket
// (the one the ScreenCast portal opens) and takes BGRx/BGRA pictures in shared memory, with the pointer and the
// changed areas as metadata. GPU buffers are never offered, so a producer that has only those cannot connect.
//
// Callbacks run on the stream's thread and must not call stop(). stop() and the destructor are for any other
// thread.
class PipeWireStream
{
public:
    enum class State { Unconnected, Connecting, Paused, Streaming, Error };

    struct Callbacks {
        std::function<void(const PipeWireFrameView& frame)> frame;
        // `error` is the producer's or the daemon's text in the error state, empty otherwise. A producer that
        // pauses leaves the stream Paused; one that goes away for good makes it Unconnected.
        std::function<void(State state, const QString& error)> stateChanged;
    };

    // Takes `fd` (closed on failure too); fd < 0 connects to the user's PipeWire daemon. Null, with *error
    // filled, when neither the daemon nor the stream can be reached.
    static std::unique_ptr<PipeWireStream> open(int fd, std::uint32_t nodeId, Callbacks callbacks, Error* error);
    ~PipeWireStream();
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    // Disconnects and joins the thread; no callback runs after it returns. Idempotent.
    void stop();

    // The negotiated picture size; empty before the negotiation.
    QSize size() const;
    State state() const;

private:
    struct Impl;
    explicit PipeWireStream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
