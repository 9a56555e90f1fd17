#pragma once

// Whether keys the X server handles at a given moment may be recorded, decided from what the server did just
// before: the requests that take and release keyboard grabs, their answers and the ends of clients, all read from
// the RECORD extension in one stream together with the keys themselves.
//
// Password prompts and screen lockers take an active grab of the keyboard (some grab the server as well, which
// holds every request but theirs, so no question asked at the time of a key would be answered before the grab
// ends). Read in the server's own order, each key is judged against the grab state at the moment the server
// handled it, never a later one.
//
// Keys are private while another client holds a keyboard grab and whenever that is in doubt: before the first
// answer, after a grab whose end the stream cannot show (its window was unmapped, an ungrab named a time), until a
// probe answers. A probe is a GrabKeyboard request of the monitor's own with a time one hour ahead: the server
// checks for another client's grab before it checks the time, so the answer is AlreadyGrabbed while one is held
// and InvalidTime otherwise, and the probe never takes the keyboard from anyone. Its answer, recorded in the same
// stream, settles the doubt at the point where the server gave it.
//
// Not thread-safe; one thread feeds it in stream order.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class X11KeyboardGrabWatch
{
public:
    struct Setup {
        // The resource-id base of the connection that sends the probes: the RECORD stream names clients by it.
        std::uint32_t probeClient = 0;
        // The XInputExtension's major opcode, or -1 without it.
        int xinputOpcode = -1;
        // Devices known to be pointers; a grab of any other device counts as a keyboard grab.
        std::vector<std::uint16_t> pointerDevices;
    };

    explicit X11KeyboardGrabWatch(Setup setup);

    // One recorded request (whole, with its header), its client's reply, a client's end; in stream order.
    // `swapped`: the client's byte order differs from ours.
    void request(std::uint32_t client, bool swapped, const std::uint8_t* data, std::size_t length);
    void reply(std::uint32_t client, bool swapped, const std::uint8_t* data, std::size_t length);
    void clientDied(std::uint32_t client);

    // Whether a key the server handles now must stay out of the recording.
    bool keysArePrivate() const { return m_doubt || !m_grabs.empty(); }
    // A key arrived while keys are private: a grab may have ended without the stream showing it (its window was
    // unmapped), so the next probe is worth asking.
    void keyWhilePrivate() { m_askNeeded = true; }
    // Whether a probe should be sent now: keys are private, an answer could end that, and none is on its way.
    bool wantsProbe() const { return keysArePrivate() && m_askNeeded && !m_probeOutstanding; }
    void probeSent()
    {
        m_probeOutstanding = true;
        m_askNeeded = false;
    }
    // True once after a probe was granted the keyboard (a server that checks the time differently): the caller
    // gives it back at once.
    bool takeProbeGotKeyboard();

    static constexpr std::uint32_t kProbeLeadMs = 3'600'000;

private:
    enum class GrabKind : std::uint8_t { None, Core, XInput1, XInput2, Probe };
    struct Grab {
        std::uint32_t client = 0;
        GrabKind kind = GrabKind::None;
        std::uint16_t device = 0;
    };
    struct Pending {
        std::uint32_t client = 0;
        GrabKind kind = GrabKind::None;
        std::uint16_t device = 0;
    };

    bool isPointer(std::uint16_t device) const;
    void ungrab(std::uint32_t client, GrabKind kind, std::uint16_t device, std::uint32_t time);
    void setPending(std::uint32_t client, GrabKind kind, std::uint16_t device);

    Setup m_setup;
    // Keyboard grabs known to be held by other clients, from their granted requests.
    std::vector<Grab> m_grabs;
    // Per client, the grab request whose answer comes next (the server answers a grab before it reads the
    // client's next request).
    std::vector<Pending> m_pending;
    // Until a probe answers, nothing is known; later, set when a grab may have ended without the stream showing it.
    bool m_doubt = true;
    bool m_askNeeded = true;
    bool m_probeOutstanding = false;
    bool m_probeGotKeyboard = false;
};

}  // namespace platform
