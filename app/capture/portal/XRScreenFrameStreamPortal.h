#pragma once

#include "app/capture/core/XRCaptureSession.h"
#include "app/capture/core/XRRecordingClock.h"
#include "app/capture/core/XRScreenContentFilterOptions.h"
#include "app/capture/streams/XRScreenFrameStreamAsync.h"
#include "platform/DispatchQueue.h"
#include "platform/DispatchSource.h"
#include "platform/PipeWireStream.h"

#include <QPoint>
#include <QSize>
#include <QSizeF>
#include <QVariantMap>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct XRScreenFrameStreamPortalHandshake;
struct XRScreenFrameStreamPortalPictures;
namespace platform {
class PipeWireStream;
class PixelBufferPool;
class PortalScreenCast;
class UserDefaultsStore;
}  // namespace platform

// The user default that keeps the ScreenCast portal's restore token, so the user picks the screen once.
inline const QString XRScreenCastRestoreTokenKey = QStringLiteral("screenCastRestoreToken");

// The asynchronous, filtered screen frame stream of a Wayland session: the ScreenCast portal lets the user share
// a screen (once: its restore token is kept in the user defaults) and opens a PipeWire stream of it, with the
// pointer sent beside the pictures rather than drawn into them. The crop area of every new picture is copied at
// the final pixel size on the PipeWire thread (where the compositor says what changed, only that, into a copy of
// an earlier picture the frames have let go of); the work queue ticks at the frame rate and turns the newest copy
// into a screen frame, or repeats the previous one, marked identical, when the compositor sent nothing new (or
// changed only areas outside the crop). Each frame carries the pointer as mouse-and-keyboard properties.
//
// The statuses and errors are the X11 stream's: a paused PipeWire stream drops its ticks (suspended), a stream
// in error ends with -3004, a screen cast that ends (the portal session closed, the screen gone) with -3006 or
// -3007. The portal's own failures end the preparation: -3008 when it does not answer in time, -3001 when it
// refuses, and the platform's user-cancelled error when the user cancels its dialog. The portal chooses the
// screen, so the display id only serves the screen-exists check.
//
// Content filter: a portal cannot pick or hide windows by application. Recording only listed applications asks
// it for windows as well as screens, where it offers them, and the user picks in its dialog; a shared window is
// fitted whole into the area. Keeping listed applications out records the whole screen. Both are logged.
//
// Threads: prepare() on the main queue, whose completion runs there; the portal's handshake on a thread of its
// own; pictures on the PipeWire thread; ticks, frame-arrival, start, stop and error messages on the work queue
// "XRScreenFrameStreamPortal._streamWorkQueue".
class XRScreenFrameStreamPortal final : public XRScreenFrameStreamAsync
{
public:
    // What the portal's handshake hands over: the PipeWire socket (owned by the receiver) and the shared screen.
    struct Remote {
        int fd = -1;
        std::uint32_t nodeId = 0;
        QPoint position;    // logical, top-left origin
        QSize logicalSize;  // empty when the portal did not say
        std::uint32_t sourceType = 0;          // what was shared: monitor 1, window 2, 0 when the portal did not say
        std::uint32_t offeredSourceTypes = 0;  // what the portal could have shared, the same bits
        QString restoreToken;
    };
    using RemoteHandler = std::function<void(std::optional<Remote>, std::optional<platform::Error>)>;

    // The system services the stream calls, replaceable so tests can give their own PipeWire node.
    struct Services {
        platform::DispatchQueue mainQueue;  // null: the main queue
        // How long the portal may take over each call it answers by itself; the user's choice is not timed.
        double portalTimeoutSeconds = 7.0;
        // Runs the handshake with the restore token given and answers once, on any thread; the returned
        // function cancels it. Null: the ScreenCast portal on the session bus.
        std::function<std::function<void()>(const QString& restoreToken, RemoteHandler)> openRemote;
        // Whether a screen with the display id exists now. Null: asks the X server, where there is one.
        std::function<bool(std::uint32_t)> screenExists;
        // The size in points of the screen with the display id, the one the crop is measured on; none when
        // unknown (the portal's size stands then). Null: asks the X server, where there is one.
        std::function<std::optional<QSizeF>(std::uint32_t)> screenSize;
        // Where the restore token is kept. Null: the standard user defaults.
        platform::UserDefaultsStore* defaults = nullptr;
    };

    // Whether this login runs a Wayland session (the portal's presence is checked by the back-end choice).
    static bool supported();
    // The kinds of source the portal is asked to offer for these options: screens, and windows as well when
    // only listed applications are to be recorded.
    static std::uint32_t portalSourceTypes(const XRScreenContentFilterOptions& contentFilterOptions);
    // Whether the portal shared a window, asked with these source types.
    static bool isWindow(const Remote& remote, std::uint32_t requestedSourceTypes);

    // Null, with *error filled (code 0), for a frame rate below 1.
    static std::unique_ptr<XRScreenFrameStreamPortal> create(std::shared_ptr<XRCaptureSession> captureSession,
                                                             std::uint32_t displayID,
                                                             const XRScreenContentFilterOptions& contentFilterOptions,
                                                             double frameRate, std::shared_ptr<XRRecordingClock> clock,
                                                             platform::Error* error, Services services);
    static std::unique_ptr<XRScreenFrameStreamPortal> create(std::shared_ptr<XRCaptureSession> captureSession,
                                                             std::uint32_t displayID,
                                                             const XRScreenContentFilterOptions& contentFilterOptions,
                                                             double frameRate, std::shared_ptr<XRRecordingClock> clock,
                                                             platform::Error* error);
    ~XRScreenFrameStreamPortal() override;

    // Main queue only. The completion runs once on the main queue.
    void prepare(std::function<void(std::optional<platform::Error>)> completion) override;
    // After a successful prepare(). A failure (-3002, -3003) is reported through the delegate.
    void startIfNeeded() override;

private:
    XRScreenFrameStreamPortal();
    void finishPreparing(std::optional<Remote> remote, std::optional<platform::Error> portalError,
                         const std::function<void(std::optional<platform::Error>)>& completion);
    std::optional<platform::Error> startCapture() override;
    void captureTick() override;
    // Stops the PipeWire stream.
    void captureDidStop() override;
    // Lets go of the PipeWire stream and the newest picture.
    void releaseCapture() override;
    // The portal session closes after the PipeWire stream behind it.
    std::function<void()> detachForCleanup() override;
    // A handshake still waiting for the user ends with the user-cancelled error.
    void stopBeforeStart() override;
    bool screenExists(std::uint32_t displayID) const override;
    // On the PipeWire thread.
    void takePicture(const platform::PipeWireFrameView& view);
    void pipeWireStateChanged(int state, const QString& message);

    Services m_services;

    std::shared_ptr<XRScreenFrameStreamPortalHandshake> m_handshake;
    // Guarded by m_stateMutex.
    std::optional<Remote> m_remote;
    // Cancels the handshake, or closes the portal session once it has answered.
    std::function<void()> m_cancelHandshake;

    // Guarded by m_pictureMutex: what the PipeWire thread hands to the ticks.
    std::mutex m_pictureMutex;
    platform::PixelBufferRef m_newestPicture;
    QVariantMap m_pointerProperties;
    int m_pipeWireState = 0;
    bool m_pipeWireStreamed = false;
    bool m_pipeWireEnded = false;

    // Set on the work queue before the PipeWire stream opens; read on its thread.
    QPoint m_logicalPosition;
    QSize m_logicalSize;
    // A window has no place on the screen: its whole picture is fitted into the area instead of cropped.
    bool m_sourceIsWindow = false;
    // Used on the PipeWire thread only.
    std::shared_ptr<platform::PixelBufferPool> m_picturePool;
    std::shared_ptr<XRScreenFrameStreamPortalPictures> m_retainedPictures;
    bool m_hasPicture = false;
    // The areas each of the latest pictures changed in the copy, by picture number: the copy of an older
    // picture is brought up to date with them.
    static constexpr std::uint64_t kAreaChangeHistory = 32;
    struct AreaChange {
        std::uint64_t sequence = 0;
        bool whole = true;
        int count = 0;
        std::array<QRect, platform::PipeWireFrameView::kMaxDamageRects> rects;
    };
    std::array<AreaChange, kAreaChangeHistory> m_areaChanges;
    std::uint64_t m_pictureSequence = 0;
    QRect m_lastArea;
    int m_lastPictureWidth = 0;
    QPoint m_lastPointerPosition{-1, -1};
    qint64 m_lastPointerImageKey = 0;
    bool m_lastPointerVisible = false;

    // Used on the work queue only.
    std::unique_ptr<platform::PipeWireStream> m_pipeWire;
    bool m_sentStarted = false;
};
