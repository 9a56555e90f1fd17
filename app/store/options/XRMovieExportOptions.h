#pragma once

// What an export produces: the export interface and its settings dictionary, file extension, output size, frame
// rate, playback speed and audio. Export panel pages keep the last record per page in the user defaults under an
// autosave name; "VideoAudio" presets keep it as a file; the export process receives it inside the composited
// movie's options.
//
// Built and edited on the main thread; copies go to the export process and workers, which only read them. The
// string and dictionary properties may be read from any thread.

#include "platform/Coding.h"
#include "platform/Error.h"
#include "foundation/MVObservable.h"

#include <QSizeF>
#include <QVariantMap>

#include <memory>
#include <mutex>

inline const QString XRMovieExportOptionsChangedNotification = QStringLiteral("XRMovieExportOptionsChangedNotification");

// Keys of AVFOptions (the asset-writer export).
inline const QString XRAVFOptionFileTypeKey = QStringLiteral("fileType");
inline const QString XRAVFOptionFrameRateKey = QStringLiteral("frameRate");
inline const QString XRAVFOptionPrioritizeSpeedKey = QStringLiteral("prioritizeSpeed");
inline const QString XRAVFOptionVideoSettingsKey = QStringLiteral("videoSettings");
inline const QString XRAVFOptionAudioSettingsKey = QStringLiteral("audioSettings");
inline const QString XRAVFOptionPreferredPixelFormatKey = QStringLiteral("preferredPixelFormat");
inline const QString XRAVFOptionOptimizeForNetworkUseKey = QStringLiteral("optimizeForNetworkUse");
inline const QString XRAVFOptionVideoFrameQP = QStringLiteral("videoFrameQP");
// Keys of WebMOptions.
inline const QString XRWebMOptionFileTypeKey = QStringLiteral("fileType");
inline const QString XRWebMOptionVideoSettingsKey = QStringLiteral("videoSettings");
inline const QString XRWebMOptionAudioSettingsKey = QStringLiteral("audioSettings");
inline const QString XRWebMOptionPreferredPixelFormatKey = QStringLiteral("preferredPixelFormat");
// Keys of AudioOnlyOptions, CameraOnlyOptions and PassthroughOptions: each string is its constant's name.
inline const QString XRAudioOptionFileTypeKey = QStringLiteral("XRAudioOptionFileTypeKey");
inline const QString XRAudioOptionAudioSettingsKey = QStringLiteral("XRAudioOptionAudioSettingsKey");
inline const QString XRAudioOptionMixingChoiceKey = QStringLiteral("XRAudioOptionMixingChoiceKey");
inline const QString XRCameraOptionFileTypeKey = QStringLiteral("XRCameraOptionFileTypeKey");
inline const QString XRCameraOptionIncludeMicrophoneAudioKey = QStringLiteral("XRCameraOptionIncludeMicrophoneAudioKey");
inline const QString XRPassthroughOptionFileTypeKey = QStringLiteral("XRPassthroughOptionFileTypeKey");
inline const QString XRPassthroughOptionIncludeSystemAudioKey = QStringLiteral("XRPassthroughOptionIncludeSystemAudioKey");
inline const QString XRPassthroughOptionIncludeMicrophoneAudioKey =
    QStringLiteral("XRPassthroughOptionIncludeMicrophoneAudioKey");

// The export interfaces, as exportAPI numbers them.
enum XRExportAPI : unsigned {
    XRExportAPIAVFoundation = 3,
    XRExportAPIGIF = 4,
    XRExportAPIAudioOnly = 5,
    XRExportAPICameraOnly = 6,
    XRExportAPIWebM = 7,
    XRExportAPIPassthrough = 8,
};

class XRMovieExportOptions : public MVObservable, public platform::Coding
{
public:
    // The application's resource of starting settings: a dictionary from autosave name to archived record.
    static inline const QString kExportSettingsResourcePath = QStringLiteral(":/ExportSettings.plist");
    static inline const QString kDefaultSettingsAutosaveName = QStringLiteral("exportDefaultSettings");
    static inline const QString kH264SettingsAutosaveName = QStringLiteral("exportSettingsH264");

    static constexpr qint32 kVideoSizeOptionSource = 100;
    static constexpr qint32 kVideoSizeOptionCustom = 1000;

    XRMovieExportOptions();
    XRMovieExportOptions(const XRMovieExportOptions& other);
    XRMovieExportOptions& operator=(const XRMovieExportOptions& other) = delete;

    static const MVObservableClass& staticObservableClass();
    const MVObservableClass& observableClass() const override { return staticObservableClass(); }

    static QStringList codingClassHierarchy();
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // Keeps only the first settings dictionary present (AVF, WebM, GIF, audio only, camera only, pass-through).
    // An archive without any of them has no export interface and does not decode: such a record would end in
    // the assertion on exportAPI.
    static std::shared_ptr<XRMovieExportOptions> decode(platform::KeyedUnarchiver& coder);

    // The record saved under "exportDefaultSettings", else under "exportSettingsH264"; never null.
    static std::shared_ptr<XRMovieExportOptions> defaultOptions();
    // The record stored in the user defaults under the name, else the resource's entry of that name (also when
    // the stored data no longer decodes); null for an empty or unknown name. The record keeps the name as its
    // autosave name.
    static std::shared_ptr<XRMovieExportOptions> optionsWithAutosaveName(const QString& name);
    // Stores the record in the user defaults under its autosave name, when it has one.
    void updateUserDefaults() const;

    std::shared_ptr<XRMovieExportOptions> copy() const { return std::make_shared<XRMovieExportOptions>(*this); }

    QString autosaveName() const;
    void setAutosaveName(const QString& name);

    // A dictionary is present when it holds anything; setting an empty one removes it. Setting one does not
    // remove the others.
    QVariantMap AVFOptions() const;
    void setAVFOptions(const QVariantMap& options);
    QVariantMap WebMOptions() const;
    void setWebMOptions(const QVariantMap& options);
    QVariantMap GIFOptions() const;
    void setGIFOptions(const QVariantMap& options);
    QVariantMap AudioOnlyOptions() const;
    void setAudioOnlyOptions(const QVariantMap& options);
    QVariantMap CameraOnlyOptions() const;
    void setCameraOnlyOptions(const QVariantMap& options);
    QVariantMap PassthroughOptions() const;
    void setPassthroughOptions(const QVariantMap& options);

    // The interface of the first dictionary present; a record without any is a broken invariant.
    unsigned exportAPI() const;

    QString fileExtension() const;
    void setFileExtension(const QString& extension);
    QString exportIdentifier() const;
    void setExportIdentifier(const QString& identifier);

    double frameRate() const { return m_frameRate; }
    void setFrameRate(double frameRate) { m_frameRate = frameRate; }
    bool includeAudio() const { return m_includeAudio; }
    void setIncludeAudio(bool include) { m_includeAudio = include; }
    bool keepAudioTracksSeparate() const { return m_keepAudioTracksSeparate; }
    void setKeepAudioTracksSeparate(bool keep) { m_keepAudioTracksSeparate = keep; }

    // 1 to 99 a percentage of the source, 100 the source, 1000 custom, 1001 to 1008 fixed sizes.
    qint32 videoSizeOption() const { return m_videoSizeOption; }
    void setVideoSizeOption(qint32 option);
    QSizeF videoOriginalSize() const { return m_videoOriginalSize; }
    void setVideoOriginalSize(const QSizeF& size);
    QSizeF videoSize() const { return m_videoSize; }
    float videoWidth() const { return float(m_videoSize.width()); }
    void setVideoWidth(float width);
    float videoHeight() const { return float(m_videoSize.height()); }
    void setVideoHeight(float height);
    bool hasCustomVideoSize() const { return m_videoSizeOption == kVideoSizeOptionCustom; }

    qint32 timeScaleOption() const { return m_timeScaleOption; }
    void setTimeScaleOption(qint32 option);
    float timeScaleValue() const { return m_timeScaleValue; }
    void setTimeScaleValue(float value);
    double timeScalar() const;
    bool isUsingTimeScaling() const { return m_timeScaleOption != 0; }
    bool canIncludeAudioWhenTimeScaled() const;

    // An empty width or height becomes the source's; an empty time-scale value is refused.
    bool validateValue(QVariant* value, const QString& key, platform::Error* error) override;

    // Export identifiers, the AVF, WebM, GIF and audio-only dictionaries, time scaling and the size choice (and a
    // custom size); frame rate, audio flags, extension, source size and the camera-only and pass-through
    // dictionaries are not compared.
    bool operator==(const XRMovieExportOptions& other) const;

private:
    enum Dictionary { AVF, WebM, GIF, AudioOnly, CameraOnly, Passthrough, DictionaryCount };

    QVariantMap dictionary(Dictionary which) const;
    void setDictionary(Dictionary which, const QVariantMap& options);
    void recomputeVideoSize();
    void postChange();
    static std::shared_ptr<XRMovieExportOptions> decodeData(const QVariant& data);

    mutable std::mutex m_mutex;
    QString m_autosaveName;                       // guarded by m_mutex
    QString m_fileExtension;                      // guarded by m_mutex
    QString m_exportIdentifier;                   // guarded by m_mutex
    QVariantMap m_dictionaries[DictionaryCount];  // guarded by m_mutex

    double m_frameRate = 30.0;
    bool m_includeAudio = true;
    bool m_keepAudioTracksSeparate = false;
    qint32 m_videoSizeOption = kVideoSizeOptionSource;
    QSizeF m_videoOriginalSize{0, 0};
    QSizeF m_videoSize{0, 0};
    qint32 m_timeScaleOption = 0;
    float m_timeScaleValue = 0.0f;
};
