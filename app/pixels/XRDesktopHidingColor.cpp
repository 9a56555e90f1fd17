#include "app/pixels/XRDesktopHidingColor.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <QRegularExpression>

#include <cmath>

namespace {

const QString kColorSpaceKey = QStringLiteral("NSColorSpace");
const QString kRedKey = QStringLiteral("NSRed");
const QString kGreenKey = QStringLiteral("NSGreen");
const QString kBlueKey = QStringLiteral("NSBlue");
const QString kAlphaKey = QStringLiteral("NSAlpha");
constexpr qint32 kSRGBColorSpace = 1;

bool isComponent(double value) { return std::isfinite(value) && value >= 0.0 && value <= 1.0; }

}  // namespace

XRDesktopHidingColor XRDesktopHidingColor::fromColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return XRDesktopHidingColor(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

QByteArray XRDesktopHidingColor::archivedData() const
{
    return platform::KeyedArchiver::archivedData(std::make_shared<XRDesktopHidingColor>(*this), nullptr);
}

void XRDesktopHidingColor::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeInt32(kSRGBColorSpace, kColorSpaceKey);
    coder.encodeDouble(red, kRedKey);
    coder.encodeDouble(green, kGreenKey);
    coder.encodeDouble(blue, kBlueKey);
    coder.encodeDouble(alpha, kAlphaKey);
}

std::shared_ptr<XRDesktopHidingColor> XRDesktopHidingColor::decode(platform::KeyedUnarchiver& coder)
{
    if (coder.decodeInt32(kColorSpaceKey) != kSRGBColorSpace || !coder.containsValueForKey(kRedKey)
        || !coder.containsValueForKey(kGreenKey) || !coder.containsValueForKey(kBlueKey))
        return nullptr;
    auto color = std::make_shared<XRDesktopHidingColor>(coder.decodeDouble(kRedKey), coder.decodeDouble(kGreenKey),
                                                        coder.decodeDouble(kBlueKey),
                                                        coder.containsValueForKey(kAlphaKey) ? coder.decodeDouble(kAlphaKey) : 1.0);
    if (!isComponent(color->red) || !isComponent(color->green) || !isComponent(color->blue) || !isComponent(color->alpha))
        return nullptr;
    return color;
}

std::optional<XRDesktopHidingColor> XRDesktopHidingColor::fromData(const QByteArray& data)
{
    if (data.isEmpty())
        return std::nullopt;
    if (data.startsWith("bplist")) {
        const auto decoded = platform::KeyedUnarchiver::unarchivedObjectOfClass<XRDesktopHidingColor>(data, nullptr);
        if (!decoded)
            return std::nullopt;
        return *decoded;
    }
    const QString text = QString::fromUtf8(data).trimmed();
    static const QRegularExpression hex(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!hex.match(text).hasMatch())
        return std::nullopt;
    const uint value = text.mid(1).toUInt(nullptr, 16);
    return XRDesktopHidingColor(((value >> 16) & 0xff) / 255.0, ((value >> 8) & 0xff) / 255.0, (value & 0xff) / 255.0);
}
