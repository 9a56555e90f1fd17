#include "app/media/camera/XRCaptureDeviceFormat.h"

#include <limits>

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();

bool holds(const XRFrameRateRange& range, double rate)
{
    return range.minFrameRate <= rate && rate <= range.maxFrameRate;
}

}  // namespace

XRFrameRateRange XRFrameRateRange::fromDurations(platform::MediaTime shortest, platform::MediaTime longest)
{
    XRFrameRateRange range;
    range.minFrameDuration = shortest;
    range.maxFrameDuration = longest;
    range.maxFrameRate = shortest.value() > 0 ? double(shortest.timescale()) / double(shortest.value()) : 0;
    range.minFrameRate = longest.value() > 0 ? double(longest.timescale()) / double(longest.value()) : 0;
    return range;
}

XRCaptureDeviceFormats AVCaptureDeviceFilterFormatsWithBlock(const XRCaptureDeviceFormats& formats,
                                                             const std::function<bool(const XRCaptureDeviceFormat&)>& test)
{
    XRCaptureDeviceFormats kept;
    for (const XRCaptureDeviceFormat& format : formats)
        if (test(format))
            kept.push_back(format);
    return kept;
}

std::optional<XRCaptureDeviceFormat> AVCaptureDeviceFormatWithFrameRate(const XRCaptureDeviceFormats& formats, double rate)
{
    for (const XRCaptureDeviceFormat& format : formats)
        for (const XRFrameRateRange& range : format.videoSupportedFrameRateRanges)
            if (holds(range, rate))
                return format;
    return std::nullopt;
}

std::optional<XRCaptureDeviceFormat> AVCaptureDeviceFormatWithFrameRateClosestTo(const XRCaptureDeviceFormats& formats,
                                                                                 double* distance, double rate)
{
    double below = kLargest;
    double above = kLargest;
    const XRCaptureDeviceFormat* result = nullptr;
    for (const XRCaptureDeviceFormat& format : formats) {
        for (const XRFrameRateRange& range : format.videoSupportedFrameRateRanges) {
            if (holds(range, rate)) {
                if (distance)
                    *distance = 0;
                return format;
            }
            if (range.maxFrameRate < rate) {
                if (rate - range.maxFrameRate < below) {
                    below = rate - range.maxFrameRate;
                    result = &format;
                }
            } else if (range.minFrameRate - rate < above) {
                above = range.minFrameRate - rate;
                result = &format;
            }
        }
    }
    if (distance)
        *distance = below;
    if (!result)
        return std::nullopt;
    return *result;
}

namespace {

std::optional<XRCaptureDeviceFormat> bestOfSet(const XRCaptureDeviceFormats& set, double rate)
{
    if (auto exact = AVCaptureDeviceFormatWithFrameRate(set, rate))
        return exact;
    if (auto closest = AVCaptureDeviceFormatWithFrameRateClosestTo(set, nullptr, rate))
        return closest;
    if (set.empty())
        return std::nullopt;
    return set.front();
}

XRCaptureDeviceFormats ofSize(const XRCaptureDeviceFormats& formats, std::int32_t width, std::int32_t height)
{
    return AVCaptureDeviceFilterFormatsWithBlock(
        formats, [=](const XRCaptureDeviceFormat& f) { return f.width == width && f.height == height; });
}

}  // namespace

std::optional<XRCaptureDeviceFormat> mv_bestFormatForDimensions(const XRCaptureDeviceFormats& deviceFormats,
                                                                std::int32_t width, std::int32_t height,
                                                                double frameRate, std::uint32_t codec,
                                                                unsigned options)
{
    XRCaptureDeviceFormats candidates = deviceFormats;
    if (codec != 0)
        candidates = AVCaptureDeviceFilterFormatsWithBlock(
            candidates, [codec](const XRCaptureDeviceFormat& f) { return f.codec == codec; });
    if (candidates.empty())
        return std::nullopt;

    const XRCaptureDeviceFormats exact = ofSize(candidates, width, height);
    if (!exact.empty()) {
        if (auto format = AVCaptureDeviceFormatWithFrameRate(exact, frameRate))
            return format;
        return AVCaptureDeviceFormatWithFrameRateClosestTo(exact, nullptr, frameRate);
    }

    // Only widths pick the neighbouring sizes; the height comes with the format that wins.
    const XRCaptureDeviceFormat* smaller = nullptr;
    const XRCaptureDeviceFormat* larger = nullptr;
    for (const XRCaptureDeviceFormat& format : candidates) {
        if (format.width <= width && (!smaller || format.width > smaller->width))
            smaller = &format;
        if (format.width >= width && (!larger || format.width < larger->width))
            larger = &format;
    }
    const XRCaptureDeviceFormats smallerSet = smaller ? ofSize(candidates, smaller->width, smaller->height)
                                                      : XRCaptureDeviceFormats{};
    const XRCaptureDeviceFormats largerSet = larger ? ofSize(candidates, larger->width, larger->height)
                                                    : XRCaptureDeviceFormats{};

    const XRCaptureDeviceFormats* chosen = nullptr;
    if (smallerSet.empty()) {
        chosen = &largerSet;
    } else if (largerSet.empty()) {
        chosen = &smallerSet;
    } else if (options & kXRFormatPreferSmaller) {
        chosen = &smallerSet;
    } else if (options & kXRFormatPreferLarger) {
        chosen = &largerSet;
    } else {
        double smallerDistance = kLargest;
        double largerDistance = kLargest;
        auto smallerBest = AVCaptureDeviceFormatWithFrameRateClosestTo(smallerSet, &smallerDistance, frameRate);
        auto largerBest = AVCaptureDeviceFormatWithFrameRateClosestTo(largerSet, &largerDistance, frameRate);
        return smallerDistance > largerDistance ? largerBest : smallerBest;
    }
    return bestOfSet(*chosen, frameRate);
}

double mv_maximumFrameRate(const XRCaptureDeviceFormat& format)
{
    double maximum = 0;
    for (const XRFrameRateRange& range : format.videoSupportedFrameRateRanges)
        maximum = std::max(maximum, range.maxFrameRate);
    return maximum;
}

double mv_frameRateClosestTo(const XRCaptureDeviceFormat& format, double rate)
{
    if (format.videoSupportedFrameRateRanges.empty())
        return kLargest;
    double below = 0;
    double above = kLargest;
    for (const XRFrameRateRange& range : format.videoSupportedFrameRateRanges) {
        if (holds(range, rate))
            return rate;
        if (range.maxFrameRate < rate)
            below = std::max(below, range.maxFrameRate);
        else if (range.minFrameRate > rate)
            above = std::min(above, range.minFrameRate);
    }
    if (below == 0)
        return above;
    if (above == kLargest)
        return below;
    return above - rate <= rate - below ? above : below;
}

platform::MediaTime mv_frameDurationClosestTo(const XRCaptureDeviceFormat& format, platform::MediaTime duration)
{
    if (format.videoSupportedFrameRateRanges.empty())
        return platform::MediaTime();
    const double rate = double(duration.timescale()) / double(duration.value());
    double belowRate = 0;
    double aboveRate = kLargest;
    platform::MediaTime belowDuration;
    platform::MediaTime aboveDuration;
    for (const XRFrameRateRange& range : format.videoSupportedFrameRateRanges) {
        if (holds(range, rate))
            return duration;
        if (range.maxFrameRate < rate && range.maxFrameRate > belowRate) {
            belowRate = range.maxFrameRate;
            belowDuration = range.minFrameDuration;
        }
        if (range.minFrameRate > rate && range.minFrameRate < aboveRate) {
            aboveRate = range.minFrameRate;
            aboveDuration = range.maxFrameDuration;
        }
    }
    const bool hasBelow = belowRate > 0;
    const bool hasAbove = aboveRate < kLargest;
    if (hasBelow && (!hasAbove || aboveRate - rate > rate - belowRate))
        return belowDuration;
    return aboveDuration;
}
