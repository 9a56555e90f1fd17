#include "app/capture/streams/XRScreenFrameStream.h"

#include "platform/Bundle.h"

#include <cmath>

XRScreenFrameStream::XRScreenFrameStream() = default;
XRScreenFrameStream::~XRScreenFrameStream() = default;

std::int64_t XRMinimumFrameDurationNsForFrameRate(double frameRate)
{
    // Below one frame a second the pacer's grid would divide by zero; such rates are refused, not stretched.
    if (!(frameRate >= 1.0))
        return 0;
    const double units = std::round(3000.0 / frameRate);  // halves away from zero
    return std::int64_t(std::llround(units * 1e9 / 3000.0));
}

platform::Error XRPixelBufferSizesChangedError(QSize expected, QSize actual)
{
    return platform::Error(
        platform::kApplicationErrorDomain, XRScreenFrameStreamErrorPixelBufferSizeChanged,
        {{platform::NSLocalizedDescriptionKey,
          QStringLiteral("The size of the captured screen images changed during the recording.")},
         {platform::NSLocalizedRecoverySuggestionErrorKey,
          QStringLiteral("Check the screen's resolution and the recorded area, then start a new recording.")},
         {QStringLiteral("expected"), QStringLiteral("%1 x %2").arg(expected.width()).arg(expected.height())},
         {QStringLiteral("actual"), QStringLiteral("%1 x %2").arg(actual.width()).arg(actual.height())}});
}
