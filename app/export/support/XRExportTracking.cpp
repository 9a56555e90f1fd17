#include "app/export/support/XRExportTracking.h"

void XRExportTrackingStart(const QString&) {}
void XRExportTrackingStop() {}
void XRExportTrack(int, int, std::int64_t) {}
