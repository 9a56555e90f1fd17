#include "app/media/loopback/XRSystemAudio.h"

#include "MediaTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using namespace mediatest;

void write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

class LoopbackDriver : public testing::Test
{
protected:
    void SetUp() override
    {
        server();
        m_path = XRSystemAudio::installedLoopbackExtensionPath();
        QFile::remove(m_path);
    }
    void TearDown() override
    {
        QFile::remove(m_path);
        platform::Error error;
        // The other tests of this program record through the loopback sink.
        EXPECT_TRUE(XRSystemAudio::loadLoopbackSink(&error)) << error.description().toStdString();
    }
    QString m_path;
};

struct StateCase
{
    const char* name;
    QByteArray content;
    XRSystemAudio::InstallState expected;
};

class LoopbackDriverStates : public LoopbackDriver, public testing::WithParamInterface<StateCase> {};

TEST_P(LoopbackDriverStates, AreReadFromTheConfigurationBlock)
{
    if (!GetParam().content.isNull())
        write(m_path, GetParam().content);
    EXPECT_EQ(XRSystemAudio::isExtensionInstalled(m_path), GetParam().expected);
}

const StateCase kStates[] = {
    {"NoFile", QByteArray(), XRSystemAudio::kNotInstalled},
    {"TheUsersOwnLinesOnly", ".include /etc/pulse/default.pa\nload-module module-x11-bell\n",
     XRSystemAudio::kNotInstalled},
    {"WellFormed",
     "# org.tessaro.Tessaro.loopback begin version=3\nload-module module-null-sink "
     "sink_name=org.tessaro.Tessaro.loopback\n# org.tessaro.Tessaro.loopback end\n",
     XRSystemAudio::kInstalled},
    {"NoVersion",
     "# org.tessaro.Tessaro.loopback begin version=\nload-module module-null-sink "
     "sink_name=org.tessaro.Tessaro.loopback\n# org.tessaro.Tessaro.loopback end\n",
     XRSystemAudio::kDamaged},
    {"NoEnd", "# org.tessaro.Tessaro.loopback begin version=4\nload-module module-null-sink\n",
     XRSystemAudio::kDamaged},
    {"AnotherSink",
     "# org.tessaro.Tessaro.loopback begin version=4\nload-module module-null-sink sink_name=other\n"
     "# org.tessaro.Tessaro.loopback end\n",
     XRSystemAudio::kDamaged},
};

INSTANTIATE_TEST_SUITE_P(States, LoopbackDriverStates, testing::ValuesIn(kStates),
                         [](const testing::TestParamInfo<StateCase>& info) { return info.param.name; });

TEST_F(LoopbackDriver, ALinkIsNeverTrusted)
{
    const QString target = QFileInfo(m_path).absolutePath() + QStringLiteral("/elsewhere.pa");
    write(target,
          "# org.tessaro.Tessaro.loopback begin version=4\nload-module module-null-sink "
          "sink_name=org.tessaro.Tessaro.loopback\n# org.tessaro.Tessaro.loopback end\n");
    ASSERT_TRUE(QFile::link(target, m_path));
    EXPECT_EQ(XRSystemAudio::isExtensionInstalled(m_path), XRSystemAudio::kDamaged);
    EXPECT_TRUE(XRSystemAudio::versionOfExtensionAtPath(m_path).isEmpty());
    platform::Error error;
    EXPECT_FALSE(XRSystemAudio::installLoopback(&error));
    QFile::remove(target);
}

TEST(LoopbackDriverVersions, UpdatesExceptOneWhenTwoIsCarried)
{
    EXPECT_TRUE(XRSystemAudio::versionNeedsUpdate(3, 4));
    EXPECT_FALSE(XRSystemAudio::versionNeedsUpdate(4, 4));
    EXPECT_FALSE(XRSystemAudio::versionNeedsUpdate(5, 4));
    EXPECT_FALSE(XRSystemAudio::versionNeedsUpdate(1, 2));
    EXPECT_TRUE(XRSystemAudio::versionNeedsUpdate(1, 3));
}

TEST_F(LoopbackDriver, InstallWritesTheBlockBesideTheUsersLinesAndUninstallTakesItAway)
{
    write(m_path, ".include /etc/pulse/default.pa\nload-module module-x11-bell\n");
    platform::Error error;
    ASSERT_TRUE(XRSystemAudio::uninstallLoopback(&error)) << error.description().toStdString();
    EXPECT_FALSE(XRSystemAudio::hasAnExtensionAvailable());

    // The block is there but the server has not read it: the sink is loaded rather than a restart asked for.
    write(m_path,
          ".include /etc/pulse/default.pa\nload-module module-x11-bell\n"
          "# org.tessaro.Tessaro.loopback begin version=3\nload-module module-null-sink "
          "sink_name=org.tessaro.Tessaro.loopback\n# org.tessaro.Tessaro.loopback end\n");
    EXPECT_TRUE(XRSystemAudio::loopbackIsInstalledButNeedsRestarting());
    EXPECT_TRUE(XRSystemAudio::loopbackIsInstalledButNeedsUpdating());

    ASSERT_TRUE(XRSystemAudio::installLoopback(&error)) << error.description().toStdString();
    EXPECT_TRUE(XRSystemAudio::hasAnExtensionAvailable());
    EXPECT_EQ(XRSystemAudio::isExtensionInstalled(m_path), XRSystemAudio::kInstalled);
    EXPECT_EQ(XRSystemAudio::versionOfExtensionAtPath(m_path), XRSystemAudio::includedLoopbackVersion());
    EXPECT_FALSE(XRSystemAudio::loopbackIsInstalledButNeedsUpdating());
    EXPECT_FALSE(XRSystemAudio::loopbackIsInstalledButNeedsRestarting());
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    EXPECT_TRUE(text.contains("load-module module-x11-bell"));
    EXPECT_EQ(text.count("# org.tessaro.Tessaro.loopback begin"), 1);

    ASSERT_TRUE(XRSystemAudio::uninstallLoopback(&error)) << error.description().toStdString();
    EXPECT_FALSE(XRSystemAudio::hasAnExtensionAvailable());
    EXPECT_EQ(XRSystemAudio::isExtensionInstalled(m_path), XRSystemAudio::kNotInstalled);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("load-module module-x11-bell"));
}

// A block that lost its end marker shows "Fix Install"; installing over it leaves one whole block and every line of
// the user's, and none of the broken block's lines, which would stop the sound server at its next start.
struct UnclosedCase
{
    const char* name;
    QByteArray content;
};

class LoopbackDriverUnclosedBlock : public LoopbackDriver, public testing::WithParamInterface<UnclosedCase> {};

TEST_P(LoopbackDriverUnclosedBlock, FixInstallLeavesOneBlockAndTheUsersLines)
{
    write(m_path, GetParam().content);
    ASSERT_EQ(XRSystemAudio::isExtensionInstalled(m_path), XRSystemAudio::kDamaged);
    platform::Error error;
    ASSERT_TRUE(XRSystemAudio::installLoopback(&error)) << error.description().toStdString();
    EXPECT_EQ(XRSystemAudio::isExtensionInstalled(m_path), XRSystemAudio::kInstalled);
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    const QByteArray ours = "load-module module-null-sink sink_name=org.tessaro.Tessaro.loopback "
                            "sink_properties=device.description=Tessaro_Loopback";
    QList<QByteArray> expected{".include /etc/pulse/default.pa", "load-module module-x11-bell"};
    if (GetParam().content.contains("module-always-sink"))
        expected += "load-module module-always-sink";
    expected += {"# org.tessaro.Tessaro.loopback begin version=" + XRSystemAudio::includedLoopbackVersion().toUtf8(), ours,
                 "# org.tessaro.Tessaro.loopback end", ""};
    EXPECT_EQ(lines, expected);

    ASSERT_TRUE(XRSystemAudio::uninstallLoopback(&error)) << error.description().toStdString();
    EXPECT_EQ(XRSystemAudio::isExtensionInstalled(m_path), XRSystemAudio::kNotInstalled);
}

const UnclosedCase kUnclosed[] = {
    {"CutInTheSinkLine", ".include /etc/pulse/default.pa\nload-module module-x11-bell\n"
                         "# org.tessaro.Tessaro.loopback begin version=4\nload-module module-null-sink sink_na"},
    {"CutAfterTheBeginLine", ".include /etc/pulse/default.pa\nload-module module-x11-bell\n"
                             "# org.tessaro.Tessaro.loopback begin version=4"},
    {"WholeSinkLineNoEnd", ".include /etc/pulse/default.pa\nload-module module-x11-bell\n"
                           "# org.tessaro.Tessaro.loopback begin version=4\nload-module module-null-sink "
                           "sink_name=org.tessaro.Tessaro.loopback sink_properties=device.description=Tessaro_Loopback\n"},
    {"UsersLineAfter", ".include /etc/pulse/default.pa\nload-module module-x11-bell\n"
                       "# org.tessaro.Tessaro.loopback begin version=3\nload-module module-null-sink\n"
                       "load-module module-always-sink\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LoopbackDriverUnclosedBlock, testing::ValuesIn(kUnclosed),
                         [](const testing::TestParamInfo<UnclosedCase>& info) { return info.param.name; });

TEST_F(LoopbackDriver, AFreshInstallIncludesTheSystemConfiguration)
{
    platform::Error error;
    ASSERT_TRUE(XRSystemAudio::installLoopback(&error)) << error.description().toStdString();
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith(".include /etc/pulse/default.pa\n"));
    file.close();
    ASSERT_TRUE(XRSystemAudio::uninstallLoopback(&error));
    EXPECT_FALSE(QFileInfo::exists(m_path));
}

}  // namespace
