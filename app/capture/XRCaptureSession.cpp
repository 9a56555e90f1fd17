#include "app/capture/XRCaptureSession.h"

#include "app/capture/XRSystemCursor.h"
#include "app/compositing/XRGeometry.h"
#include "app/compositing/XRPixelBufferUtilities.h"
#include "app/store/XRHostTime.h"
#include "platform/Log.h"
#include "platform/PixelBufferPool.h"
#include "platform/X11ScreenCapture.h"
#include "platform/X11Screens.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>

std::shared_ptr<XRCaptureScreenInput> XRCaptureScreenInput::create(std::uint32_t displayID, platform::Error* error)
{
    std::unique_ptr<platform::X11Screens> screens = platform::X11Screens::open(error);
    if (!screens)
        return nullptr;
    for (const platform::X11Monitor& monitor : screens->monitors())
        if (monitor.displayID == displayID)
            return std::shared_ptr<XRCaptureScreenInput>(new XRCaptureScreenInput(displayID));
    platform::fail(error, platform::X11Connection::makeError(
                              platform::kX11ErrorRectangleOutsideScreen,
                              QStringLiteral("No monitor has the display id %1.").arg(displayID)));
    return nullptr;
}

void XRCaptureScreenInput::setCropRect(const QRectF& cropRect)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cropRect = cropRect;
}

void XRCaptureScreenInput::setScaleFactor(double scaleFactor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scaleFactor = scaleFactor;
}

void XRCaptureScreenInput::setMinFrameDurationNs(std::int64_t durationNs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_minFrameDurationNs = std::max<std::int64_t>(durationNs, 1'000'000);
}

QRectF XRCaptureScreenInput::cropRect() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cropRect;
}

double XRCaptureScreenInput::scaleFactor() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_scaleFactor;
}

std::int64_t XRCaptureScreenInput::minFrameDurationNs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_minFrameDurationNs;
}

XRCaptureSession::XRCaptureSession() = default;

XRCaptureSession::~XRCaptureSession()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        thread = std::move(m_thread);
    }
    m_changed.notify_all();
    if (thread.joinable())
        thread.join();
}

bool XRCaptureSession::canAddInput(const std::shared_ptr<XRCaptureScreenInput>& input) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return input && !m_input && !m_running;
}

void XRCaptureSession::addInput(std::shared_ptr<XRCaptureScreenInput> input)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (input && !m_input && !m_running)
        m_input = std::move(input);
}

bool XRCaptureSession::canAddOutput(XRCaptureSessionOutput* output) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return output && !m_output && !m_running;
}

void XRCaptureSession::addOutput(XRCaptureSessionOutput* output)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (output && !m_output && !m_running)
        m_output = output;
}

bool XRCaptureSession::canAddConnection() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_input && m_output && !m_connected;
}

void XRCaptureSession::addConnection()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_input && m_output)
        m_connected = true;
}

void XRCaptureSession::removeOutput(XRCaptureSessionOutput* output)
{
    std::lock_guard<std::mutex> call(m_outputCallMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_output == output) {
        m_output = nullptr;
        m_connected = false;
    }
}

void XRCaptureSession::addObserver(XRCaptureSessionObserver* observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observers.push_back(observer);
}

void XRCaptureSession::removeObserver(XRCaptureSessionObserver* observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void XRCaptureSession::notifyObservers(void (XRCaptureSessionObserver::*message)())
{
    std::vector<XRCaptureSessionObserver*> observers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        observers = m_observers;
    }
    for (XRCaptureSessionObserver* observer : observers)
        (observer->*message)();
}

void XRCaptureSession::startRunning()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running)
            return;
        m_running = true;
        m_thread = std::thread([this] { run(); });
    }
    notifyObservers(&XRCaptureSessionObserver::captureSessionDidStartRunning);
}

void XRCaptureSession::stopRunning()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running && !m_thread.joinable())
            return;
        m_running = false;
        thread = std::move(m_thread);
    }
    m_changed.notify_all();
    if (thread.joinable())
        thread.join();
    notifyObservers(&XRCaptureSessionObserver::captureSessionDidStopRunning);
}

bool XRCaptureSession::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

std::uint64_t XRCaptureSession::missedTicks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_missedTicks;
}

void XRCaptureSession::run()
{
    pthread_setname_np(pthread_self(), "XRCaptureSession");
    platform::Error error;
    std::unique_ptr<platform::X11ScreenCapture> capture = platform::X11ScreenCapture::open(&error);
    std::unique_ptr<platform::X11Screens> screens = capture ? platform::X11Screens::open(&error) : nullptr;
    std::unique_ptr<XRSystemCursor> cursor = screens ? XRSystemCursor::open(&error) : nullptr;
    if (!cursor) {
        std::vector<XRCaptureSessionObserver*> observers;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            observers = m_observers;
        }
        for (XRCaptureSessionObserver* observer : observers)
            observer->captureSessionRuntimeError(error);
        return;
    }
    std::vector<platform::X11Monitor> monitors = screens->monitors();
    std::shared_ptr<platform::PixelBufferPool> capturePool;
    std::shared_ptr<platform::PixelBufferPool> scaledPool;
    const auto poolFor = [](std::shared_ptr<platform::PixelBufferPool>& pool, QSize size) {
        if (!pool || pool->attributes().width != size.width() || pool->attributes().height != size.height()) {
            platform::PixelBufferPool::Attributes attributes;
            attributes.width = size.width();
            attributes.height = size.height();
            pool = platform::PixelBufferPool::create(attributes);
        }
        return pool;
    };

    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now();
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_running) {
        const std::shared_ptr<XRCaptureScreenInput> input = m_connected ? m_input : nullptr;
        lock.unlock();
        std::int64_t periodNs = 1'000'000'000 / 60;
        if (input) {
            periodNs = input->minFrameDurationNs();
            if (screens->takeConfigurationChanged())
                monitors = screens->monitors();
            const auto monitor = std::find_if(monitors.begin(), monitors.end(), [&](const platform::X11Monitor& m) {
                return m.displayID == input->displayID();
            });
            const QRect primary = monitors.front().geometry;
            std::lock_guard<std::mutex> call(m_outputCallMutex);
            XRCaptureSessionOutput* output;
            {
                std::lock_guard<std::mutex> outputLock(m_mutex);
                output = m_output;
            }
            if (output && monitor != monitors.end()) {
                // Screen-local bottom-left points → global → X11; the crop is clipped to the display, as a
                // screen input does, so a crop that leaves it gives images of another size.
                const QRectF screenFrame = platform::X11Screens::globalRectFromX11(QRectF(monitor->geometry), primary);
                const QRectF crop = input->cropRect().isEmpty() ? QRectF(QPointF(0, 0), screenFrame.size())
                                                                  : input->cropRect();
                const QRect x11Rect = platform::X11Screens::x11RectFromGlobal(crop.translated(screenFrame.topLeft()), primary)
                                          .toAlignedRect()
                                          .intersected(monitor->geometry);
                platform::PixelBufferRef image;
                std::uint64_t hostTime = XRCurrentHostTime();
                if (!x11Rect.isEmpty()) {
                    poolFor(capturePool, x11Rect.size());
                    image = capturePool ? capturePool->createPixelBuffer() : nullptr;
                    if (image && !capture->captureRect(x11Rect, *image, &error)) {
                        MVLogString(2, QStringLiteral("XRCaptureSession: %1").arg(error.description()));
                        image.reset();
                    }
                }
                const double scale = input->scaleFactor();
                if (image && std::lround(scale * 1000) != 1000) {
                    const QSize scaled = XRSizeScaledLikeAVFoundation(QSizeF(x11Rect.size()), scale).toSize();
                    if (scaled.isEmpty() || !poolFor(scaledPool, scaled))
                        image.reset();
                    else
                        image = XRResizePixelBuffer(image, 0, scaled.width(), scaled.height(), scaledPool, nullptr);
                }
                if (image)
                    output->captureSessionDidOutputFrame(image, hostTime, cursor->currentMouseAndKeyboardProperties());
                else
                    output->captureSessionDidDropFrame();
            }
        }
        lock.lock();
        deadline += std::chrono::nanoseconds(periodNs);
        const auto now = Clock::now();
        if (now > deadline + std::chrono::nanoseconds(periodNs)) {
            const auto behind = (now - deadline) / std::chrono::nanoseconds(periodNs);
            m_missedTicks += behind;
            deadline += behind * std::chrono::nanoseconds(periodNs);
        }
        m_changed.wait_until(lock, deadline, [this] { return !m_running; });
    }
}
