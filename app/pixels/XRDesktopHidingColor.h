#pragma once

// The colour that covers the desktop during a recording (`desktopHidingColor`): its sRGB components as doubles in
// a keyed archive of "NSColor" (colour space 1, "NSRed", "NSGreen", "NSBlue", "NSAlpha"). Doubles, because the
// record pane picks its menu item from the stored components times 100, cut toward zero: a store of 8 or 16 bits
// per component turns 0.66 into 0.6599 and the grey into another item. Older settings hold the text "#rrggbb",
// which is still read.

#include "platform/Coding.h"

#include <QByteArray>
#include <QColor>

#include <optional>

class XRDesktopHidingColor : public platform::Coding
{
public:
    XRDesktopHidingColor() = default;
    XRDesktopHidingColor(double red, double green, double blue, double alpha = 1.0)
        : red(red), green(green), blue(blue), alpha(alpha)
    {
    }
    static XRDesktopHidingColor fromColor(const QColor& color);

    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;

    QColor color() const { return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha)); }
    bool operator==(const XRDesktopHidingColor& other) const
    {
        return red == other.red && green == other.green && blue == other.blue && alpha == other.alpha;
    }

    // The archive; empty only when the archiver fails.
    QByteArray archivedData() const;
    // From an archive or "#rrggbb"; nothing for absent or unreadable data (components outside 0...1 included).
    static std::optional<XRDesktopHidingColor> fromData(const QByteArray& data);

    static QStringList codingClassHierarchy() { return {QStringLiteral("NSColor"), QStringLiteral("NSObject")}; }
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static std::shared_ptr<XRDesktopHidingColor> decode(platform::KeyedUnarchiver& coder);
};
