#include "app/capture/session/XRRecordingInterface.h"

#include "app/store/support/XRHostTime.h"
#include "platform/DispatchQueue.h"

void XRRecordingInterfaceStandIn::showScreenSelection(std::shared_ptr<XRSessionOptions>,
                                                      std::function<void(bool record)> answer)
{
    answer(true);
}

void XRRecordingInterfaceStandIn::startCountdown(std::uint32_t, std::uint64_t* finishHostTime,
                                                 std::function<void()> finished)
{
    *finishHostTime = XRCurrentHostTime();
    platform::DispatchQueue::main().async(std::move(finished));
}
