#pragma once

// The export panel's pages for a recording, in the panel's order: Web and Devices, YouTube, Vimeo, ProRes, WebM,
// GIF, Audio Only, Camera Only and, for recordings whose video can be copied as it is, Passthrough. Pages not
// built on this system are left out.

#include "app/movies-ui/export/XRExporterViewController.h"

#include <memory>
#include <vector>

namespace XRExportPages {

std::vector<std::unique_ptr<XRExporterViewController>> createPages(const std::shared_ptr<XRCapturedMovie>& movie);
// The page of that identifier ("WebAndDevices", "GIF", ...), or null when there is none for this recording.
std::unique_ptr<XRExporterViewController> createPage(const QString& identifier,
                                                     const std::shared_ptr<XRCapturedMovie>& movie);

}  // namespace XRExportPages
