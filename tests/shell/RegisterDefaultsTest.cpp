#include "app/capture/session/XRDesktopHiderProxy.h"
#include "app/shell/defaults/RegisterDefaults.h"
#include "app/shell/defaults/XRConsents.h"
#include "app/store/options/MVShortcut.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

struct RegisteredCase {
    const char* key;
    QMetaType::Type type;
    QVariant value;
};

QVariant i32(qint32 value) { return QVariant::fromValue<qint32>(value); }

const RegisteredCase kRegistered[] = {
    {"cameraMode", QMetaType::Int, i32(0)},
    {"cursorCameraWidth", QMetaType::Int, i32(640)},
    {"cursorCameraHeight", QMetaType::Int, i32(480)},
    {"showCameraBounds", QMetaType::Bool, true},
    {"captureRate", QMetaType::Int, i32(30)},
    {"captureScale", QMetaType::Double, 1.0},
    {"recordSystemAudio", QMetaType::Bool, true},
    {"recordMicrophoneInput", QMetaType::Bool, false},
    {"screenSelectionWidth", QMetaType::Int, i32(640)},
    {"screenSelectionHeight", QMetaType::Int, i32(480)},
    {"screenSelectionSizing", QMetaType::Int, i32(0)},
    {"showMainWindowWhenLaunched", QMetaType::Bool, true},
    {"showInAllSpaces", QMetaType::Bool, false},
    {"SUCheckAtStartup", QMetaType::Bool, true},
    {"showStatusItem", QMetaType::Bool, true},
    {"showInDock", QMetaType::Bool, true},
    {"hideDesktop", QMetaType::Bool, false},
    {"hideDesktopWith", QMetaType::Int, i32(1)},
    {"desktopHidingImage", QMetaType::QString, QString(QLatin1String(""))},
    {"showCountdownBeforeRecording", QMetaType::Bool, true},
    {"videoRecordingCompression", QMetaType::Int, i32(0)},
    {"recordingQualityLevel", QMetaType::Int, i32(3)},
    {"showRecordingDurationInMenubar", QMetaType::Bool, false},
    {"showRecordingSizeInMenubar", QMetaType::Bool, false},
    {"openMovieAfterExporting", QMetaType::Bool, true},
    {"moveMouseToCenterOfRecordingAreaWhenFollowing", QMetaType::Bool, false},
    {"warnIfKeyboardEventsWontBeRecorded", QMetaType::Bool, true},
    {"warnIfNoMicRecordedWhenCameraRecorded", QMetaType::Bool, true},
    {"recordFullRetinaResolution", QMetaType::Bool, true},
    {"showFloatingRecordingControls", QMetaType::Bool, true},
    {"debugLogging", QMetaType::Int, i32(0)},
    {"maximumNumberOfCompressors", QMetaType::Int, i32(0)},
    {"stopRecordingIfLowDiskSpaceAvailable", QMetaType::Bool, true},
    {"diskSpaceMinimumAvailableBytes", QMetaType::Int, i32(1000000000)},
    {"warnAboutAppAudioOutputChange", QMetaType::Bool, true},
    {"allowTranslucentAppearance", QMetaType::Bool, true},
    {"recordApplicationsMode", QMetaType::UInt, QVariant::fromValue<quint32>(0)},
};

class RegisteredDefault : public testing::TestWithParam<RegisteredCase> {};

TEST_P(RegisteredDefault, HasItsValueAndType)
{
    const RegisteredCase& c = GetParam();
    for (const auto form : {RegisterDefaultsForm::Application, RegisterDefaultsForm::ExportProcess}) {
        const auto values = registeredDefaultValues(form, QStringLiteral("/movies"));
        const auto it = std::find_if(values.begin(), values.end(), [&](const auto& pair) { return pair.first == QLatin1String(c.key); });
        ASSERT_NE(it, values.end()) << c.key;
        EXPECT_EQ(it->second.typeId(), c.type) << c.key;
        EXPECT_EQ(it->second, c.value) << c.key;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RegisteredDefault, testing::ValuesIn(kRegistered),
                         [](const auto& info) { return std::string(info.param.key); });

TEST(RegisterDefaults, TheApplicationRegistersFortySevenKeysAndTheExportProcessFortyTwoWithoutTheUpdater)
{
    const QStringList application = registeredDefaultKeys(RegisterDefaultsForm::Application);
    const QStringList exporter = registeredDefaultKeys(RegisterDefaultsForm::ExportProcess);
    EXPECT_EQ(application.size(), 47);
    EXPECT_EQ(exporter.size(), 42);
    EXPECT_EQ(application.mid(5), exporter);
    EXPECT_EQ(application.mid(0, 5),
              (QStringList{MVUpdatePrefFeedURLKey, MVUpdatePrefUpdateCheckIntervalKey,
                           MVUpdatePrefAutomaticallyChecksForUpdatesKey, MVUpdatePrefAutomaticallyDownloadsUpdatesKey,
                           MVUpdatePrefSendsSystemProfileKey}));
    EXPECT_EQ(application.last(), QStringLiteral("changeCameraModeShortcut"));
    EXPECT_EQ(QSet<QString>(application.begin(), application.end()).size(), 47) << "a key registered twice";
}

class RegisterDefaultsInStore : public testing::Test {
protected:
    QTemporaryDir m_folder;
    platform::UserDefaultsStore m_store{QStringLiteral("org.tessaro.Tessaro"), m_folder.path()};
};

TEST_F(RegisterDefaultsInStore, RegistersOnlyAndKeepsTheUsersStoredUpdateChoice)
{
    ASSERT_TRUE(m_store.setValue(MVUpdatePrefAutomaticallyChecksForUpdatesKey, false));
    RegisterDefaults(RegisterDefaultsForm::Application, m_store);
    EXPECT_FALSE(m_store.boolForKey(MVUpdatePrefAutomaticallyChecksForUpdatesKey));
    EXPECT_EQ(m_store.persistentDomain(QStringLiteral("org.tessaro.Tessaro")),
              (QVariantMap{{MVUpdatePrefAutomaticallyChecksForUpdatesKey, false}}));
    EXPECT_EQ(m_store.integerForKey(QStringLiteral("diskSpaceMinimumAvailableBytes")), 1000000000);
    EXPECT_EQ(m_store.integerForKey(MVUpdatePrefUpdateCheckIntervalKey), 86400);
}

TEST_F(RegisterDefaultsInStore, ShortcutsReadBackAsTheHotKeysAndUnregisteredOnesAsNone)
{
    RegisterDefaults(RegisterDefaultsForm::Application, m_store);
    struct { const char* key; const char* name; const char* modifiers; } shortcuts[] = {
        {"activationShortcut", "Activation", "Command-Shift"},
        {"pauseResumeShortcut", "PauseResume", "Command-Option-Shift"},
        {"changeCameraModeShortcut", "Toggle Camera Mode", "Command-Control-Shift"},
    };
    for (const auto& s : shortcuts) {
        const auto shortcut = MVShortcut::shortcutFromDictionary(m_store.valueForKey(QLatin1String(s.key)).toMap());
        ASSERT_TRUE(shortcut) << s.key;
        EXPECT_EQ(shortcut->name(), QLatin1String(s.name));
        EXPECT_EQ(shortcut->keyCode(), 19u);
        EXPECT_EQ(shortcut->characters(), QStringLiteral("2"));
        EXPECT_EQ(shortcut->dictionary().value(QStringLiteral("modifiers")).toString(), QLatin1String(s.modifiers));
    }
    EXPECT_FALSE(MVShortcut::shortcutFromDictionary(m_store.valueForKey(QStringLiteral("enterScreenMarkupShortcut")).toMap()));
}

TEST_F(RegisterDefaultsInStore, TheHidingColourIsWhiteAsTheDesktopHiderReadsIt)
{
    RegisterDefaults(RegisterDefaultsForm::Application, m_store);
    EXPECT_EQ(XRDesktopHiderProxy::desktopHidingColor(m_store.valueForKey(QStringLiteral("desktopHidingColor")).toByteArray()),
              QColor(Qt::white));
}

TEST_F(RegisterDefaultsInStore, AMicrophoneNamingTheAggregateDeviceIsForgottenAndOthersKept)
{
    struct { const char* name; bool cleared; } cases[] = {
        {"CADefaultDeviceAggregate-1234-5", true},
        {"USB CADefaultDeviceAggregate mic", true},
        {"Built-in Microphone", false},
        {"cadefaultdeviceaggregate", false},  // the rule is case-sensitive
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(m_store.setValue(QStringLiteral("chosenMicrophoneDeviceName"), QLatin1String(c.name)));
        ASSERT_TRUE(m_store.setValue(QStringLiteral("chosenMicrophoneDevice"), QStringLiteral("uid-7")));
        RegisterDefaults(RegisterDefaultsForm::ExportProcess, m_store);
        EXPECT_EQ(m_store.valueForKey(QStringLiteral("chosenMicrophoneDeviceName")).isNull(), c.cleared) << c.name;
        EXPECT_EQ(m_store.stringForKey(QStringLiteral("chosenMicrophoneDevice")),
                  c.cleared ? QString() : QStringLiteral("uid-7")) << c.name;
    }
}

TEST_F(RegisterDefaultsInStore, ConsentsAreStoredAndTakenBack)
{
    EXPECT_FALSE(consents::linkCommandsAlwaysAllowed(m_store));
    EXPECT_EQ(consents::errorReportConsent(m_store), XRErrorReportConsent::NotAsked);
    ASSERT_TRUE(consents::setLinkCommandsAlwaysAllowed(true, m_store));
    ASSERT_TRUE(consents::setErrorReportConsent(XRErrorReportConsent::Declined, m_store));
    EXPECT_TRUE(consents::linkCommandsAlwaysAllowed(m_store));
    EXPECT_EQ(consents::errorReportConsent(m_store), XRErrorReportConsent::Declined);
    ASSERT_TRUE(m_store.setValue(XRErrorReportConsentKey, 7));
    EXPECT_EQ(consents::errorReportConsent(m_store), XRErrorReportConsent::NotAsked);
    ASSERT_TRUE(consents::setLinkCommandsAlwaysAllowed(false, m_store));
    ASSERT_TRUE(consents::setErrorReportConsent(XRErrorReportConsent::NotAsked, m_store));
    EXPECT_TRUE(m_store.persistentDomain(QStringLiteral("org.tessaro.Tessaro")).isEmpty());
}

}  // namespace
