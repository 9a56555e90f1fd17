#include "platform/ColorSpace.h"

namespace platform {

std::shared_ptr<const ColorSpace> ColorSpace::createWithICCProfile(const QByteArray& iccData)
{
    // An ICC header is 128 bytes with the signature 'acsp' at offset 36 and the big-endian size at offset 0.
    if (iccData.size() < 128 || iccData.mid(36, 4) != QByteArrayLiteral("acsp"))
        return nullptr;
    return std::make_shared<const ColorSpace>(iccData);
}

std::shared_ptr<const ColorSpace> ColorSpace::deviceRGB()
{
    static const std::shared_ptr<const ColorSpace> space = std::make_shared<const ColorSpace>(QByteArray());
    return space;
}

}  // namespace platform
