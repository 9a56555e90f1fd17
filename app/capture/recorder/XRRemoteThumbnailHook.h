#pragma once

#include "platform/PixelBuffer.h"

// Where the screen recorder offers each grabbed frame to the phone link, which lives above the capture engine.
// Unset, the recorder pays one atomic load per frame.
class XRRemoteThumbnailReceiver
{
public:
    virtual ~XRRemoteThumbnailReceiver() = default;
    // On the frame thread, for every grabbed frame; must return at once unless it takes the frame. `time` is
    // the frame's recording time in seconds.
    virtual void updateRemoteThumbnailWithPixelBuffer(const platform::PixelBufferRef& buffer, double time) = 0;
};

// Thread-safe. The receiver must outlive every recording that runs while it is installed; null uninstalls.
void XRSetRemoteThumbnailReceiver(XRRemoteThumbnailReceiver* receiver);
XRRemoteThumbnailReceiver* XRRemoteThumbnailReceiverInstalled();
