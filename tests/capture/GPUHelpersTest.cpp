#include "app/capture/session/GPUHelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A folder laid out as /sys/class/drm: cards with their PCI device's ids and driver link, and connectors.
class DrmFolder
{
public:
    DrmFolder() { EXPECT_TRUE(m_root.isValid()); }
    QString path() const { return m_root.path(); }

    void addCard(const QString& entry, const QString& vendor, const QString& device, const QString& driver)
    {
        const QString deviceFolder = m_root.filePath(entry + QStringLiteral("/device"));
        ASSERT_TRUE(QDir().mkpath(deviceFolder));
        if (!vendor.isEmpty()) {
            write(deviceFolder + QStringLiteral("/vendor"), vendor + QLatin1Char('\n'));
            write(deviceFolder + QStringLiteral("/device"), device + QLatin1Char('\n'));
        }
        ASSERT_TRUE(QDir().mkpath(m_root.filePath(QStringLiteral("drivers/") + driver)));
        ASSERT_TRUE(QFile::link(m_root.filePath(QStringLiteral("drivers/") + driver),
                                deviceFolder + QStringLiteral("/driver")));
    }

private:
    static void write(const QString& path, const QString& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    QTemporaryDir m_root;
};

TEST(GPUHelpers, NamesTheLastCardInNumberOrder)
{
    DrmFolder drm;
    drm.addCard(QStringLiteral("card2"), QStringLiteral("0x8086"), QStringLiteral("0x3e92"), QStringLiteral("i915"));
    drm.addCard(QStringLiteral("card10"), QStringLiteral("0x10de"), QStringLiteral("0x1c82"), QStringLiteral("nouveau"));
    // Connectors of a card are not cards.
    drm.addCard(QStringLiteral("card10-HDMI-A-1"), QStringLiteral("0x1002"), QStringLiteral("0x67df"), QStringLiteral("amdgpu"));
    drm.addCard(QStringLiteral("renderD128"), QStringLiteral("0x1002"), QStringLiteral("0x67df"), QStringLiteral("amdgpu"));

    const QString name = GPUName(drm.path());
    // With the PCI id database installed the model is named; without it, ids and driver.
    EXPECT_TRUE(name.startsWith(QStringLiteral("NVIDIA"))) << name.toStdString();
    EXPECT_TRUE(HasNVidiaGPU(drm.path()));
}

TEST(GPUHelpers, CardWithoutPCIIdsIsNamedByItsDriver)
{
    DrmFolder drm;
    drm.addCard(QStringLiteral("card0"), {}, {}, QStringLiteral("vc4"));
    EXPECT_EQ(GPUName(drm.path()), QStringLiteral("vc4"));
    EXPECT_FALSE(HasNVidiaGPU(drm.path()));
}

TEST(GPUHelpers, NoCardGivesNoName)
{
    DrmFolder drm;
    EXPECT_TRUE(GPUName(drm.path()).isNull());
    EXPECT_TRUE(GPUName(drm.path() + QStringLiteral("/missing")).isNull());
    EXPECT_FALSE(HasNVidiaGPU(drm.path() + QStringLiteral("/missing")));
}

}  // namespace
