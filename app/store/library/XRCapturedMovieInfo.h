#pragma once

// `Info.plist` of a recording package: the facts the frame streams do not carry (identifier, date, the version
// that recorded it, capture settings, which inputs were recorded, the screen's colour profile), read together
// with the header of the package's `Video` file.
//
// Created with its recording and read once; afterwards only `name` changes (after a rename). The values are
// set while loading and only read afterwards, so readers on other threads see a whole model.

#include "app/store/library/XRCapturedMoviePaths.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

// Keys of the file. The strings are what the file holds; several differ from their constant's name.
inline const QString XRCapturedMovieUUIDKey = QStringLiteral("uuid");
inline const QString XRCapturedMoviePLVersionKey = QStringLiteral("tessaroVersion");
inline const QString XRCapturedMovieDateKey = QStringLiteral("date");
inline const QString XRCapturedMovieCaptureRateKey = QStringLiteral("captureRate");
inline const QString XRCapturedMovieScaleKey = QStringLiteral("scale");
inline const QString XRCapturedMovieWidthKey = QStringLiteral("width");
inline const QString XRCapturedMovieHeightKey = QStringLiteral("height");
inline const QString XRCapturedMovieHasVideoKey = QStringLiteral("hasVideo");
inline const QString XRCapturedMovieHasAudioKey = QStringLiteral("hasAudio");
inline const QString XRCapturedMovieIsValidKey = QStringLiteral("isValid");
inline const QString XRCapturedMovieHasMouseEventsKey = QStringLiteral("canHaveMouseEvents");
inline const QString XRCapturedMovieHasKeyboardEventsKey = QStringLiteral("canHaveKeyboardEvents");
inline const QString XRCapturedMovieFramesContainCursor = QStringLiteral("framesContainCursor");
inline const QString XRCapturedMovieColorProfileData = QStringLiteral("colorProfileData");
inline const QString XRCapturedMovieAverageCaptureRateKey = QStringLiteral("averageCaptureRate");
inline const QString XRCapturedMovieDurationKey = QStringLiteral("duration");
inline const QString XRCapturedMovieNumberOfFramesKey = QStringLiteral("numberOfFrames");
inline const QString XRCapturedMoviePerformanceStatsKey = QStringLiteral("performanceStats");

class XRCapturedMovieInfo
{
public:
    // Error code of a package that lacks a file or the facts needed to open it.
    static constexpr qint64 kErrorRecordingInvalid = -203;

    struct Size {
        std::int32_t width = 0;
        std::int32_t height = 0;
        bool operator==(const Size&) const = default;
    };

    // What opening the package's `Video` tells: its header's facts, read once the frame index has been checked.
    struct VideoFacts {
        std::int32_t version = 0;
        double duration = 0.0;
        std::uint64_t numberOfFrames = 0;
        Size size;
        std::uint32_t videoCodec = 0;
        bool operator==(const VideoFacts&) const = default;
    };

    // Loads `Info.plist` and the `Video` header of the recording's package at `paths`. With `knownVideo` (what an
    // earlier opening of the same, unchanged `Video` told) the video file is not opened again; with `knownInfo`
    // (the dictionary the caller has just read from `Info.plist`) that file is not read again.
    static std::shared_ptr<XRCapturedMovieInfo> initWithPackagePaths(XRCapturedMoviePaths paths,
                                                                     platform::Error* error,
                                                                     const VideoFacts* knownVideo = nullptr,
                                                                     const QVariantMap* knownInfo = nullptr);

    // The whole file as a dictionary; null with the reading error when it is not a property-list dictionary.
    std::optional<QVariantMap> infoFromFile(platform::Error* error) const;

    // Writes a whole info dictionary as an XML property list, atomically (the recording controller at start).
    static bool writeInfoFile(const QString& path, const QVariantMap& info, platform::Error* error);
    // The screen recorder's results merged into the file at stop: "isValid" YES and the four values, written
    // atomically. An unreadable file starts from an empty dictionary; failures are logged, not returned, since
    // the recording finishes either way.
    static void mergeResultsAtStop(const QString& path, float averageCaptureRate, double duration,
                                   std::uint64_t numberOfFrames, const QVariantMap& performanceStats);

    // The package was renamed to `name` and now lies at `paths`.
    void nameDidChange(const QString& name, const XRCapturedMoviePaths& paths);

    XRCapturedMoviePaths paths() const;
    const QVariantMap& info() const { return m_info; }
    QString name() const;
    const QDateTime& date() const { return m_date; }
    const QString& identifier() const { return m_identifier; }
    std::int64_t recordedWithTessaroVersion() const { return m_recordedWithTessaroVersion; }
    bool hasVideo() const { return m_hasVideo; }
    bool hasAudio() const { return m_hasAudio; }
    bool hasSystemAudio() const { return m_hasSystemAudio; }
    bool hasMicrophoneAudio() const { return m_hasMicrophoneAudio; }
    bool hasMouseEvents() const { return m_hasMouseEvents; }
    bool hasKeyboardEvents() const { return m_hasKeyboardEvents; }
    bool hasCamera() const { return m_hasCamera; }
    bool framesContainCursor() const { return m_framesContainCursor; }
    const QByteArray& colorProfileData() const { return m_colorProfileData; }
    std::int32_t captureRate() const { return m_captureRate; }
    float averageCaptureRate() const { return m_averageCaptureRate; }
    std::int32_t version() const { return m_version; }
    double duration() const { return m_duration; }
    std::uint64_t numberOfFrames() const { return m_numberOfFrames; }
    Size originalSize() const { return m_originalSize; }
    std::int32_t originalWidth() const { return m_originalSize.width; }
    std::int32_t originalHeight() const { return m_originalSize.height; }
    std::uint32_t videoCodec() const { return m_videoCodec; }
    VideoFacts videoFacts() const { return {m_version, m_duration, m_numberOfFrames, m_originalSize, m_videoCodec}; }
    // Asked of the file system on every call: the files may grow or vanish after loading.
    std::uint64_t videoDataSize() const;
    // `Video`, both audio files, `Events` and `Camera.mov`; missing files count 0.
    std::uint64_t diskSpace() const;

private:
    explicit XRCapturedMovieInfo(XRCapturedMoviePaths paths) : m_paths(std::move(paths)) {}
    bool loadInfoFromFile(platform::Error* error, const VideoFacts* knownVideo, const QVariantMap* knownInfo);

    QVariantMap m_info;
    // A rename on the main thread may meet a reader elsewhere.
    mutable std::mutex m_nameMutex;
    XRCapturedMoviePaths m_paths;  // guarded by m_nameMutex
    QString m_name;                // guarded by m_nameMutex
    QDateTime m_date;
    QString m_identifier;
    std::int64_t m_recordedWithTessaroVersion = 0;
    bool m_hasVideo = false;
    bool m_hasAudio = false;
    bool m_hasSystemAudio = false;
    bool m_hasMicrophoneAudio = false;
    bool m_hasMouseEvents = false;
    bool m_hasKeyboardEvents = false;
    bool m_hasCamera = false;
    bool m_framesContainCursor = false;
    QByteArray m_colorProfileData;
    std::int32_t m_captureRate = 0;
    float m_averageCaptureRate = 0.0f;
    std::int32_t m_version = 0;
    double m_duration = 0.0;
    std::uint64_t m_numberOfFrames = 0;
    Size m_originalSize;
    std::uint32_t m_videoCodec = 0;
};
