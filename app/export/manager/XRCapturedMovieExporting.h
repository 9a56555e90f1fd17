#pragma once

// What the export queue adds to a recording: whether it is being exported, and the announcement of a change of
// that to key-value observers of the key "isExporting". Main thread.

class XRCapturedMovie;

namespace exporting {

inline constexpr const char* kIsExportingKey = "isExporting";

// True while the shared export manager holds a queued, running or cancelling export of the recording.
bool isExporting(const XRCapturedMovie& movie);
// Announces a change of "isExporting" (will, then did) to the recording's observers.
void updateExportingStatus(XRCapturedMovie& movie);

}  // namespace exporting
