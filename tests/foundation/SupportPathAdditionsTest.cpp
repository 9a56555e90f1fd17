#include "foundation/SupportPathAdditions.h"
#include "platform/Bundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace appkit;

namespace {

// A private XDG data folder, no delegate and no folder-name key; put back afterwards.
class SupportFolder : public testing::Test
{
protected:
    void SetUp() override
    {
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path()));
        setApplicationSupportFolderNameDelegate({});
        platform::setMainBundleInfoValue(QStringLiteral("MVApplicationSupportFolderName"), QVariant());
    }
    void TearDown() override
    {
        qputenv("XDG_DATA_HOME", m_savedDataHome);
        setApplicationSupportFolderNameDelegate({});
        platform::setMainBundleInfoValue(QStringLiteral("MVApplicationSupportFolderName"), QVariant());
    }
    QString under(const QString& relative) const { return QDir(m_dir.path()).filePath(relative); }
    bool exists(const QString& relative) const { return QFileInfo::exists(under(relative)); }

    QTemporaryDir m_dir;
    QByteArray m_savedDataHome;
};

TEST_F(SupportFolder, ApplicationFolderIsNamedByTheBundleIdentifier)
{
    EXPECT_EQ(applicationSupportFolderName(), platform::kApplicationBundleIdentifier);
    EXPECT_EQ(pathInApplicationSupportDirectory(QStringLiteral("Movies"), NSUserDomainMask, false),
              under(QStringLiteral("tessaro/org.tessaro.Tessaro/Movies")));
    EXPECT_EQ(applicationSupportDirectory(NSAllDomainsMask), under(QStringLiteral("tessaro/org.tessaro.Tessaro")));
    EXPECT_TRUE(applicationSupportDirectory(NSNetworkDomainMask).isNull());
    EXPECT_TRUE(pathInApplicationSupportDirectory(QStringLiteral("Movies"), NSNetworkDomainMask, true).isNull());
    EXPECT_FALSE(exists(QStringLiteral("tessaro")));  // nothing touches the disk
}

TEST_F(SupportFolder, DelegateAnswerWinsInBothForms)
{
    platform::setMainBundleInfoValue(QStringLiteral("MVApplicationSupportFolderName"), QStringLiteral("Keyed"));
    EXPECT_EQ(applicationSupportFolderName(), platform::kApplicationBundleIdentifier);
    EXPECT_EQ(mv_applicationSupportFolderName(), QStringLiteral("Keyed"));
    EXPECT_EQ(mv_applicationSupportDirectory(NSUserDomainMask), under(QStringLiteral("tessaro/Keyed")));

    setApplicationSupportFolderNameDelegate([] { return QStringLiteral("Delegated"); });
    EXPECT_EQ(applicationSupportFolderName(), QStringLiteral("Delegated"));
    EXPECT_EQ(mv_applicationSupportFolderName(), QStringLiteral("Delegated"));

    setApplicationSupportFolderNameDelegate([] { return QString(); });  // answers nil
    EXPECT_TRUE(applicationSupportFolderName().isNull());
    EXPECT_TRUE(directoryInApplicationSupportDirectory(QStringLiteral("Presets"), NSUserDomainMask, true).isNull());
    EXPECT_FALSE(exists(QStringLiteral("tessaro")));
}

TEST_F(SupportFolder, CreateFlagsMakeOnlyWhatTheyName)
{
    pathInApplicationSupportDirectory(QStringLiteral("Movies"), NSUserDomainMask, true);
    EXPECT_TRUE(exists(QStringLiteral("tessaro/org.tessaro.Tessaro")));
    EXPECT_FALSE(exists(QStringLiteral("tessaro/org.tessaro.Tessaro/Movies")));

    directoryInApplicationSupportDirectory(QStringLiteral("Presets/Mine"), NSUserDomainMask, true);
    EXPECT_TRUE(QFileInfo(under(QStringLiteral("tessaro/org.tessaro.Tessaro/Presets/Mine"))).isDir());

    platform::setMainBundleInfoValue(QStringLiteral("MVApplicationSupportFolderName"), QStringLiteral("Keyed"));
    mv_pathInApplicationSupportDirectory(QStringLiteral("a"), NSUserDomainMask, true, false);
    EXPECT_FALSE(exists(QStringLiteral("tessaro/Keyed")));  // without the create flag nothing happens
    mv_pathInApplicationSupportDirectory(QStringLiteral("a"), NSUserDomainMask, false, true);
    EXPECT_TRUE(exists(QStringLiteral("tessaro/Keyed")));
    EXPECT_FALSE(exists(QStringLiteral("tessaro/Keyed/a")));
    mv_pathInApplicationSupportDirectory(QStringLiteral("a"), NSUserDomainMask, true, true);
    EXPECT_TRUE(QFileInfo(under(QStringLiteral("tessaro/Keyed/a"))).isDir());
}

TEST_F(SupportFolder, AFileInTheWayCountsAsExisting)
{
    ASSERT_TRUE(QDir().mkpath(under(QStringLiteral("tessaro"))));
    QFile blocker(under(QStringLiteral("tessaro/org.tessaro.Tessaro")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(directoryInApplicationSupportDirectory(QStringLiteral("Movies"), NSUserDomainMask, false),
              under(QStringLiteral("tessaro/org.tessaro.Tessaro/Movies")));
    EXPECT_EQ(pathInApplicationSupportDirectory(QStringLiteral("Movies"), NSUserDomainMask, true),
              under(QStringLiteral("tessaro/org.tessaro.Tessaro/Movies")));
    EXPECT_TRUE(QFileInfo(blocker.fileName()).isFile());
}

}  // namespace
