#pragma once

#include "platform/Error.h"
#include "platform/PixelBuffer.h"

#include <QRectF>
#include <QVariantMap>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The screen input of a capture session: which display, which part of it, at what scale and how often.
// Thread-safe: the stream sets the crop and scale on its thread while the capture thread reads them.
class XRCaptureScreenInput
{
public:
    // Null, with *error filled, when there is no X server or no monitor with that display id.
    static std::shared_ptr<XRCaptureScreenInput> create(std::uint32_t displayID, platform::Error* error);

    std::uint32_t displayID() const { return m_displayID; }
    // The crop in screen-local points (origin at the bottom left of the display) and the scale of the images.
    // An empty crop records the whole display.
    void setCropRect(const QRectF& cropRect);
    void setScaleFactor(double scaleFactor);
    void setMinFrameDurationNs(std::int64_t durationNs);
    QRectF cropRect() const;
    double scaleFactor() const;
    std::int64_t minFrameDurationNs() const;

private:
    explicit XRCaptureScreenInput(std::uint32_t displayID) : m_displayID(displayID) {}

    const std::uint32_t m_displayID;
    mutable std::mutex m_mutex;
    // Guarded by m_mutex.
    QRectF m_cropRect;
    double m_scaleFactor = 1.0;
    std::int64_t m_minFrameDurationNs = 1'000'000'000 / 60;
};

// Receives the images of a session's screen input. Called on the session's capture thread.
class XRCaptureSessionOutput
{
public:
    virtual ~XRCaptureSessionOutput() = default;
    // One image (BGRA) with the host time at which it was read and the cursor then, as mouse-and-keyboard
    // properties.
    virtual void captureSessionDidOutputFrame(const platform::PixelBufferRef& image, std::uint64_t hostTime,
                                              const QVariantMap& mouseAndKeyboardProperties) = 0;
    // A tick without an image (the crop lies off the screen, a read failed).
    virtual void captureSessionDidDropFrame() = 0;
};

// Hears the session start, stop and fail. Called on the thread that starts or stops the session, or on the
// capture thread for a runtime error.
class XRCaptureSessionObserver
{
public:
    virtual ~XRCaptureSessionObserver() = default;
    virtual void captureSessionDidStartRunning() = 0;
    virtual void captureSessionDidStopRunning() = 0;
    virtual void captureSessionRuntimeError(const platform::Error& error) = 0;
};

// Our capture-session coordinator: one screen input connected to one output, read on a capture thread of the
// session's own at the input's frame interval (absolute deadlines; a late tick is skipped and counted, not
// made up). The recording session starts and stops it; streams only add themselves and observe.
//
// Thread-safe. Lock order: m_mutex before the input's lock.
class XRCaptureSession
{
public:
    XRCaptureSession();
    ~XRCaptureSession();
    XRCaptureSession(const XRCaptureSession&) = delete;
    XRCaptureSession& operator=(const XRCaptureSession&) = delete;

    // One input and one output at most; none once running.
    bool canAddInput(const std::shared_ptr<XRCaptureScreenInput>& input) const;
    void addInput(std::shared_ptr<XRCaptureScreenInput> input);
    bool canAddOutput(XRCaptureSessionOutput* output) const;
    void addOutput(XRCaptureSessionOutput* output);
    // Connects the added input to the added output.
    bool canAddConnection() const;
    void addConnection();
    // Detaches the output: no image reaches it once this returns.
    void removeOutput(XRCaptureSessionOutput* output);

    void addObserver(XRCaptureSessionObserver* observer);
    void removeObserver(XRCaptureSessionObserver* observer);

    void startRunning();
    // Joins the capture thread, then tells the observers.
    void stopRunning();
    bool isRunning() const;
    std::uint64_t missedTicks() const;

private:
    void run();
    void notifyObservers(void (XRCaptureSessionObserver::*message)());

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex.
    std::shared_ptr<XRCaptureScreenInput> m_input;
    XRCaptureSessionOutput* m_output = nullptr;
    bool m_connected = false;
    bool m_running = false;
    std::vector<XRCaptureSessionObserver*> m_observers;
    std::thread m_thread;
    std::uint64_t m_missedTicks = 0;
    // Held by the capture thread while it calls the output, so removeOutput() can wait for a call in progress.
    std::mutex m_outputCallMutex;
};
