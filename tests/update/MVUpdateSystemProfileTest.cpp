#include "update/MVUpdateSystemProfile.h"

#include <gtest/gtest.h>

#include <QThread>

namespace {

struct FamilyCase {
    const char* brand;
    const char* family;
};

class CPUFamilyFromBrand : public testing::TestWithParam<FamilyCase> {};

TEST_P(CPUFamilyFromBrand, NamesTheFamily)
{
    EXPECT_EQ(MVUpdateSystemProfile::CPUFamilyFromBrandString(QString::fromUtf8(GetParam().brand)),
              QString::fromUtf8(GetParam().family));
}

INSTANTIATE_TEST_SUITE_P(
    Brands, CPUFamilyFromBrand,
    testing::Values(FamilyCase{"Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz", "i7"},
                    FamilyCase{"Intel(R) Core(TM) i9-13900K", "i9"},
                    FamilyCase{"Intel(R) Xeon(R) Gold 6248 CPU @ 2.50GHz", "Xeon"},
                    // Intel writes "Core(TM)2 Duo" without the space, so that brand names no listed family.
                    FamilyCase{"Intel(R) Core(TM)2 Duo CPU", "Unknown"},
                    FamilyCase{"Intel Core 2 Duo T7700", "Core 2 Duo"},
                    FamilyCase{"Intel(R) Pentium(R) CPU G4560", "Unknown"},
                    FamilyCase{"Apple M2 Pro", "M2 Pro"},
                    FamilyCase{"AppleM1", "Unknown"},
                    FamilyCase{"AMD Ryzen 7 5800X 8-Core Processor", "Unknown"},
                    FamilyCase{"", "Unknown"}));

struct UnitCase {
    const char* text;
    std::optional<std::uint64_t> value;
};

class UnitRule : public testing::TestWithParam<UnitCase> {};

TEST_P(UnitRule, ScansIntegerAndUnit)
{
    EXPECT_EQ(MVUpdateSystemProfile::valueByUnitRule(QString::fromUtf8(GetParam().text)), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Texts, UnitRule,
                         testing::Values(UnitCase{"16 GB", 16384}, UnitCase{"2 GHz", 2048}, UnitCase{"2.3 GHz", 2},
                                         UnitCase{"2600 MHz", 2600}, UnitCase{"512 MB\nmore", 512},
                                         UnitCase{"16", std::nullopt}, UnitCase{"GB", std::nullopt},
                                         UnitCase{"", std::nullopt}));

QVariantMap gpu(const QString& model, const QString& vram)
{
    return {{QStringLiteral("sppci_device_type"), QStringLiteral("spdisplays_gpu")},
            {QStringLiteral("sppci_model"), model},
            {QStringLiteral("spdisplays_vram"), vram}};
}

MVUpdateSystemProfile::Sources fixedMachine()
{
    MVUpdateSystemProfile::Sources sources;
    sources.operatingSystemVersionText = [] { return QStringLiteral("Version 13.5 (Build 22G74)"); };
    sources.preferredLanguages = [] { return QStringList{QStringLiteral("de-CH"), QStringLiteral("en")}; };
    sources.cpu64bitCapable = [] { return std::optional<int>(1); };
    sources.screens = [] {
        return std::vector<MVUpdateSystemProfile::ScreenInfo>{{1440, 900, 2.0}, {1920, 1080, 1.0}};
    };
    sources.hardwareReport = [] {
        const QVariantMap hardware{{QStringLiteral("machine_name"), QStringLiteral("Workstation")},
                                   {QStringLiteral("machine_model"), QStringLiteral("WS-1")},
                                   {QStringLiteral("cpu_type"), QStringLiteral("Intel(R) Xeon(R) W-2145")},
                                   {QStringLiteral("number_processors"), 16},
                                   {QStringLiteral("current_processor_speed"), QStringLiteral("3.7 GHz")},
                                   {QStringLiteral("physical_memory"), QStringLiteral("64 GB")}};
        const QVariantMap other{{QStringLiteral("sppci_device_type"), QStringLiteral("spdisplays_display")},
                                {QStringLiteral("sppci_model"), QStringLiteral("Monitor")},
                                {QStringLiteral("spdisplays_vram"), QStringLiteral("8 GB")}};
        return std::optional<QVariantList>(QVariantList{
            QVariantMap{{QStringLiteral("_dataType"), QStringLiteral("SPHardwareDataType")},
                        {QStringLiteral("_items"), QVariantList{hardware}}},
            QVariantMap{{QStringLiteral("_dataType"), QStringLiteral("SPDisplaysDataType")},
                        {QStringLiteral("_items"),
                         QVariantList{gpu(QStringLiteral("First GPU"), QStringLiteral("1536 MB")), other,
                                      gpu(QStringLiteral("Second GPU"), QStringLiteral("4 GB")),
                                      gpu(QStringLiteral("Odd GPU"), QStringLiteral("lots"))}}}});
    };
    return sources;
}

TEST(MVUpdateSystemProfile, GathersEveryMemberFromItsSource)
{
    const MVUpdateSystemProfile profile(fixedMachine());
    EXPECT_EQ(profile.OSVersion(), QStringLiteral("13.5"));
    EXPECT_EQ(profile.OSBuild(), QStringLiteral("22G74"));
    EXPECT_EQ(profile.language(), QStringLiteral("de-CH"));
    EXPECT_TRUE(profile.is64bit());
    EXPECT_EQ(profile.resolutions(), QStringLiteral("{1440, 900} (2.0), {1920, 1080} (1.0)"));
    EXPECT_EQ(profile.numberOfDisplays(), 2u);
    EXPECT_EQ(profile.machineName(), QStringLiteral("Workstation"));
    EXPECT_EQ(profile.machineModel(), QStringLiteral("WS-1"));
    EXPECT_EQ(profile.CPUCount(), 16u);
    EXPECT_EQ(profile.CPUSpeed(), 3u);  // the integer before the unit: "3.7 GHz" scans 3 and ".7 GHz"
    EXPECT_EQ(profile.RAM(), 65536u);
    // Only graphics processors count; the later one names the type; a size without two parts adds nothing.
    EXPECT_EQ(profile.GPUType(), QStringLiteral("Odd GPU"));
    EXPECT_EQ(profile.VRAM(), 5632u);
    EXPECT_EQ(profile.CPUFamily(), QStringLiteral("Xeon"));
    EXPECT_FALSE(profile.isAppleSilicon());
}

TEST(MVUpdateSystemProfile, TextAndJsonFormsListTheMembersInOrder)
{
    MVUpdateSystemProfile::Sources sources = fixedMachine();
    sources.hardwareReport = [] { return std::optional<QVariantList>(); };
    const MVUpdateSystemProfile profile(sources);
    EXPECT_EQ(profile.stringValue(),
              QStringLiteral("OSVersion = 13.5\nOSBuild = 22G74\nmachineName = (null)\nmachineModel = (null)\n"
                             "is64bit = 1\nCPUType = (null)\nCPUCount = 0\nCPUSpeed = 0\nRAM = 0\n"
                             "GPUType = (null)\nVRAM = 0\nnumberOfDisplays = 2\n"
                             "resolutions = {1440, 900} (2.0), {1920, 1080} (1.0)\nlanguage = de-CH\n"));
    const QVariantMap json = profile.JSONDictionary();
    EXPECT_EQ(json.value(QStringLiteral("is64bit")).toString(), QStringLiteral("1"));
    EXPECT_EQ(json.value(QStringLiteral("numberOfDisplays")).toString(), QStringLiteral("2"));
    EXPECT_FALSE(json.contains(QStringLiteral("machineName")));
    EXPECT_FALSE(json.contains(QStringLiteral("GPUType")));
}

TEST(MVUpdateSystemProfile, MissingHardwareReportKeepsTheOtherMembers)
{
    MVUpdateSystemProfile::Sources sources = fixedMachine();
    sources.hardwareReport = [] { return std::optional<QVariantList>(); };
    sources.preferredLanguages = [] { return QStringList(); };
    sources.cpu64bitCapable = [] { return std::optional<int>(); };
    const MVUpdateSystemProfile profile(sources);
    EXPECT_EQ(profile.OSVersion(), QStringLiteral("13.5"));
    EXPECT_EQ(profile.numberOfDisplays(), 2u);
    EXPECT_TRUE(profile.language().isNull());
    EXPECT_FALSE(profile.is64bit());
    EXPECT_TRUE(profile.CPUType().isNull());
    EXPECT_EQ(profile.CPUFamily(), QStringLiteral("Unknown"));
}

TEST(MVUpdateSystemProfile, ReadsThisMachine)
{
    // Off the main thread, as the updater makes it, and without a GUI application: no screens, the rest filled.
    MVUpdateSystemProfile profile;
    QThread* thread = QThread::create([&profile] { profile = MVUpdateSystemProfile::systemProfile(); });
    thread->start();
    thread->wait();
    delete thread;
    EXPECT_FALSE(profile.OSVersion().isEmpty());
    EXPECT_FALSE(profile.OSBuild().isEmpty());
    EXPECT_GT(profile.CPUCount(), 0u);
    EXPECT_GT(profile.RAM(), 0u);
    EXPECT_EQ(profile.numberOfDisplays(), 0u);
    EXPECT_EQ(profile.CPUType(), MVUpdateSystemProfile::CPUBrandString());
    EXPECT_EQ(profile.CPUFamily(), MVUpdateSystemProfile::systemCPUFamily());
}

}  // namespace
