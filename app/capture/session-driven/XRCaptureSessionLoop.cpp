// The capture session's screen-reading loop: the one part of the session that reads the screen and the cursor,
// so it lives beside the stream that the session drives rather than with the session's shared types.
#include "app/capture/core/XRCaptureSession.h"

#include "app/capture/input/XRSystemCursor.h"
#include "app/capture/streams/XRScreenAreaReader.h"
#include "app/store/support/XRHostTime.h"
#include "platform/Log.h"

#include <pthread.h>

#include <chrono>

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
