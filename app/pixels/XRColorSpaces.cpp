#include "app/pixels/XRColorSpaces.h"

#include "app/pixels/XRICCProfileData.h"
#include "foundation/DataAdditions.h"
#include "platform/Assert.h"
#include "platform/Log.h"

#include <lcms2.h>

namespace {

void logMissingProfile(const XRColorSpaceRef& colorSpace)
{
    MVLog(kMVLogLevelError, "XRColorSpaceCopyICCProfile failed to copy colorspace data from the colorspace: %s",
          colorSpace ? "<device RGB>" : "(null)");
}

}  // namespace

bool CGColorSpacesEqual(const XRColorSpaceRef& a, const XRColorSpaceRef& b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    const QByteArray first = XRColorSpaceCopyICCProfile(a);
    if (first.isNull())
        return false;
    const QByteArray second = XRColorSpaceCopyICCProfile(b);
    if (second.isNull())
        return false;
    return first == second;
}

QByteArray XRColorSpaceCopyICCProfile(const XRColorSpaceRef& colorSpace)
{
    MV_ASSERT(colorSpace != nullptr);
    if (colorSpace->iccProfile().isEmpty()) {
        logMissingProfile(colorSpace);
        return {};
    }
    return colorSpace->iccProfile();
}

XRColorSpaceRef XRCreateColorSpaceWithICCProfile(const QByteArray& data)
{
    MV_ASSERT(!data.isNull());
    XRColorSpaceRef colorSpace;
    if (cmsHPROFILE profile = cmsOpenProfileFromMemTHR(nullptr, data.constData(), cmsUInt32Number(data.size()))) {
        cmsCloseProfile(profile);
        colorSpace = platform::ColorSpace::createWithICCProfile(data);
    }
    if (!colorSpace)
        MVLog(kMVLogLevelError, "XRCreateColorSpaceWithICCProfile failed to create a colorspace from the data: %s",
              qUtf8Printable(foundation::hexString(data)));
    return colorSpace;
}

const QByteArray& ICCProfileForRec709()
{
    static const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(kXRRec709Profile),
                                                           qsizetype(sizeof kXRRec709Profile));
    return data;
}

const XRColorSpaceRef& CGColorSpaceForRec709()
{
    static const XRColorSpaceRef colorSpace = XRCreateColorSpaceWithICCProfile(ICCProfileForRec709());
    return colorSpace;
}

const QByteArray& ICCProfileForRec709WithGamma1_96()
{
    static const QByteArray data = QByteArray::fromRawData(
        reinterpret_cast<const char*>(kXRRec709Gamma196Profile), qsizetype(sizeof kXRRec709Gamma196Profile));
    return data;
}

const XRColorSpaceRef& CGColorSpaceForRec709WithGamma1_96()
{
    static const XRColorSpaceRef colorSpace = XRCreateColorSpaceWithICCProfile(ICCProfileForRec709WithGamma1_96());
    return colorSpace;
}
