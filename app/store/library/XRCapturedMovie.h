#pragma once

// A recording package: a folder named "<name>.plmovie" holding one file per recorded stream, `Info.plist` and
// `Options`. The model opens a package, hands out the paths of its files (computed on every call, so files
// added or removed by others are seen at once), its derived values, renaming and the preview image.
//
// Shared: a recording is held by shared_ptr and a copy is the same object, so it can key a dictionary.
// `folderURL`, `info` and `options` may be read from any thread; renames and edits happen on the main thread.

#include "app/store/model/XRCapturedMovieCrop.h"
#include "app/store/library/XRCapturedMovieInfo.h"
#include "app/store/library/XRCapturedMovieOptions.h"
#include "app/store/library/XRCapturedMoviePaths.h"
#include "app/store/library/XRCropMovement.h"
#include "foundation/MVObservable.h"
#include "platform/Error.h"
#include "platform/Image.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

inline const QString XRCapturedMovieQuickLookImageDidChangeNotificationName =
    QStringLiteral("XRCapturedMovieQuickLookImageDidChange");

class XRCapturedMovie : public MVObservable, public std::enable_shared_from_this<XRCapturedMovie>
{
public:
    // The package's names, kept here too for the many callers that name them through the model.
    static inline const QString kPackageExtension = XRCapturedMoviePaths::kPackageExtension;
    static inline const QString kInfoFileName = XRCapturedMoviePaths::kInfoFileName;
    static inline const QString kOptionsFileName = XRCapturedMoviePaths::kOptionsFileName;
    static constexpr qint64 kMaxInfoFileBytes = XRCapturedMoviePaths::kMaxInfoFileBytes;
    static constexpr qint64 kMaxOptionsFileBytes = XRCapturedMoviePaths::kMaxOptionsFileBytes;
    static inline const QString kVideoFileName = XRCapturedMoviePaths::kVideoFileName;
    static inline const QString kVideoIndexFileName = XRCapturedMoviePaths::kVideoIndexFileName;
    static inline const QString kCursorFileName = XRCapturedMoviePaths::kCursorFileName;
    static inline const QString kEventsFileName = XRCapturedMoviePaths::kEventsFileName;
    static inline const QString kEventsIndexFileName = XRCapturedMoviePaths::kEventsIndexFileName;
    static inline const QString kSystemAudioFileName = XRCapturedMoviePaths::kSystemAudioFileName;
    static inline const QString kSystemAudioLegacyFileName = XRCapturedMoviePaths::kSystemAudioLegacyFileName;
    static inline const QString kMicrophoneAudioFileName = XRCapturedMoviePaths::kMicrophoneAudioFileName;
    static inline const QString kMicrophoneAudioLegacyFileName = XRCapturedMoviePaths::kMicrophoneAudioLegacyFileName;
    static inline const QString kCameraFileName = XRCapturedMoviePaths::kCameraFileName;
    static inline const QString kQuickLookImageFileName = XRCapturedMoviePaths::kQuickLookImageFileName;

    // Error codes of the application's error domain.
    static constexpr qint64 kErrorInvalidName = -202;
    static constexpr qint64 kErrorRecordingInvalid = XRCapturedMovieInfo::kErrorRecordingInvalid;

    // Size of the placeholder preview of a recording whose frames cannot be read, in points.
    static constexpr int kPlaceholderWidth = 400;
    static constexpr int kPlaceholderHeight = 300;

    // The frame shown at `seconds` of recording time (searched from frame 0) as an image, through a frame
    // retriever and the compositor's pixel-buffer conversion. Nothing when no retriever can be opened on the
    // recording or the frame cannot be read; a null image when the frame cannot be converted. The hook is
    // XRFrameRetriever::previewImage until tests set another; an empty hook means no retriever.
    using PreviewFrameHook = std::function<std::optional<QImage>(XRCapturedMovie& movie, double seconds)>;
    static void setPreviewFrameHook(PreviewFrameHook hook);
    static PreviewFrameHook previewFrameHook();

    // Opens the package at `path`. Null with the first failure: the package's validity (-203), `Info.plist` or
    // the `Video` header (the streamer's error, -1004 for an index that needs rebuilding). `knownVideo`: what an
    // earlier opening of the same, unchanged `Video` told, so that the video file is not opened again;
    // `knownInfo`: the dictionary the caller has just read from the package's `Info.plist`.
    static std::shared_ptr<XRCapturedMovie> initWithMovieFolderPath(const QString& path, platform::Error* error,
                                                                    const XRCapturedMovieInfo::VideoFacts* knownVideo = nullptr,
                                                                    const QVariantMap* knownInfo = nullptr);

    ~XRCapturedMovie() override;
    XRCapturedMovie(const XRCapturedMovie&) = delete;
    XRCapturedMovie& operator=(const XRCapturedMovie&) = delete;

    std::shared_ptr<XRCapturedMovie> copy() { return shared_from_this(); }

    static const MVObservableClass& staticObservableClass();
    const MVObservableClass& observableClass() const override { return staticObservableClass(); }

    QUrl folderURL() const;
    std::shared_ptr<XRCapturedMovieInfo> info() const;
    std::shared_ptr<XRCapturedMovieOptions> options() const;

    // Forwarded to the info model.
    std::int32_t version() const { return info()->version(); }
    QString name() const { return info()->name(); }
    QDateTime date() const { return info()->date(); }
    QString identifier() const { return info()->identifier(); }
    std::int64_t recordedWithTessaroVersion() const { return info()->recordedWithTessaroVersion(); }
    bool hasVideo() const { return info()->hasVideo(); }
    bool hasAudio() const { return info()->hasAudio(); }
    bool hasSystemAudio() const { return info()->hasSystemAudio(); }
    bool hasMicrophoneAudio() const { return info()->hasMicrophoneAudio(); }
    bool hasMouseEvents() const { return info()->hasMouseEvents(); }
    bool hasKeyboardEvents() const { return info()->hasKeyboardEvents(); }
    bool hasCamera() const { return info()->hasCamera(); }
    std::uint32_t videoCodec() const { return info()->videoCodec(); }
    bool framesContainCursor() const { return info()->framesContainCursor(); }
    QByteArray colorProfileData() const { return info()->colorProfileData(); }
    std::int32_t captureRate() const { return info()->captureRate(); }
    float averageCaptureRate() const { return info()->averageCaptureRate(); }
    XRCapturedMovieInfo::Size originalSize() const { return info()->originalSize(); }
    double duration() const { return info()->duration(); }
    std::uint64_t numberOfFrames() const { return info()->numberOfFrames(); }
    std::uint64_t videoDataSize() const { return info()->videoDataSize(); }
    std::uint64_t diskSpace() const { return info()->diskSpace(); }

    QString movieFolderPath() const;
    // The package's paths as they are now (a rename moves them).
    XRCapturedMoviePaths paths() const { return XRCapturedMoviePaths(movieFolderPath()); }
    QString infoFilePath() const;
    // Notes in the diagnostic log (and the application log) when a `Video` seen before has vanished.
    QString videoDataPath();
    QString videoIndexPath() const;
    // The older ".mov" name when that file exists, otherwise the ".m4a" name.
    QString systemAudioPath() const;
    QString microphoneAudioPath() const;
    QString cameraPath() const;
    QString eventsPath() const;
    QString eventsIndexPath() const;
    QString cursorPath() const;
    QString optionsPath() const;
    QString quickLookImagePath() const;

    bool videoDataExists();
    bool systemAudioExists() const;
    bool microphoneAudioExists() const;
    bool cameraExists() const;
    bool eventsExists() const;

    // Seconds between the trim points when the end is set and not before the start; otherwise the duration.
    double trimmedDuration() const;
    double trimmedAndScaledDuration() const;
    // The crop's size with a custom crop, otherwise the recording's size.
    XRCapturedMovieInfo::Size croppedDimensions() const;
    QString description() const;

    // Key-value validation of a proposed name: nil or empty becomes the current name; a name with "/", one that
    // cleans to nothing, or one that the file-name cleaning would change is refused with -202.
    bool validateName(QString* name, platform::Error* error);
    // Moves the package to "<name>.plmovie" in the same parent folder; never replaces an existing folder. An
    // empty name returns false with the error cleared.
    bool renameTo(const QString& newName, platform::Error* error);

    // The cached preview, the stored `QuickLook/Preview.jpg`, or a new one made from the frame at the trim start
    // (written to the package); a red placeholder when the frames cannot be read.
    platform::Image quickLookImage();
    // Deletes the stored preview, makes it again at once and posts
    // XRCapturedMovieQuickLookImageDidChangeNotificationName.
    void resetQuickLookImage();

    // Whether `Camera.mov` holds a sound track and the media time at which that track's media starts.
    bool cameraContainsAudioTrack(bool* containsAudio, std::uint64_t* startingSampleNumber, platform::Error* error);

    bool cropRequiresMovement(const XRCapturedMovieCrop& crop) const;
    std::shared_ptr<XRCropMovement> movementForCrop(const XRCapturedMovieCrop& crop) const;
    // Computes and stores the movement on the caller's thread; it may take long. `progress`, when given, is asked
    // as the calculation goes and cancels it by answering false (null with a cleared error then).
    std::shared_ptr<XRCropMovement> calculateMovementForCrop(const XRCapturedMovieCrop& crop, platform::Error* error,
                                                             const XRCropMovement::ProgressHandler& progress = {});

    QString renamingLog() const;
    void insertRenameLogMessageAboutUnexpectedDeletion();

private:
    XRCapturedMovie() = default;
    bool isMovieValid(platform::Error* error) const;
    void appendToRenamingLog(const QString& text);
    platform::Image makeQuickLookImage();

    mutable std::mutex m_mutex;
    QUrl m_folderURL;                                // guarded by m_mutex
    std::shared_ptr<XRCapturedMovieInfo> m_info;     // guarded by m_mutex
    std::shared_ptr<XRCapturedMovieOptions> m_options;  // guarded by m_mutex
    QString m_renamingLog;                           // guarded by m_mutex
    bool m_videoPathWasValid = false;                // guarded by m_mutex
    std::mutex m_quickLookMutex;
    platform::Image m_quickLookImage;                // guarded by m_quickLookMutex
};
