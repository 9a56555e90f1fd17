#include "app/pixels/XRColorSpaces.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Big-endian readers over the profile, as ICC stores every number.
struct ProfileReader {
    const QByteArray& data;
    std::uint32_t u32(int offset) const
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData()) + offset;
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    }
    std::uint16_t u16(int offset) const { return std::uint16_t(u32(offset) >> 16); }
    QByteArray sig(int offset) const { return data.mid(offset, 4); }
    double s15(int offset) const { return std::int32_t(u32(offset)) / 65536.0; }
};

constexpr double kFixedStep = 1.0 / 65536.0;

TEST(Rec709Gamma196Profile, HeaderMatchesItsDefinition)
{
    const QByteArray& icc = ICCProfileForRec709WithGamma1_96();
    ASSERT_EQ(icc.size(), 660);
    const ProfileReader r{icc};
    EXPECT_EQ(r.u32(0), 660u);
    EXPECT_EQ(r.sig(4), "appl");
    EXPECT_EQ(r.u32(8), 0x02100000u);
    EXPECT_EQ(r.sig(12), "mntr");
    EXPECT_EQ(r.sig(16), "RGB ");
    EXPECT_EQ(r.sig(20), "XYZ ");
    const std::uint16_t date[6] = {2005, 4, 1, 1, 1, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(r.u16(24 + 2 * i), date[i]) << "date field " << i;
    EXPECT_EQ(r.sig(36), "acsp");
    EXPECT_EQ(r.sig(40), "APPL");
    for (int offset : {44, 48, 52, 56, 60, 64})  // flags, manufacturer, model, attributes, intent
        EXPECT_EQ(r.u32(offset), 0u) << offset;
    EXPECT_NEAR(r.s15(68), 0.9642, kFixedStep);
    EXPECT_NEAR(r.s15(72), 1.0, kFixedStep);
    EXPECT_NEAR(r.s15(76), 0.8249, kFixedStep);
    EXPECT_EQ(r.sig(80), "appl");
    EXPECT_EQ(icc.mid(84, 44), QByteArray(44, '\0'));  // profile id and reserved bytes
}

struct TagCase {
    const char* signature;
    std::uint32_t offset;
    std::uint32_t size;
};

TEST(Rec709Gamma196Profile, TagTableHoldsTwelveTagsAtTheirPlaces)
{
    const TagCase tags[] = {{"desc", 276, 95}, {"cprt", 372, 34}, {"wtpt", 408, 20}, {"rXYZ", 428, 20},
                            {"gXYZ", 448, 20}, {"bXYZ", 468, 20}, {"rTRC", 488, 14}, {"gTRC", 488, 14},
                            {"bTRC", 488, 14}, {"vcgt", 504, 48}, {"ndin", 552, 62}, {"chad", 616, 44}};
    const ProfileReader r{ICCProfileForRec709WithGamma1_96()};
    ASSERT_EQ(r.u32(128), 12u);
    for (int i = 0; i < 12; ++i) {
        const int entry = 132 + 12 * i;
        EXPECT_EQ(r.sig(entry), tags[i].signature) << i;
        EXPECT_EQ(r.u32(entry + 4), tags[i].offset) << tags[i].signature;
        EXPECT_EQ(r.u32(entry + 8), tags[i].size) << tags[i].signature;
    }
}

TEST(Rec709Gamma196Profile, TagContentsMatchTheirDefinition)
{
    const QByteArray& icc = ICCProfileForRec709WithGamma1_96();
    const ProfileReader r{icc};

    // desc: ASCII "HDTV" with its zero, no Unicode or ScriptCode text.
    EXPECT_EQ(r.sig(276), "desc");
    EXPECT_EQ(r.u32(284), 5u);
    EXPECT_EQ(icc.mid(288, 5), QByteArray("HDTV", 5));
    EXPECT_EQ(icc.mid(293, 372 - 293), QByteArray(372 - 293, '\0'));

    // cprt: 25 characters and a zero.
    EXPECT_EQ(r.sig(372), "text");
    EXPECT_EQ(std::strlen(icc.constData() + 380), 25u);

    struct Xyz {
        int offset;
        double x, y, z;
    };
    const Xyz xyzTags[] = {{408, 0.950455, 1.0, 1.08905},
                           {428, 0.436035, 0.222488, 0.013916},
                           {448, 0.385117, 0.716904, 0.097061},
                           {468, 0.143051, 0.060608, 0.713913}};
    for (const Xyz& t : xyzTags) {
        EXPECT_EQ(r.sig(t.offset), "XYZ ") << t.offset;
        EXPECT_NEAR(r.s15(t.offset + 8), t.x, kFixedStep) << t.offset;
        EXPECT_NEAR(r.s15(t.offset + 12), t.y, kFixedStep) << t.offset;
        EXPECT_NEAR(r.s15(t.offset + 16), t.z, kFixedStep) << t.offset;
    }

    EXPECT_EQ(r.sig(488), "curv");
    EXPECT_EQ(r.u32(496), 1u);
    EXPECT_EQ(r.u16(500), 0x01F6);
    EXPECT_DOUBLE_EQ(r.u16(500) / 256.0, 1.9609375);

    EXPECT_EQ(r.sig(504), "vcgt");
    EXPECT_EQ(r.u32(512), 1u);  // formula
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_DOUBLE_EQ(r.s15(516 + 12 * channel), 1.0);
        EXPECT_DOUBLE_EQ(r.s15(520 + 12 * channel), 0.0);
        EXPECT_DOUBLE_EQ(r.s15(524 + 12 * channel), 1.0);
    }

    EXPECT_EQ(r.sig(552), "ndin");
    const double primaries[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(r.s15(564 + 4 * i), primaries[i], kFixedStep) << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(r.s15(596 + 4 * i), 1.961, kFixedStep) << i;

    EXPECT_EQ(r.sig(616), "sf32");
    const double chad[9] = {1.047882, 0.022919, -0.050201, 0.029587, 0.990479,
                            -0.017059, -0.009232, 0.015076, 0.751678};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(r.s15(624 + 4 * i), chad[i], kFixedStep) << i;
}

TEST(Rec709Profiles, BytesNeverChange)
{
    // Recordings store these bytes and readers compare them: any change turns colour conversion on for every
    // recording made before it.
    EXPECT_EQ(QCryptographicHash::hash(ICCProfileForRec709WithGamma1_96(), QCryptographicHash::Sha256).toHex().toStdString(),
              "f8dac6f975e177c7012f95ecd27c88543a86b2c010f3994cbcc962927f096ebd");
    EXPECT_EQ(QCryptographicHash::hash(ICCProfileForRec709(), QCryptographicHash::Sha256).toHex().toStdString(),
              "e6703b1cc79102643e431e4227cfbce901676b075c47d3fe7df19c111bc8e6aa");
}

TEST(Rec709Profiles, AreUsableSharedColorSpaces)
{
    ASSERT_NE(CGColorSpaceForRec709WithGamma1_96(), nullptr);
    ASSERT_NE(CGColorSpaceForRec709(), nullptr);
    EXPECT_EQ(CGColorSpaceForRec709().get(), CGColorSpaceForRec709().get());
    EXPECT_EQ(CGColorSpaceForRec709WithGamma1_96()->iccProfile(), ICCProfileForRec709WithGamma1_96());
    EXPECT_FALSE(CGColorSpacesEqual(CGColorSpaceForRec709(), CGColorSpaceForRec709WithGamma1_96()));
}

TEST(ColorSpaces, EqualByProfileBytes)
{
    const XRColorSpaceRef first = XRCreateColorSpaceWithICCProfile(ICCProfileForRec709());
    const XRColorSpaceRef second = XRCreateColorSpaceWithICCProfile(QByteArray(ICCProfileForRec709()));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(CGColorSpacesEqual(first, second));
    EXPECT_FALSE(CGColorSpacesEqual(first, nullptr));

    // A space without a profile equals only itself.
    const XRColorSpaceRef device = platform::ColorSpace::deviceRGB();
    EXPECT_TRUE(CGColorSpacesEqual(device, device));
    EXPECT_FALSE(CGColorSpacesEqual(device, std::make_shared<platform::ColorSpace>(QByteArray())));
    EXPECT_FALSE(CGColorSpacesEqual(device, first));
    EXPECT_TRUE(XRColorSpaceCopyICCProfile(device).isNull());
    EXPECT_EQ(XRColorSpaceCopyICCProfile(first), ICCProfileForRec709());
}

TEST(ColorSpaces, RefuseDataThatIsNoProfile)
{
    EXPECT_EQ(XRCreateColorSpaceWithICCProfile(QByteArray("not a profile")), nullptr);
    EXPECT_EQ(XRCreateColorSpaceWithICCProfile(ICCProfileForRec709WithGamma1_96().left(200)), nullptr);
}

}  // namespace
