#pragma once

// What the asynchronous screen frame streams (X11 and the ScreenCast portal) share: their errors, worded the
// same whichever back end records.

#include "app/capture/core/XRRecordingClock.h"
#include "app/store/support/XRHostTime.h"
#include "platform/Error.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace xrstream {

// An error of the application's domain with the texts the user sees.
platform::Error streamError(qint64 code, const QString& description, const QString& reason = {},
                            const QString& suggestion = {}, const std::optional<platform::Error>& underlying = {});

inline const QString kCouldNotStart = QStringLiteral("The recording could not start.");

// What the pacer is told when the system stops a running stream: the screen was turned off, the screen went
// away, or another failure, with the recording time of the stream's own clock (which may be null).
platform::Error unexpectedStopError(const platform::Error& systemError, bool screenStillExists,
                                    const XRRecordingClock* clock);

}  // namespace xrstream
