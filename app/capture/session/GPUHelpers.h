#pragma once

#include <QString>

// The machine's graphics processor as the kernel's DRM devices show it, for logs and error reports.

// The name of the last graphics card under `drmClassFolder` (cards in number order): its vendor and model from
// the PCI id database when one is installed, else the vendor's name (or PCI id), the device id and the driver.
// Null when there is no card or the folder cannot be read.
QString GPUName(const QString& drmClassFolder = QStringLiteral("/sys/class/drm"));

// GPUName() contains "nvidia", ignoring case.
bool HasNVidiaGPU(const QString& drmClassFolder = QStringLiteral("/sys/class/drm"));
