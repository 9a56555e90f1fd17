#include "app/compositing/compositor/XRColorMatcher.h"

#include "platform/DispatchQueue.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

std::shared_ptr<const XRColorMatcher> XRColorMatcher::create(const XRColorSpaceRef& input,
                                                             const XRColorSpaceRef& output, double gamma)
{
    std::shared_ptr<XRColorMatcher> matcher(new XRColorMatcher);
    if (input && output && !input->isDeviceRGB() && !output->isDeviceRGB() && !CGColorSpacesEqual(input, output)) {
        cmsHPROFILE from = cmsOpenProfileFromMem(input->iccProfile().constData(),
                                                 cmsUInt32Number(input->iccProfile().size()));
        cmsHPROFILE to = cmsOpenProfileFromMem(output->iccProfile().constData(),
                                               cmsUInt32Number(output->iccProfile().size()));
        if (from && to)
            matcher->m_transform = cmsCreateTransform(from, TYPE_BGRA_8, to, TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                                      cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE);
        if (from)
            cmsCloseProfile(from);
        if (to)
            cmsCloseProfile(to);
    }
    matcher->m_adjustsGamma = gamma != 1.0;
    for (int i = 0; i < 256; ++i)
        matcher->m_gammaTable[i] = std::uint8_t(std::clamp(std::lround(std::pow(i / 255.0, gamma) * 255.0), 0L, 255L));
    return matcher;
}

XRColorMatcher::~XRColorMatcher()
{
    if (m_transform)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_transform));
}

void XRColorMatcher::copyRows(const std::uint8_t* source, std::size_t sourceRowBytes, std::uint8_t* destination,
                              std::size_t destinationRowBytes, int width, int firstRow, int rowCount) const
{
    const std::uint8_t* from = source + std::size_t(firstRow) * sourceRowBytes;
    std::uint8_t* to = destination + std::size_t(firstRow) * destinationRowBytes;
    if (m_transform)
        cmsDoTransformLineStride(static_cast<cmsHTRANSFORM>(m_transform), from, to, cmsUInt32Number(width),
                                 cmsUInt32Number(rowCount), cmsUInt32Number(sourceRowBytes),
                                 cmsUInt32Number(destinationRowBytes), 0, 0);
    else if (from != to)
        for (int row = 0; row < rowCount; ++row)
            std::memcpy(to + std::size_t(row) * destinationRowBytes, from + std::size_t(row) * sourceRowBytes,
                        std::size_t(width) * 4);
    if (!m_adjustsGamma)
        return;
    for (int row = 0; row < rowCount; ++row) {
        std::uint8_t* pixel = to + std::size_t(row) * destinationRowBytes;
        for (int column = 0; column < width; ++column, pixel += 4) {
            pixel[0] = m_gammaTable[pixel[0]];
            pixel[1] = m_gammaTable[pixel[1]];
            pixel[2] = m_gammaTable[pixel[2]];
        }
    }
}

void XRColorMatcher::copy(const std::uint8_t* source, std::size_t sourceRowBytes, std::uint8_t* destination,
                          std::size_t destinationRowBytes, int width, int height) const
{
    // Plain copies are bound by memory bandwidth and gain little from more threads; transforms are not.
    const int stripes = m_transform || m_adjustsGamma ? std::clamp(height / 64, 1, 8) : std::clamp(height / 256, 1, 4);
    if (stripes == 1) {
        copyRows(source, sourceRowBytes, destination, destinationRowBytes, width, 0, height);
        return;
    }
    const int rowsPerStripe = (height + stripes - 1) / stripes;
    platform::DispatchQueue::apply(std::size_t(stripes), [&](std::size_t stripe) {
        const int first = int(stripe) * rowsPerStripe;
        const int count = std::min(rowsPerStripe, height - first);
        if (count > 0)
            copyRows(source, sourceRowBytes, destination, destinationRowBytes, width, first, count);
    });
}
