#pragma once

// The media panels' part of the launch: the alert an unknown phone raises and the playthrough panel, installed
// into the engine's phone link and audio recording controller. The shell calls install() once, after
// XREngineServices::install() made the phone link. Main thread.
class XRMediaUIServices
{
public:
    static void install();
};
