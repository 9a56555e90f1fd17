#include "app/store/XRCodedImage.h"
#include "app/store/XRTIFFImageCoding.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

namespace {
const QString kSizeKey = QStringLiteral("NSSize");
const QString kTIFFRepresentationKey = QStringLiteral("NSTIFFRepresentation");
}  // namespace

QStringList XRCodedImage::codingClassHierarchy()
{
    return {QStringLiteral("NSImage"), platform::kNSObjectClass};
}

void XRCodedImage::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    if (!m_image)
        return;
    coder.encodeSize(m_image->size(), kSizeKey);
    coder.encodeData(XRTIFFImageCoding::tiffRepresentation(*m_image), kTIFFRepresentationKey);
}

std::shared_ptr<XRCodedImage> XRCodedImage::decode(platform::KeyedUnarchiver& coder)
{
    std::optional<platform::Image> image = XRTIFFImageCoding::imageFromTIFFData(coder.decodeData(kTIFFRepresentationKey));
    if (!image)
        return nullptr;
    if (coder.containsValueForKey(kSizeKey))
        image->setSize(coder.decodeSize(kSizeKey));
    return std::make_shared<XRCodedImage>(std::make_shared<const platform::Image>(std::move(*image)));
}
