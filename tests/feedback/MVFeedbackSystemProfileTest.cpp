#include "feedback/MVFeedbackSystemProfile.h"

#include <QSysInfo>
#include <QThread>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

using Sources = platform::SystemProfileSources;

QVariantMap gpu(const QString& model, const QString& vram)
{
    return {{QStringLiteral("sppci_device_type"), QStringLiteral("spdisplays_gpu")},
            {QStringLiteral("sppci_model"), model},
            {QStringLiteral("spdisplays_vram"), vram}};
}

std::optional<QVariantList> report(const QVariantMap& hardware, const QVariantList& displays)
{
    return QVariantList{QVariantMap{{QStringLiteral("_dataType"), QStringLiteral("SPHardwareDataType")},
                                    {QStringLiteral("_items"), QVariantList{hardware}}},
                        QVariantMap{{QStringLiteral("_dataType"), QStringLiteral("SPDisplaysDataType")},
                                    {QStringLiteral("_items"), displays}}};
}

// A laptop at the origin with a wider screen to its right, two graphics processors and a display entry that is
// no graphics processor.
Sources fixedMachine()
{
    Sources sources;
    sources.operatingSystemVersionText = [] { return QStringLiteral("Version 14.2 (Build 23C64)"); };
    sources.preferredLanguages = [] { return QStringList{QStringLiteral("fr-CA"), QStringLiteral("en")}; };
    sources.cpu64bitCapable = [] { return std::optional<int>(1); };
    sources.screens = [] {
        return std::vector<Sources::ScreenInfo>{{1440, 900, 2.0, 0, 0}, {1920, 1080, 1.0, 1440, -180}};
    };
    sources.hardwareReport = [] {
        const QVariantMap hardware{{QStringLiteral("machine_name"), QStringLiteral("ThinkPad")},
                                   {QStringLiteral("machine_model"), QStringLiteral("21DE")},
                                   {QStringLiteral("cpu_type"), QStringLiteral("Intel(R) Core(TM) i7-1270P")},
                                   {QStringLiteral("number_processors"), 16},
                                   {QStringLiteral("current_processor_speed"), QStringLiteral("2.3 GHz")},
                                   {QStringLiteral("physical_memory"), QStringLiteral("16 GB")}};
        const QVariantMap monitor{{QStringLiteral("sppci_device_type"), QStringLiteral("spdisplays_display")},
                                  {QStringLiteral("sppci_model"), QStringLiteral("Monitor")},
                                  {QStringLiteral("spdisplays_vram"), QStringLiteral("8 GB")}};
        return report(hardware, {gpu(QStringLiteral("Intel Iris Xe"), QStringLiteral("1536 MB")), monitor,
                                 gpu(QStringLiteral("NVIDIA RTX A500"), QStringLiteral("4 GB"))});
    };
    return sources;
}

TEST(MVFeedbackSystemProfile, WritesEveryMemberInItsOrder)
{
    EXPECT_EQ(MVFeedbackSystemProfile(fixedMachine()).stringValue(),
              QStringLiteral("OSVersion = 14.2\nOSBuild = 23C64\nmachineName = ThinkPad\nmachineModel = 21DE\n"
                             "is64bit = 1\nCPUType = Intel(R) Core(TM) i7-1270P\nCPUCount = 16\nCPUSpeed = 2355\n"
                             "RAM = 16384\nGPUType = NVIDIA RTX A500\nVRAM = 5632\n"
                             "screens = {{0, 0}, {1440, 900}} (2.0), {{1440, -180}, {1920, 1080}} (1.0)\n"
                             "language = fr-CA\n"));
}

TEST(MVFeedbackSystemProfile, ChipNamesTheProcessorWithoutABrand)
{
    Sources sources = fixedMachine();
    sources.hardwareReport = [] {
        return report({{QStringLiteral("chip_type"), QStringLiteral("Raspberry Pi 5 Model B Rev 1.0")},
                       {QStringLiteral("number_processors"), 4}},
                      {});
    };
    const MVFeedbackSystemProfile profile(sources);
    EXPECT_EQ(profile.CPUType(), QStringLiteral("Raspberry Pi 5 Model B Rev 1.0"));
    EXPECT_EQ(profile.CPUCount(), 4u);
    EXPECT_EQ(profile.VRAM(), 0u);
    EXPECT_TRUE(profile.GPUType().isNull());
}

TEST(MVFeedbackSystemProfile, WithoutHardwareReportOrScreensKeepsTheRest)
{
    Sources sources = fixedMachine();
    sources.hardwareReport = [] { return std::optional<QVariantList>(); };
    sources.screens = [] { return std::vector<Sources::ScreenInfo>(); };
    sources.preferredLanguages = [] { return QStringList(); };
    sources.operatingSystemVersionText = [] { return QStringLiteral("Version 12"); };
    EXPECT_EQ(MVFeedbackSystemProfile(sources).stringValue(),
              QStringLiteral("OSVersion = 12\nOSBuild = (null)\nmachineName = (null)\nmachineModel = (null)\n"
                             "is64bit = 1\nCPUType = (null)\nCPUCount = 0\nCPUSpeed = 0\nRAM = 0\n"
                             "GPUType = (null)\nVRAM = 0\nscreens = \nlanguage = (null)\n"));
}

struct UnitCase {
    const char* text;
    std::optional<std::uint64_t> value;
};

class FeedbackUnitRule : public testing::TestWithParam<UnitCase> {};

TEST_P(FeedbackUnitRule, KeepsWholeMegaUnits)
{
    EXPECT_EQ(MVFeedbackSystemProfile::valueInMegaUnits(QString::fromUtf8(GetParam().text)), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Texts, FeedbackUnitRule,
                         testing::Values(UnitCase{"3 GHz", 3072}, UnitCase{"16 GB", 16384}, UnitCase{"2.3 GHz", 2355},
                                         UnitCase{"  3.7 gHz", 3788}, UnitCase{"2600.000 MHz", 2600},
                                         UnitCase{"15917 MB\nmore", 15917}, UnitCase{"16", std::nullopt},
                                         UnitCase{".5 GHz", std::nullopt}, UnitCase{"GB", std::nullopt},
                                         UnitCase{"", std::nullopt}));

TEST(MVFeedbackSystemProfile, ReadsThisMachineOffTheMainThreadWithoutItsHostName)
{
    std::optional<MVFeedbackSystemProfile> profile;
    QThread* thread = QThread::create([&profile] { profile.emplace(); });
    thread->start();
    thread->wait();
    delete thread;
    ASSERT_TRUE(profile);
    EXPECT_FALSE(profile->OSVersion().isEmpty());
    EXPECT_GT(profile->CPUCount(), 0u);
    EXPECT_GT(profile->RAM(), 0u);
    EXPECT_FALSE(profile->CPUType().isEmpty());
    const QString host = QSysInfo::machineHostName();
    if (host.size() >= 4) {
        EXPECT_FALSE(profile->stringValue().contains(host)) << profile->stringValue().toStdString();
    }
}

}  // namespace
