#pragma once

// Video data rates the export panel suggests, and the hardware tests the recording options use to choose a
// recording codec. Widths and heights in pixels, quality 0 to 1, frame rates in frames per second; rates in
// megabits per second.

#include <QString>

#include <functional>

double XRExportAVFStandardH264VideoDataRateForQuality(int width, int height, double quality, double frameRate);
// The H.264 rate (after its limits) × 0.6.
double XRExportAVFStandardHEVCVideoDataRateForQuality(int width, int height, double quality, double frameRate);
// By pixel count and frame rate only; the quality is not used.
double XRExportYouTubeH264VideoDataRateForQuality(int width, int height, double quality, double frameRate);
double XRExportVimeoH264VideoDataRateForQuality(int width, int height, double quality, double frameRate);

// YES for the processor families "i7", "i9" and "Xeon" of the system profile.
bool XRMacSupportsHWAcceleratedVideoCompression();
bool XRMacSupportsHWAcceleratedHEVC();
bool XRMacSupportsHWAcceleratedProResCompression();

// Where the processor family comes from: the software updater's system profile, which the application installs
// when it starts. Until then no family is known, which answers NO.
void XRSetProcessorFamilyProvider(std::function<QString()> provider);
