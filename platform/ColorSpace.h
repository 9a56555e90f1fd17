#pragma once

// A colour space is an ICC profile. Two colour spaces are equal when their profile bytes are equal. The colour
// transforms themselves (lcms2) belong to the code that converts pixels.

#include <QByteArray>
#include <QString>

#include <memory>

namespace platform {

class ColorSpace
{
public:
    // Null when the data is not an ICC profile (too short, or the 'acsp' signature missing).
    static std::shared_ptr<const ColorSpace> createWithICCProfile(const QByteArray& iccData);
    // The device RGB space, without a profile.
    static std::shared_ptr<const ColorSpace> deviceRGB();

    const QByteArray& iccProfile() const { return m_icc; }
    bool isDeviceRGB() const { return m_icc.isEmpty(); }
    bool operator==(const ColorSpace& other) const { return m_icc == other.m_icc; }

    explicit ColorSpace(QByteArray icc) : m_icc(std::move(icc)) {}

private:
    QByteArray m_icc;
};

// Equal when both are null, or both are set and describe the same profile.
inline bool colorSpacesEqual(const std::shared_ptr<const ColorSpace>& a, const std::shared_ptr<const ColorSpace>& b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

}  // namespace platform
