#include "app/shell/defaults/RegisterDefaults.h"

#include "app/pixels/XRDesktopHidingColor.h"

#include "app/store/library/XRCapturedMovieManager.h"

#ifndef TESSARO_UPDATE_FEED_URL
#define TESSARO_UPDATE_FEED_URL "https://tessaro.org/updates/feed.xml"
#endif

namespace {

QVariantMap shortcut(const QString& name, const QString& modifiers)
{
    // Key code 19 is the "2" key of the standard layout.
    return {{QStringLiteral("name"), name},
            {QStringLiteral("modifiers"), modifiers},
            {QStringLiteral("keyCode"), QVariant::fromValue<qulonglong>(19)},
            {QStringLiteral("characters"), QStringLiteral("2")}};
}

QVariant i32(qint32 value) { return QVariant::fromValue<qint32>(value); }

}  // namespace

QString updateFeedAddress()
{
    return QStringLiteral(TESSARO_UPDATE_FEED_URL);
}

QList<std::pair<QString, QVariant>> registeredDefaultValues(RegisterDefaultsForm form, const QString& moviesFolder)
{
    QList<std::pair<QString, QVariant>> values;
    if (form == RegisterDefaultsForm::Application) {
        values += {MVUpdatePrefFeedURLKey, updateFeedAddress()};
        values += {MVUpdatePrefUpdateCheckIntervalKey, i32(86400)};
        values += {MVUpdatePrefAutomaticallyChecksForUpdatesKey, true};
        values += {MVUpdatePrefAutomaticallyDownloadsUpdatesKey, true};
        values += {MVUpdatePrefSendsSystemProfileKey, true};
    }
    values += {QStringLiteral("cameraMode"), i32(0)};
    values += {QStringLiteral("cursorCameraWidth"), i32(640)};
    values += {QStringLiteral("cursorCameraHeight"), i32(480)};
    values += {QStringLiteral("showCameraBounds"), true};
    values += {QStringLiteral("captureRate"), i32(30)};
    values += {QStringLiteral("captureScale"), 1.0};
    values += {QStringLiteral("recordSystemAudio"), true};
    values += {QStringLiteral("recordMicrophoneInput"), false};
    values += {QStringLiteral("screenSelectionWidth"), i32(640)};
    values += {QStringLiteral("screenSelectionHeight"), i32(480)};
    values += {QStringLiteral("screenSelectionSizing"), i32(0)};
    values += {QStringLiteral("showMainWindowWhenLaunched"), true};
    values += {QStringLiteral("showInAllSpaces"), false};
    values += {QStringLiteral("SUCheckAtStartup"), true};
    values += {QStringLiteral("showStatusItem"), true};
    values += {QStringLiteral("showInDock"), true};
    values += {QStringLiteral("hideDesktop"), false};
    values += {QStringLiteral("hideDesktopWith"), i32(1)};
    // White, in the form the desktop hider and the record pane read the colour back.
    values += {QStringLiteral("desktopHidingColor"), XRDesktopHidingColor(1.0, 1.0, 1.0).archivedData()};
    values += {QStringLiteral("desktopHidingImage"), QString(QLatin1String(""))};
    values += {QStringLiteral("showCountdownBeforeRecording"), true};
    values += {QStringLiteral("videoRecordingCompression"), i32(0)};
    values += {QStringLiteral("recordingQualityLevel"), i32(3)};
    values += {QStringLiteral("showRecordingDurationInMenubar"), false};
    values += {QStringLiteral("showRecordingSizeInMenubar"), false};
    values += {QStringLiteral("moviesFolderPath"), moviesFolder};
    values += {QStringLiteral("openMovieAfterExporting"), true};
    values += {QStringLiteral("moveMouseToCenterOfRecordingAreaWhenFollowing"), false};
    values += {QStringLiteral("warnIfKeyboardEventsWontBeRecorded"), true};
    values += {QStringLiteral("warnIfNoMicRecordedWhenCameraRecorded"), true};
    values += {QStringLiteral("recordFullRetinaResolution"), true};
    values += {QStringLiteral("showFloatingRecordingControls"), true};
    values += {QStringLiteral("debugLogging"), i32(0)};
    values += {QStringLiteral("maximumNumberOfCompressors"), i32(0)};
    values += {QStringLiteral("stopRecordingIfLowDiskSpaceAvailable"), true};
    values += {QStringLiteral("diskSpaceMinimumAvailableBytes"), i32(1000000000)};
    values += {QStringLiteral("warnAboutAppAudioOutputChange"), true};
    values += {QStringLiteral("allowTranslucentAppearance"), true};
    values += {QStringLiteral("recordApplicationsMode"), QVariant::fromValue<quint32>(0)};
    values += {QStringLiteral("activationShortcut"), shortcut(QStringLiteral("Activation"), QStringLiteral("Command-Shift"))};
    values += {QStringLiteral("pauseResumeShortcut"),
               shortcut(QStringLiteral("PauseResume"), QStringLiteral("Command-Option-Shift"))};
    values += {QStringLiteral("changeCameraModeShortcut"),
               shortcut(QStringLiteral("Toggle Camera Mode"), QStringLiteral("Command-Control-Shift"))};
    return values;
}

QStringList registeredDefaultKeys(RegisterDefaultsForm form)
{
    QStringList keys;
    for (const auto& [key, value] : registeredDefaultValues(form, QString()))
        keys += key;
    return keys;
}

void RegisterDefaults(RegisterDefaultsForm form, platform::UserDefaultsStore& defaults)
{
    // The platform's aggregate device never exists here; a name that still points at it chooses no microphone.
    const QString microphoneName = defaults.stringForKey(QStringLiteral("chosenMicrophoneDeviceName"));
    if (microphoneName.contains(QLatin1String("CADefaultDeviceAggregate"))) {
        defaults.removeValue(QStringLiteral("chosenMicrophoneDeviceName"));
        defaults.setValue(QStringLiteral("chosenMicrophoneDevice"), QString(QLatin1String("")));
    }

    QVariantMap registered;
    for (const auto& [key, value] : registeredDefaultValues(form, XRCapturedMovieManager::defaultMoviesFolder()))
        registered.insert(key, value);
    defaults.registerDefaults(registered);
}
