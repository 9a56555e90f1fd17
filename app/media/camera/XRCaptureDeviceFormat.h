#pragma once

// What a camera offers: its capture formats, each a codec (the V4L2 pixel format's four-character code), a size
// and the frame-rate ranges it supports, kept in the order the driver lists them, since every "first" of the
// selection below means that order. And the selection itself: the best format for a wanted size and frame rate,
// the frame rate and frame duration nearest to a wish within one format. Nothing here touches a device.
//
// Plain values and pure functions; any thread.

#include "platform/MediaTime.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct XRFrameRateRange
{
    double minFrameRate = 0;
    double maxFrameRate = 0;
    // The durations of the rates above: the shortest belongs to the highest rate.
    platform::MediaTime minFrameDuration;
    platform::MediaTime maxFrameDuration;

    // A range from two frame durations (seconds = numerator / denominator), as V4L2 lists frame intervals.
    static XRFrameRateRange fromDurations(platform::MediaTime shortest, platform::MediaTime longest);
    bool operator==(const XRFrameRateRange&) const = default;
};

struct XRCaptureDeviceFormat
{
    std::uint32_t codec = 0;  // the media subtype: a V4L2 FourCC such as 'YUYV' or 'MJPG'
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<XRFrameRateRange> videoSupportedFrameRateRanges;

    bool operator==(const XRCaptureDeviceFormat&) const = default;
};

using XRCaptureDeviceFormats = std::vector<XRCaptureDeviceFormat>;

// Options of mv_bestFormatForDimensions: which candidate wins when the wanted size lies between two.
inline constexpr unsigned kXRFormatPreferSmaller = 1;
inline constexpr unsigned kXRFormatPreferLarger = 2;

constexpr std::uint32_t XRFourCC(char a, char b, char c, char d)
{
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 | std::uint32_t(std::uint8_t(c)) << 16
        | std::uint32_t(std::uint8_t(d)) << 24;
}

// The formats the test accepts, in order.
XRCaptureDeviceFormats AVCaptureDeviceFilterFormatsWithBlock(const XRCaptureDeviceFormats& formats,
                                                             const std::function<bool(const XRCaptureDeviceFormat&)>& test);
// The first format with a range that holds `rate`.
std::optional<XRCaptureDeviceFormat> AVCaptureDeviceFormatWithFrameRate(const XRCaptureDeviceFormats& formats, double rate);
// A format holding `rate` (distance 0), else the format whose range came last closer to it from below or above.
// `distance` receives the distance below the rate (the largest finite double when no range lies below).
std::optional<XRCaptureDeviceFormat> AVCaptureDeviceFormatWithFrameRateClosestTo(const XRCaptureDeviceFormats& formats,
                                                                                 double* distance, double rate);

// The device's best format for a size and frame rate; `codec` 0 takes any codec; nothing when no format is left.
std::optional<XRCaptureDeviceFormat> mv_bestFormatForDimensions(const XRCaptureDeviceFormats& deviceFormats,
                                                                std::int32_t width, std::int32_t height,
                                                                double frameRate, std::uint32_t codec,
                                                                unsigned options);
double mv_maximumFrameRate(const XRCaptureDeviceFormat& format);
double mv_frameRateClosestTo(const XRCaptureDeviceFormat& format, double rate);
platform::MediaTime mv_frameDurationClosestTo(const XRCaptureDeviceFormat& format, platform::MediaTime duration);
