#pragma once

#include "foundation/MVDispatchHelpers.h"
#include "app/capture/core/XRCaptureSession.h"
#include "app/capture/core/XRRecordingClock.h"
#include "app/capture/core/XRScreen.h"
#include "app/capture/core/XRScreenContentFilterOptions.h"
#include "app/capture/streams/XRScreenFrameStreamAsync.h"
#include "platform/DispatchQueue.h"
#include "platform/DispatchSource.h"

#include <QSize>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class XRScreenAreaReader;
class XRSystemCursor;
namespace platform {
class X11Damage;
}

// What the stream may record: the displays there are now.
struct XRShareableContent {
    std::vector<XRScreen> displays;
};

// The asynchronous, filtered screen frame stream: it asks for the displays there are (with a watchdog), then
// reads the crop area of its display on its own work queue at the frame rate (or once for each grid point the
// pacer asks for), at the final pixel size, and turns every read into a screen frame. The DAMAGE extension says when nothing was drawn in the area: the tick
// then repeats the previous image, marked identical to it, instead of reading the screen. A display that goes
// away, or a broken connection to the X server, ends the stream with an error that says whether the screen
// still exists and at what recording time it happened.
//
// Content filter on X11: the root window holds every window, so no application's windows can be kept out or
// singled out. Every mode records the whole crop area; modes 1 and 2 log that their list cannot be applied.
//
// Threads: prepare() on the main queue, whose timer and completion run there too; samples, frame-arrival,
// start, stop and error messages on the work queue "XRScreenFrameStreamSCK._streamWorkQueue".
class XRScreenFrameStreamSCK final : public XRScreenFrameStreamAsync
{
public:
    using ContentHandler = std::function<void(std::optional<XRShareableContent>, std::optional<platform::Error>)>;

    // The system services the stream calls, replaceable so tests can drive timing and failures.
    struct Services {
        // Where prepare()'s watchdog and completion run; null: the main queue.
        platform::DispatchQueue mainQueue;
        double shareableContentTimeoutSeconds = 7.0;
        // Answers once, on any thread. Null: the monitors of the X server, read on a global queue.
        std::function<void(ContentHandler)> requestShareableContent;
        // Whether a monitor with the display id exists now. Null: asks the X server.
        std::function<bool(std::uint32_t)> screenExists;
    };

    // Whether this stream can run here: an X server with the DAMAGE extension.
    static bool supported();

    // Null, with *error filled (code 0), for a frame rate below 1. The clock gives the recording time of an
    // unexpected stop; it may be null.
    static std::unique_ptr<XRScreenFrameStreamSCK> create(std::shared_ptr<XRCaptureSession> captureSession,
                                                          std::uint32_t displayID,
                                                          const XRScreenContentFilterOptions& contentFilterOptions,
                                                          double frameRate, std::shared_ptr<XRRecordingClock> clock,
                                                          platform::Error* error, Services services);
    static std::unique_ptr<XRScreenFrameStreamSCK> create(std::shared_ptr<XRCaptureSession> captureSession,
                                                          std::uint32_t displayID,
                                                          const XRScreenContentFilterOptions& contentFilterOptions,
                                                          double frameRate, std::shared_ptr<XRRecordingClock> clock,
                                                          platform::Error* error);
    ~XRScreenFrameStreamSCK() override;

    // Main queue only. The completion runs once on the main queue: with -3008 when no answer came in time,
    // -3001 when the request failed, nothing on success.
    void prepare(std::function<void(std::optional<platform::Error>)> completion) override;
    // After a successful prepare(). A failure (-2900, -3002, -3003) is reported through the delegate.
    void startIfNeeded() override;
    // At grid points only.
    bool sampleCursorInto(XRCursorSource* source) override;

private:
    struct ShareableContentRequest;

    XRScreenFrameStreamSCK();
    std::optional<platform::Error> startCapture() override;
    void captureTick() override;
    bool readsOnRequest() const override { return true; }
    // Lets go of the X11 objects.
    void releaseCapture() override;
    std::function<void()> detachForCleanup() override;
    bool screenExists(std::uint32_t displayID) const override;

    Services m_services;
    // Set before the start, then read on the work queue.
    XRCursorSource* m_cursorSink = nullptr;

    // The outcome of the display request, shared with its watchdog and its answer. Guarded by m_stateMutex.
    std::shared_ptr<ShareableContentRequest> m_shareableContentRequest;

    // Used on the work queue only.
    std::unique_ptr<XRScreenAreaReader> m_reader;
    std::unique_ptr<platform::X11Damage> m_damage;
    // With a cursor sink: the cursor, sampled at each read.
    std::unique_ptr<XRSystemCursor> m_systemCursor;
    foundation::OnceEvery m_monitorRead{500};
    // What DAMAGE reported drawn since the last tick (reused from tick to tick), and the rectangle of the last
    // image read, which a partial read builds on.
    std::vector<QRect> m_changedRects;
    QRect m_lastReadRect;
    // Ticks between reads of the whole area: as often as the pacer makes key frames at 30 frames a second.
    static constexpr int kTicksBetweenWholeReads = 120;
    int m_ticksSinceWholeRead = 0;
};
