#pragma once

#include <cstdint>
#include <memory>

// The countdown's two sounds, a tick and a clap, each placed to begin at a host time. Main thread only.
class XRCountdownSounds
{
public:
    virtual ~XRCountdownSounds() = default;
    virtual void scheduleTick(std::uint64_t hostTime) = 0;
    virtual void scheduleClapper(std::uint64_t hostTime) = 0;
    // Drops every sound not yet played.
    virtual void stop() = 0;

    // The sounds this system plays: one PulseAudio stream at half volume; silent (and timing kept) without a
    // sound server.
    static std::unique_ptr<XRCountdownSounds> create();
};

// Plays nothing.
class XRSilentCountdownSounds final : public XRCountdownSounds
{
public:
    void scheduleTick(std::uint64_t) override {}
    void scheduleClapper(std::uint64_t) override {}
    void stop() override {}
};
