#include "app/store/options/XRCodedImage.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <QBuffer>

namespace {
const QString kSizeKey = QStringLiteral("NSSize");
const QString kRepresentationsKey = QStringLiteral("NSPNGRepresentations");

QByteArray pngData(const QImage& representation)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!representation.save(&buffer, "PNG"))
        return QByteArray();
    return data;
}
}  // namespace

QStringList XRCodedImage::codingClassHierarchy()
{
    return {QStringLiteral("NSImage"), platform::kNSObjectClass};
}

void XRCodedImage::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    if (!m_image)
        return;
    QVariantList representations;
    for (const QImage& representation : m_image->representations()) {
        const QByteArray data = pngData(representation);
        if (!data.isEmpty())
            representations.append(data);
    }
    coder.encodeSize(m_image->size(), kSizeKey);
    coder.encodeObject(representations, kRepresentationsKey);
}

std::shared_ptr<XRCodedImage> XRCodedImage::decode(platform::KeyedUnarchiver& coder)
{
    const QVariantList representations =
        coder.decodeObjectOfClasses({platform::kNSArrayClass, platform::kNSDataClass}, kRepresentationsKey).toList();
    if (representations.isEmpty())
        return nullptr;
    platform::Image image(coder.decodeSize(kSizeKey));
    for (const QVariant& data : representations) {
        const QImage representation = QImage::fromData(data.toByteArray(), "PNG");
        if (representation.isNull())
            return nullptr;
        image.addRepresentation(representation);
    }
    return std::make_shared<XRCodedImage>(std::make_shared<const platform::Image>(std::move(image)));
}
