#pragma once

// One track copied packet by packet from a file into a writer input, as the pass-through and camera-only
// workers copy theirs, through its pump. Its steps run on the worker's queue; hasEnded() may be asked from any
// thread.

#include "app/export/formats/XRPacketTrackReader.h"
#include "app/export/support/XRTrackPump.h"
#include "platform/FFmpeg.h"

#include <cstdint>
#include <memory>

class XRAssetWriterInput;

class XRCopiedTrack
{
public:
    enum class Step { Appended, End, ReadFailed, Rejected };

    explicit XRCopiedTrack(const char* name = "");
    ~XRCopiedTrack();
    XRCopiedTrack(const XRCopiedTrack&) = delete;
    XRCopiedTrack& operator=(const XRCopiedTrack&) = delete;

    // Copies the reader's next packet into the input (empty packets are passed over): Appended, or why not.
    Step copyNext();
    bool hasEnded() const { return pump.hasEnded(); }
    // Packets appended so far; read once the track has ended.
    std::uint64_t appendedPackets() const { return m_appended; }

    const char* const name;
    std::unique_ptr<XRPacketTrackReader> reader;
    XRAssetWriterInput* input = nullptr;
    XRTrackPump pump;

private:
    platform::av::PacketPtr m_packet;
    std::uint64_t m_appended = 0;
};
