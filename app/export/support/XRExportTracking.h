#pragma once

#include <QString>

#include <cstdint>

// The tracing hooks along the export and compositing paths; they do nothing.
void XRExportTrackingStart(const QString& name);
void XRExportTrackingStop();
void XRExportTrack(int stage, int kind, std::int64_t frameNumber);
