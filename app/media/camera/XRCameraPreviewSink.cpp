#include "app/media/camera/XRCameraPreviewSink.h"

#include <cstdlib>
#include <mutex>

namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<XRCameraPreviewSink>& sharedSink()
{
    static std::shared_ptr<XRCameraPreviewSink> sink;
    return sink;
}

}  // namespace

void XRCameraPreviewSink::setShared(std::shared_ptr<XRCameraPreviewSink> sink)
{
    std::lock_guard<std::mutex> lock(sinkMutex());
    sharedSink() = std::move(sink);
}

std::shared_ptr<XRCameraPreviewSink> XRCameraPreviewSink::shared()
{
    std::lock_guard<std::mutex> lock(sinkMutex());
    return sharedSink();
}

std::uint64_t XRCameraHostTimeForPicture(bool hasHostTime, std::int64_t timestampNs, std::uint64_t nowHostTime)
{
    if (hasHostTime && timestampNs > 0)
        return std::uint64_t(timestampNs);
    constexpr std::int64_t kTrustedDistanceNs = 10'000'000'000;
    const std::int64_t distance = std::int64_t(nowHostTime) - timestampNs;
    if (timestampNs > 0 && std::llabs(distance) <= kTrustedDistanceNs)
        return std::uint64_t(timestampNs);
    return nowHostTime;
}
