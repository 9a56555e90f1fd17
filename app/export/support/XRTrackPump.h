#pragma once

// One writer input fed on a worker's queue, the way the MPEG-4, camera-only and pass-through workers feed
// theirs: each time the input has room, the track's step runs until the input is full, the track ends, or the
// export stops it before a step (cancelled, or another track failed). The end comes once: the input is marked
// finished, the worker hears why, and the worker's group is left.
//
// start() is called before the writing begins, once an export; steps and the end run on the queue. hasEnded()
// may be asked from any thread.

#include "platform/DispatchGroup.h"
#include "platform/DispatchQueue.h"

#include <atomic>
#include <functional>

class XRAssetWriterInput;

class XRTrackPump
{
public:
    // What one step did: appended and may go on, or the track ends, as planned or with an error, for `note`.
    struct Step {
        enum class Outcome { More, End, Fail };
        Outcome outcome = Outcome::More;
        const char* note = "";

        static Step more() { return {}; }
        static Step end(const char* note) { return {Outcome::End, note}; }
        static Step fail(const char* note) { return {Outcome::Fail, note}; }
    };
    struct Track {
        // Why the export stops this track before its next step (the note of its end), or null to go on.
        std::function<const char*()> stopReason;
        std::function<Step()> step;
        // The worker's part of the end, after the input is marked finished and before the group is left.
        std::function<void(bool withError, const char* note)> ended;
    };

    XRTrackPump() = default;
    XRTrackPump(const XRTrackPump&) = delete;
    XRTrackPump& operator=(const XRTrackPump&) = delete;

    // Enters the group and asks the input for data on the queue.
    void start(XRAssetWriterInput* input, const platform::DispatchQueue& queue, const platform::DispatchGroup& group,
               Track track);
    bool hasEnded() const { return m_ended.load(); }

private:
    void pump();
    void end(bool withError, const char* note);

    XRAssetWriterInput* m_input = nullptr;
    platform::DispatchGroup m_group;
    Track m_track;
    std::atomic<bool> m_ended{false};
};
