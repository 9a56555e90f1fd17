#include "app/capture/core/XRCaptureSession.h"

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
