#pragma once

// `Options` of a recording package: what the user set for the recording after recording it (trim points, crop,
// metadata and the option records for video, audio, time, emblem, camera, mouse and keyboard). Edited on the main
// thread by the movies window and saved, whole, after every change.

#include "app/store/options/XRCameraOptions.h"
#include "app/store/model/XRCapturedMovieCrop.h"
#include "app/store/library/XRCapturedMoviePaths.h"
#include "app/store/options/XREmblemOptions.h"
#include "app/store/options/XRKeyboardOptions.h"
#include "app/store/options/XRMouseOptions.h"
#include "app/store/options/XRMovieAudioOptions.h"
#include "app/store/options/XRMovieTimeOptions.h"
#include "app/store/options/XRMovieVideoOptions.h"
#include "foundation/MVObservable.h"
#include "platform/Error.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

// Keys of the file.
inline const QString XRMovieMetadataDisplayNameKey = QStringLiteral("displayName");
inline const QString XRMovieMetadataCopyrightKey = QStringLiteral("copyright");
// Of the same family, but not a key of `Options` (which uses "movieDescription").
inline const QString XRMovieMetadataDescriptionKey = QStringLiteral("description");
inline const QString XRCapturedMovieTrimStartTimeKey = QStringLiteral("trimStartTime");
inline const QString XRCapturedMovieTrimEndTimeKey = QStringLiteral("trimEndTime");
inline const QString XRCapturedMovieVideoOptionsKey = QStringLiteral("videoOptions");
inline const QString XRCapturedMovieAudioOptionsKey = QStringLiteral("audioOptions");
inline const QString XRCapturedMovieTimeOptionsKey = QStringLiteral("timeOptions");
inline const QString XRCapturedMovieEmblemOptionsKey = QStringLiteral("emblemOptions");
inline const QString XRCapturedMovieCameraOptionsKey = QStringLiteral("cameraOptions");
inline const QString XRCapturedMovieMouseOptionsKey = QStringLiteral("mouseOptions");
inline const QString XRCapturedMovieKeyboardOptionsKey = QStringLiteral("keyboardOptions");
inline const QString XRCapturedMovieCropKey = QStringLiteral("crop");
// Keys of files written by earlier versions: read, never written.
inline const QString XRCapturedMovieMetadataKey = QStringLiteral("metadata");
inline const QString XRCapturedMovieUserGammaValueKey = QStringLiteral("userGammaValue");
inline const QString XRCapturedMovieSystemAudioVolumeKey = QStringLiteral("systemAudioVolume");
inline const QString XRCapturedMovieMicrophoneAudioVolumeKey = QStringLiteral("microphoneAudioVolume");
inline const QString XRCapturedMovieSystemAudioDelayKey = QStringLiteral("systemAudioDelay");
inline const QString XRCapturedMovieMicrophoneAudioDelayKey = QStringLiteral("microphoneAudioDelay");
inline const QString XRCapturedMovieTimeScaleOptionKey = QStringLiteral("timeScaleOption");
inline const QString XRCapturedMovieTimeScaleValueKey = QStringLiteral("timeScaleValue");

class XRCapturedMovieOptions : public MVObservable
{
public:
    static constexpr qint64 kErrorCannotSaveOptions = -201;
    // Where an `Options` file that cannot be read is kept, beside the new one, for support to look at.
    static inline const QString kUnreadableOptionsFileName = QStringLiteral("Options.unreadable");

    // Whether a visualizer style exists in the compositor's style store. Without a hook no style exists.
    using StyleExistsHook = std::function<bool(const QString& styleID, const QString& styleType)>;
    static void setStyleExistsHook(StyleExistsHook hook);

    // Loads the recording's `Options`. A missing file gives every default. A file that cannot be read as a
    // property-list dictionary is logged, moved aside to `Options.unreadable` and treated as missing, so one bad
    // save never locks the recording out. `previewDidChange` runs when an edit changes what the preview image shows
    // (the trim start, the crop); it may be empty.
    static std::shared_ptr<XRCapturedMovieOptions> initWithPackagePaths(XRCapturedMoviePaths paths,
                                                                        std::function<void()> previewDidChange,
                                                                        platform::Error* error);

    // Writes the whole file as an XML property list, atomically: a crash or a full disk leaves the old file.
    bool save(platform::Error* error) const;

    static const MVObservableClass& staticObservableClass();
    const MVObservableClass& observableClass() const override { return staticObservableClass(); }

    // The package was renamed and now lies at `paths`: later saves go there.
    void packageDidMove(const XRCapturedMoviePaths& paths);
    XRCapturedMoviePaths paths() const;

    const QString& displayName() const { return m_displayName; }
    void setDisplayName(const QString& value) { m_displayName = value; }
    const QString& copyright() const { return m_copyright; }
    void setCopyright(const QString& value) { m_copyright = value; }
    const QString& movieDescription() const { return m_movieDescription; }
    void setMovieDescription(const QString& value) { m_movieDescription = value; }

    std::shared_ptr<XRMovieVideoOptions> videoOptions() const { return m_videoOptions; }
    void setVideoOptions(const std::shared_ptr<XRMovieVideoOptions>& value) { m_videoOptions = value ? value->copy() : nullptr; }
    std::shared_ptr<XRMovieAudioOptions> audioOptions() const { return m_audioOptions; }
    void setAudioOptions(const std::shared_ptr<XRMovieAudioOptions>& value) { m_audioOptions = value ? value->copy() : nullptr; }
    std::shared_ptr<XRMovieTimeOptions> timeOptions() const { return m_timeOptions; }
    void setTimeOptions(const std::shared_ptr<XRMovieTimeOptions>& value) { m_timeOptions = value ? value->copy() : nullptr; }
    std::shared_ptr<XREmblemOptions> emblemOptions() const { return m_emblemOptions; }
    void setEmblemOptions(const std::shared_ptr<XREmblemOptions>& value) { m_emblemOptions = value ? value->copy() : nullptr; }
    std::shared_ptr<XRCameraOptions> cameraOptions() const { return m_cameraOptions; }
    void setCameraOptions(const std::shared_ptr<XRCameraOptions>& value) { m_cameraOptions = value ? value->copy() : nullptr; }
    std::shared_ptr<XRMouseOptions> mouseOptions() const { return m_mouseOptions; }
    void setMouseOptions(const std::shared_ptr<XRMouseOptions>& value) { m_mouseOptions = value ? value->copy() : nullptr; }
    std::shared_ptr<XRKeyboardOptions> keyboardOptions() const { return m_keyboardOptions; }
    void setKeyboardOptions(const std::shared_ptr<XRKeyboardOptions>& value) { m_keyboardOptions = value ? value->copy() : nullptr; }

    std::shared_ptr<XRCapturedMovieCrop> crop() const { return m_crop; }
    // Equal crops change nothing; otherwise the preview image is made again (not while loading).
    void setCrop(const std::shared_ptr<XRCapturedMovieCrop>& crop);
    bool hasCustomCrop() const { return m_crop && m_crop->mode() != XRMovieCropModeNone; }

    double trimStartTime() const { return m_trimStartTime; }
    // An equal value changes nothing; otherwise the preview image is made again (not while loading).
    void setTrimStartTime(double seconds);
    double trimEndTime() const { return m_trimEndTime; }
    void setTrimEndTime(double seconds) { m_trimEndTime = seconds; }

    // Whether the mouse ("mouse") or keyboard ("keyboard") options show the style, which must exist.
    bool usesVisualizerStyleWithID(const QString& styleID, const QString& styleType) const;

private:
    XRCapturedMovieOptions(XRCapturedMoviePaths paths, std::function<void()> previewDidChange)
        : m_paths(std::move(paths)), m_previewDidChange(std::move(previewDidChange))
    {
    }
    bool loadOptionsFromFile(platform::Error* error);
    void applyOlderKeys(const QVariantMap& dictionary);
    void previewDidChange() const;

    mutable std::mutex m_pathsMutex;
    XRCapturedMoviePaths m_paths;  // guarded by m_pathsMutex: a rename on the main thread may meet a save elsewhere
    const std::function<void()> m_previewDidChange;
    bool m_loading = false;
    QString m_displayName;
    QString m_copyright;
    QString m_movieDescription;
    std::shared_ptr<XRMovieVideoOptions> m_videoOptions;
    std::shared_ptr<XRMovieAudioOptions> m_audioOptions;
    std::shared_ptr<XRMovieTimeOptions> m_timeOptions;
    std::shared_ptr<XREmblemOptions> m_emblemOptions;
    std::shared_ptr<XRCameraOptions> m_cameraOptions;
    std::shared_ptr<XRMouseOptions> m_mouseOptions;
    std::shared_ptr<XRKeyboardOptions> m_keyboardOptions;
    std::shared_ptr<XRCapturedMovieCrop> m_crop;
    double m_trimStartTime = 0.0;
    double m_trimEndTime = 0.0;
};
