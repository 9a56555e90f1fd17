#pragma once

#include "app/pixels/XRColorSpaces.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Copies 32-bit B G R A pixels from one colour space into another (lcms2, perceptual intent, alpha kept) and
// raises the result to a gamma power by a lookup table, in horizontal stripes spread over the processor's cores.
// One matcher per compositor; equal profiles skip the colour transform. Thread-safe: the transform keeps no
// per-call state.
class XRColorMatcher
{
public:
    // Null when a transform between the two spaces cannot be made (the compositor then copies unchanged).
    static std::shared_ptr<const XRColorMatcher> create(const XRColorSpaceRef& input, const XRColorSpaceRef& output,
                                                        double gamma);
    ~XRColorMatcher();
    XRColorMatcher(const XRColorMatcher&) = delete;
    XRColorMatcher& operator=(const XRColorMatcher&) = delete;

    bool transformsColor() const { return m_transform != nullptr; }
    bool adjustsGamma() const { return m_adjustsGamma; }

    // width × height pixels from `source` into `destination` (each with its own row stride).
    void copy(const std::uint8_t* source, std::size_t sourceRowBytes, std::uint8_t* destination,
              std::size_t destinationRowBytes, int width, int height) const;

private:
    XRColorMatcher() = default;
    void copyRows(const std::uint8_t* source, std::size_t sourceRowBytes, std::uint8_t* destination,
                  std::size_t destinationRowBytes, int width, int firstRow, int rowCount) const;

    void* m_transform = nullptr;  // cmsHTRANSFORM
    bool m_adjustsGamma = false;
    std::uint8_t m_gammaTable[256] = {};
};
