#pragma once

#include "app/capture/streams/XRScreenFrameQueue.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QRectF>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Error codes of the stream's set-up and of frames of the wrong size (product error domain).
enum XRScreenFrameStreamErrorCode : qint64 {
    XRScreenFrameStreamErrorCannotCreateInput = -302,
    XRScreenFrameStreamErrorCannotAddOutput = -303,
    XRScreenFrameStreamErrorPixelBufferSizeChanged = -304,
};

// The minimum frame interval for a frame rate: round(3000 / frameRate) / 3000 s, in nanoseconds, rounded half
// away from zero. Rates below 1 (and NaN) have no interval: 0.
std::int64_t XRMinimumFrameDurationNsForFrameRate(double frameRate);

// Error -304: an image of another size than expected; user info "expected" and "actual" ("%d x %d").
platform::Error XRPixelBufferSizesChangedError(QSize expected, QSize actual);

class XRCursorSource;
class XRScreenFrameStream;

// What a stream tells the frame pacer. Messages come on the stream's work queue unless a back end says otherwise.
class XRScreenFrameStreamDelegate
{
public:
    virtual ~XRScreenFrameStreamDelegate() = default;
    virtual void screenFrameStreamDidStart(XRScreenFrameStream* stream) = 0;
    // One or more frames were queued since the last such message.
    virtual void screenFrameStreamDidAddFrame(XRScreenFrameStream* stream) = 0;
    // The stream cannot start or cannot go on.
    virtual void screenFrameStreamDidEncounterError(XRScreenFrameStream* stream, const platform::Error& error) = 0;
    // After stop() (also after an error): nothing more will come.
    virtual void screenFrameStreamDidStop(XRScreenFrameStream* stream) = 0;
    // No back end sends it: both report a size change as an error.
    virtual void screenFrameStreamFrameDimensionsDidChange(XRScreenFrameStream* stream, std::int32_t width,
                                                           std::int32_t height) = 0;
};

// The images of one display (or a cropped area of it) delivered as screen frames into a small queue. The back
// ends (the asynchronous filtered stream, the session-driven stream) derive from it; the frame pacer creates one,
// gives it scale and crop, prepares it, starts it and takes frames from its queue by host time.
class XRScreenFrameStream
{
public:
    static constexpr std::uint64_t kFrameQueueCapacity = 10;

    XRScreenFrameStream();
    virtual ~XRScreenFrameStream();
    XRScreenFrameStream(const XRScreenFrameStream&) = delete;
    XRScreenFrameStream& operator=(const XRScreenFrameStream&) = delete;

    // Fixes the area (screen-local points, bottom-left origin) and the size of the delivered images, and with
    // them the pixel size every image must have. Before prepare().
    virtual void setCaptureScaleFactor(double scaleFactor, const QRectF& cropRect) = 0;
    // Gets ready to start; `completion` gets an error or nothing.
    virtual void prepare(std::function<void(std::optional<platform::Error>)> completion) = 0;
    virtual void startIfNeeded() = 0;
    // Reported through screenFrameStreamDidStop.
    virtual void stop() = 0;
    // The same display after a configuration change.
    virtual void screenDidChange(std::uint32_t displayID) = 0;
    // The ICC profile of the delivered pixels.
    virtual QByteArray colorProfileData() const { return m_colorProfileData; }
    // A stream that reads the screen only when asked answers true, and from then on reads once for each
    // readForGridPoint() instead of at a rate of its own: the pacer then asks just before each grid point comes
    // due, so each read is the picture of its grid point and no second clock wakes the process. Before
    // startIfNeeded(). Streams that the system delivers to answer false and go on by themselves.
    virtual bool readAtGridPoints() { return false; }
    // One read, for the grid point about to come due; returns once the frame is queued. Not on the stream's work
    // queue. Nothing before the start or after the stop.
    virtual void readForGridPoint() {}
    // A stream that reads at grid points may sample the system cursor at each read too, into `source`, in place
    // of the source's own sampling thread: the reads already talk to the display server once a grid point, and
    // the sample nearest to each grid point is then the one taken just before it. Answers whether it will. After
    // readAtGridPoints(), before startIfNeeded(); `source` outlives the stream.
    virtual bool sampleCursorInto(XRCursorSource*) { return false; }

    XRScreenFrameQueue& screenFrameQueue() { return m_screenFrameQueue; }
    // Not owned; set before prepare() and kept until the stream has stopped.
    XRScreenFrameStreamDelegate* delegate() const { return m_delegate.load(std::memory_order_acquire); }
    void setDelegate(XRScreenFrameStreamDelegate* delegate) { m_delegate.store(delegate, std::memory_order_release); }

    double framesReceivedRate() const { return m_framesReceivedRate.load(std::memory_order_relaxed); }
    std::uint64_t numberOfFramesReceived() const { return m_numberOfFramesReceived.load(std::memory_order_relaxed); }
    std::uint64_t numberOfFramesDropped() const { return m_numberOfFramesDropped.load(std::memory_order_relaxed); }

protected:
    void setColorProfileData(const QByteArray& data) { m_colorProfileData = data; }

    std::atomic<double> m_framesReceivedRate{0.0};
    std::atomic<std::uint64_t> m_numberOfFramesReceived{0};
    std::atomic<std::uint64_t> m_numberOfFramesDropped{0};

private:
    XRScreenFrameQueue m_screenFrameQueue{kFrameQueueCapacity};
    std::atomic<XRScreenFrameStreamDelegate*> m_delegate{nullptr};
    QByteArray m_colorProfileData;
};
