#include "app/shell/preferences/XRPrefsAudioViewController.h"

#include "PanesTestSupport.h"
#include "tests/common/PulseServer.h"

#include "app/media/loopback/XRSystemAudio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// A sound server of the test's own, whose sinks pactl lists, and a configuration folder of its own.
class AudioPreferences : public shelltest::WithApplication, public testing::Test
{
protected:
    AudioPreferences()
        : server({QStringLiteral("module-null-sink sink_name=speakers")}),
          client(server.serverAddress(), server.cookie())
    {
        ::setenv("XDG_CONFIG_HOME", config.path().toUtf8().constData(), 1);
        pane.loadViewIfNeeded();
    }
    ~AudioPreferences() override { ::unsetenv("XDG_CONFIG_HOME"); }

    bool sinkListed() const
    {
        return server.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")})
            .contains(XRSystemAudio::loopbackAudioDeviceUID().toUtf8());
    }
    void writeConfiguration(const QByteArray& text)
    {
        const QString path = XRSystemAudio::installedLoopbackExtensionPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    PulseServer server;
    PulseClientEnvironment client;
    QTemporaryDir config;
    XRPrefsAudioViewController pane;
};

TEST_F(AudioPreferences, InstallAndUninstallBringTheSinkAndTakeItAway)
{
    pane.willBeDisplayed();
    EXPECT_TRUE(shelltest::waitUntil([&] { return !pane.isReadingState(); }));
    EXPECT_EQ(pane.installUninstallButton()->text(), QStringLiteral("Install"));
    EXPECT_EQ(pane.versionField()->text(), QStringLiteral("Not Installed"));
    EXPECT_FALSE(sinkListed());

    pane.installUninstallButton()->click();
    EXPECT_TRUE(pane.errorField()->text().isEmpty()) << pane.errorField()->text().toStdString();
    EXPECT_TRUE(sinkListed());
    EXPECT_EQ(pane.installUninstallButton()->text(), QStringLiteral("Uninstall"));
    EXPECT_EQ(pane.versionField()->text(), QStringLiteral("Version %1 Installed").arg(XRSystemAudio::includedLoopbackVersion()));
    EXPECT_TRUE(pane.restartLabel()->isHidden());
    EXPECT_TRUE(pane.updateButton()->isHidden());

    pane.installUninstallButton()->click();
    EXPECT_FALSE(sinkListed());
    EXPECT_EQ(pane.installUninstallButton()->text(), QStringLiteral("Install"));
    pane.willBeHidden();
}

TEST_F(AudioPreferences, TheOnceASecondPollSeesChangesMadeElsewhere)
{
    pane.willBeDisplayed();
    platform::Error error;
    ASSERT_TRUE(XRSystemAudio::installLoopback(&error)) << error.description().toStdString();
    EXPECT_TRUE(shelltest::waitUntil([&] { return pane.installUninstallButton()->text() == QLatin1String("Uninstall"); }, 3000));
    // The block is there but the server never loaded it: the restart note shows.
    server.pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")});
    ASSERT_FALSE(sinkListed());
    EXPECT_TRUE(shelltest::waitUntil([&] { return !pane.restartLabel()->isHidden(); }, 3000));
    pane.willBeHidden();
    EXPECT_FALSE(pane.isUsingWatchTimer());
}

TEST_F(AudioPreferences, ADamagedBlockOffersFixInstallWhichRemovesIt)
{
    writeConfiguration(".include /etc/pulse/default.pa\n# org.tessaro.Tessaro.loopback begin version=4\n"
                       "load-module module-null-sink sink_name=other\n# org.tessaro.Tessaro.loopback end\n");
    pane.willBeDisplayed();
    EXPECT_TRUE(shelltest::waitUntil([&] { return pane.installUninstallButton()->text() == QLatin1String("Fix Install"); }));
    pane.installUninstallButton()->click();
    EXPECT_EQ(XRSystemAudio::isExtensionInstalled(XRSystemAudio::installedLoopbackExtensionPath()), XRSystemAudio::kNotInstalled);
    EXPECT_EQ(pane.installUninstallButton()->text(), QStringLiteral("Install"));
    pane.willBeHidden();
}

}  // namespace
