#include "app/capture/session-driven/XRCaptureSession.h"

#include "app/capture/streams/XRScreenAreaReader.h"
#include "app/capture/input/XRSystemCursor.h"
#include "app/store/support/XRHostTime.h"
#include "platform/Log.h"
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
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_input && m_output)
            m_connected = true;
    }
    m_changed.notify_all();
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
    pthread_setname_np(pthread_self(), "CaptureSession");
    platform::Error error;
    std::unique_ptr<XRScreenAreaReader> reader = XRScreenAreaReader::open(&error);
    std::unique_ptr<XRSystemCursor> cursor = reader ? XRSystemCursor::open(&error) : nullptr;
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

    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now();
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_running) {
        // A session whose screen is read by another stream has nothing to read: sleep until a connection comes.
        if (!(m_connected && m_input)) {
            m_changed.wait(lock, [this] { return !m_running || (m_connected && m_input); });
            deadline = Clock::now();
            continue;
        }
        const std::shared_ptr<XRCaptureScreenInput> input = m_input;
        lock.unlock();
        std::int64_t periodNs = 1'000'000'000 / 60;
        if (input) {
            periodNs = input->minFrameDurationNs();
            reader->updateScreens();
            std::lock_guard<std::mutex> call(m_outputCallMutex);
            XRCaptureSessionOutput* output;
            {
                std::lock_guard<std::mutex> outputLock(m_mutex);
                output = m_output;
            }
            if (output && reader->hasDisplay(input->displayID())) {
                const QRect x11Rect = reader->x11RectForArea(input->displayID(), input->cropRect());
                const std::uint64_t hostTime = XRCurrentHostTime();
                platform::PixelBufferRef image;
                if (!x11Rect.isEmpty()) {
                    image = reader->read(x11Rect, input->scaleFactor(), &error);
                    if (!image)
                        MVLogString(2, QStringLiteral("XRCaptureSession: %1").arg(error.description()));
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
