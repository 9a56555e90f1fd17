#pragma once

#include <QFileInfo>
#include <QString>

// Where the files of one recording package lie: the package folder and the fixed name of each file in it. A value,
// so the package's Info and Options files can be handed their paths without knowing the package model (which
// holds them both); the model hands them new paths when the package is renamed. Paths are computed on every call,
// so the choice between an older and a newer audio file name sees files added or removed by others at once.
class XRCapturedMoviePaths
{
public:
    static inline const QString kPackageExtension = QStringLiteral("plmovie");
    static inline const QString kInfoFileName = QStringLiteral("Info.plist");
    static inline const QString kOptionsFileName = QStringLiteral("Options");
    // The largest `Info.plist` and `Options` read: far above what a recording writes (an ICC profile; archived
    // option records with an emblem image), far below what would hurt a process that reads every package.
    static constexpr qint64 kMaxInfoFileBytes = qint64(16) << 20;
    static constexpr qint64 kMaxOptionsFileBytes = qint64(64) << 20;
    static inline const QString kVideoFileName = QStringLiteral("Video");
    static inline const QString kVideoIndexFileName = QStringLiteral("Video.index");
    static inline const QString kCursorFileName = QStringLiteral("Cursor");
    static inline const QString kEventsFileName = QStringLiteral("Events");
    static inline const QString kEventsIndexFileName = QStringLiteral("Events.index");
    static inline const QString kSystemAudioFileName = QStringLiteral("System Audio.m4a");
    static inline const QString kSystemAudioLegacyFileName = QStringLiteral("System Audio.mov");
    static inline const QString kMicrophoneAudioFileName = QStringLiteral("Microphone Audio.m4a");
    static inline const QString kMicrophoneAudioLegacyFileName = QStringLiteral("Microphone Audio.mov");
    static inline const QString kCameraFileName = QStringLiteral("Camera.mov");
    static inline const QString kQuickLookImageFileName = QStringLiteral("QuickLook/Preview.jpg");

    XRCapturedMoviePaths() = default;
    explicit XRCapturedMoviePaths(QString folder) : m_folder(std::move(folder)) {}

    const QString& folder() const { return m_folder; }
    QString file(const QString& fileName) const { return m_folder + QLatin1Char('/') + fileName; }

    QString info() const { return file(kInfoFileName); }
    QString options() const { return file(kOptionsFileName); }
    QString video() const { return file(kVideoFileName); }
    QString videoIndex() const { return file(kVideoIndexFileName); }
    QString cursor() const { return file(kCursorFileName); }
    QString events() const { return file(kEventsFileName); }
    QString eventsIndex() const { return file(kEventsIndexFileName); }
    QString camera() const { return file(kCameraFileName); }
    QString quickLookImage() const { return file(kQuickLookImageFileName); }
    // The older ".mov" name when that file exists, otherwise the ".m4a" name.
    QString systemAudio() const { return newerOrLegacy(kSystemAudioFileName, kSystemAudioLegacyFileName); }
    QString microphoneAudio() const
    {
        return newerOrLegacy(kMicrophoneAudioFileName, kMicrophoneAudioLegacyFileName);
    }

    bool operator==(const XRCapturedMoviePaths&) const = default;

private:
    QString newerOrLegacy(const QString& newer, const QString& legacy) const
    {
        const QString legacyPath = file(legacy);
        return QFileInfo::exists(legacyPath) ? legacyPath : file(newer);
    }

    QString m_folder;
};
