#include "app/store/options/XRExportDataRates.h"

#include <QStringList>

#include <algorithm>
#include <mutex>

namespace {

constexpr double kReferencePixels = 2073600.0;  // 1920 × 1080
constexpr double kMinimumRate = 1.0;
constexpr double kMaximumRate = 312.0;

std::mutex g_providerMutex;
std::function<QString()> g_processorFamilyProvider;  // guarded by g_providerMutex

// Interpolated over (0, 4), (0.25, 7), (0.5, 10), (0.75, 13), (1, 16): a straight line.
double qualityFactor(double quality)
{
    return 4.0 + 12.0 * std::clamp(quality, 0.0, 1.0);
}

struct SiteRates
{
    qint64 minimumPixels;
    double above30;
    double atMost30;
};

double siteRate(const SiteRates (&table)[5], int width, int height, double frameRate)
{
    // In 64 bits: a 32-bit product of an oversized frame would wrap into a small row.
    const qint64 pixels = qint64(width) * qint64(height);
    for (const SiteRates& row : table) {
        if (pixels >= row.minimumPixels)
            return frameRate > 30 ? row.above30 : row.atMost30;
    }
    return table[4].atMost30;
}

constexpr SiteRates kYouTubeRates[5] = {
    {8294400, 72, 45}, {3110400, 36, 20}, {2073600, 24, 15}, {921600, 18, 10}, {0, 5, 5}};
constexpr SiteRates kVimeoRates[5] = {{8294400, 72, 50}, {3110400, 36, 30}, {2073600, 24, 20}, {921600, 18, 10}, {0, 5, 5}};

}  // namespace

double XRExportAVFStandardH264VideoDataRateForQuality(int width, int height, double quality, double frameRate)
{
    const double rate = double(width) * double(height) / kReferencePixels * qualityFactor(quality) * frameRate / 30.0;
    return std::clamp(rate, kMinimumRate, kMaximumRate);
}

double XRExportAVFStandardHEVCVideoDataRateForQuality(int width, int height, double quality, double frameRate)
{
    return XRExportAVFStandardH264VideoDataRateForQuality(width, height, quality, frameRate) * 0.6;
}

double XRExportYouTubeH264VideoDataRateForQuality(int width, int height, double, double frameRate)
{
    return siteRate(kYouTubeRates, width, height, frameRate);
}

double XRExportVimeoH264VideoDataRateForQuality(int width, int height, double, double frameRate)
{
    return siteRate(kVimeoRates, width, height, frameRate);
}

void XRSetProcessorFamilyProvider(std::function<QString()> provider)
{
    std::lock_guard lock(g_providerMutex);
    g_processorFamilyProvider = std::move(provider);
}

bool XRMacSupportsHWAcceleratedVideoCompression()
{
    std::function<QString()> provider;
    {
        std::lock_guard lock(g_providerMutex);
        provider = g_processorFamilyProvider;
    }
    if (!provider)
        return false;
    static const QStringList kFamilies{QStringLiteral("i7"), QStringLiteral("i9"), QStringLiteral("Xeon")};
    return kFamilies.contains(provider());
}

bool XRMacSupportsHWAcceleratedHEVC()
{
    return false;
}

bool XRMacSupportsHWAcceleratedProResCompression()
{
    return false;
}
