#include "app/capture/recorder/XRRemoteThumbnailHook.h"

#include <atomic>

namespace {
std::atomic<XRRemoteThumbnailReceiver*> g_receiver{nullptr};
}  // namespace

void XRSetRemoteThumbnailReceiver(XRRemoteThumbnailReceiver* receiver)
{
    g_receiver.store(receiver, std::memory_order_release);
}

XRRemoteThumbnailReceiver* XRRemoteThumbnailReceiverInstalled()
{
    return g_receiver.load(std::memory_order_acquire);
}
