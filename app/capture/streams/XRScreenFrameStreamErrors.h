#pragma once

// What the asynchronous screen frame streams (X11 and the ScreenCast portal) share: their errors, worded the
// same whichever back end records, and the throttle of their repeated log lines.

#include "app/capture/session/XRRecordingClock.h"
#include "app/store/support/XRHostTime.h"
#include "platform/Error.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace xrstream {

inline std::int64_t nowMs()
{
    return std::int64_t(XRConvertHostTimeToSeconds(XRCurrentHostTime()) * 1000);
}

// True, and the time noted, when more than `intervalMs` passed since the last time.
inline bool allowOnceEvery(std::int64_t& lastMs, std::int64_t intervalMs)
{
    const std::int64_t now = nowMs();
    if (now - lastMs <= intervalMs)
        return false;
    lastMs = now;
    return true;
}

// An error of the application's domain with the texts the user sees.
platform::Error streamError(qint64 code, const QString& description, const QString& reason = {},
                            const QString& suggestion = {}, const std::optional<platform::Error>& underlying = {});

inline const QString kCouldNotStart = QStringLiteral("The recording could not start.");

// What the pacer is told when the system stops a running stream: the screen was turned off, the screen went
// away, or another failure, with the recording time of the stream's own clock (which may be null).
platform::Error unexpectedStopError(const platform::Error& systemError, bool screenStillExists,
                                    const XRRecordingClock* clock);

}  // namespace xrstream
