#include "app/recording-ui/XRCountdownSounds.h"

std::unique_ptr<XRCountdownSounds> XRCountdownSounds::create()
{
    return std::make_unique<XRSilentCountdownSounds>();
}
