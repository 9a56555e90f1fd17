#pragma once

// An image inside a keyed archive (the emblem of a recording's options and of emblem presets), under the
// platform's image class name "NSImage": its size in points and its bitmap representations as PNG data. PNG
// rather than the cursor files' TIFF, because an emblem may be a large picture: Qt's image reader bounds what a
// damaged file can make it allocate without a fixed limit on the sides.

#include "platform/Coding.h"
#include "platform/Image.h"

#include <memory>

class XRCodedImage : public platform::Coding
{
public:
    explicit XRCodedImage(std::shared_ptr<const platform::Image> image) : m_image(std::move(image)) {}

    static QStringList codingClassHierarchy();
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // Null (the decoding fails) when there is no representation or one does not read as PNG.
    static std::shared_ptr<XRCodedImage> decode(platform::KeyedUnarchiver& coder);

    const std::shared_ptr<const platform::Image>& image() const { return m_image; }

private:
    std::shared_ptr<const platform::Image> m_image;
};
