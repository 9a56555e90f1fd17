#include "app/capture/input/XRInputMonitor.h"

#include "app/store/events/XREventRecorder.h"
#include "app/store/support/XRHostTime.h"
#include "platform/Bundle.h"
#include "platform/EvdevInputMonitor.h"
#include "platform/KeyCodes.h"
#include "platform/Log.h"
#include "platform/X11InputMonitor.h"

#include <QCoreApplication>

#include <mutex>

namespace {

// How long an install waits for the X server's first answer: the start of a recording is worth a short wait
// so that its first clicks and keys are not missed.
constexpr int kListeningTimeoutMs = 1000;

std::mutex g_sourceMutex;
XRInputMonitor::PointerLocationSource g_pointerLocationSource;
QString g_inputDeviceFolder = QStringLiteral("/dev/input");

// Counts installs. An event still on its way to the main thread when its feed is removed belongs to no recording:
// it is dropped there rather than handed to the next one.
std::uint64_t g_feedGeneration = 0;  // main thread

std::function<void(const platform::InputEvent&)> postToMainThread()
{
    const std::uint64_t generation = g_feedGeneration;
    return [generation](const platform::InputEvent& event) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application,
            [generation, event] {
                if (generation == g_feedGeneration && XRInputMonitor::shared().isInstalled())
                    XRInputMonitor::deliverToActiveRecorder(event);
            },
            Qt::QueuedConnection);
    };
}

}  // namespace

XRInputMonitor::XRInputMonitor() = default;
XRInputMonitor::~XRInputMonitor() = default;

XRInputMonitor& XRInputMonitor::shared()
{
    static XRInputMonitor monitor;
    return monitor;
}

bool XRInputMonitor::hasPermissionToMonitorEvents()
{
    return platform::X11InputMonitor::isAvailable();
}

void XRInputMonitor::setPointerLocationSource(PointerLocationSource source)
{
    std::lock_guard lock(g_sourceMutex);
    g_pointerLocationSource = std::move(source);
}

void XRInputMonitor::setInputDeviceFolder(const QString& folder)
{
    g_inputDeviceFolder = folder;
}

bool XRInputMonitor::installMonitorHandler(platform::Error* error)
{
    if (isInstalled())
        return true;
    ++g_feedGeneration;
    platform::Error x11Error;
    m_x11 = platform::X11InputMonitor::start(postToMainThread(), &x11Error);
    if (m_x11) {
        m_x11->setIncludesKeyCharacters(m_recordsKeyCharacters);
        if (!m_x11->waitUntilListening(kListeningTimeoutMs))
            MVLog(kMVLogLevelWarning, "XRInputMonitor: the X server has not answered yet; the first events may be "
                                      "missing");
        return true;
    }

    PointerLocationSource source;
    {
        std::lock_guard lock(g_sourceMutex);
        source = g_pointerLocationSource;
    }
    QString evdevReason;
    if (!source) {
        evdevReason = QStringLiteral("nothing tells where the pointer is");
    } else {
        std::vector<int> devices = platform::EvdevInputMonitor::openPointerDevices(g_inputDeviceFolder.toLocal8Bit());
        if (devices.empty()) {
            evdevReason = QStringLiteral("no input device in %1 may be read (membership of the input group allows it)")
                              .arg(g_inputDeviceFolder);
        } else {
            m_evdev = platform::EvdevInputMonitor::start(std::move(devices), postToMainThread(), std::move(source),
                                                         nullptr);
            if (m_evdev)
                return true;
            evdevReason = QStringLiteral("the input devices could not be read");
        }
    }

    QVariantMap userInfo{
        {platform::NSLocalizedDescriptionKey,
         QStringLiteral("Tessaro could not install the event tap to monitor mouse and keyboard events.")},
        {platform::NSLocalizedFailureReasonErrorKey,
         QStringLiteral("The X server did not record input for Tessaro (%1), and the input devices cannot be used "
                        "(%2).")
             .arg(x11Error.localizedFailureReason().isEmpty() ? x11Error.localizedDescription()
                                                              : x11Error.localizedFailureReason(),
                  evdevReason)},
        {platform::NSUnderlyingErrorKey, QVariant::fromValue(x11Error)},
    };
    return platform::fail(error, platform::Error(platform::kApplicationErrorDomain, 0, userInfo));
}

void XRInputMonitor::uninstallMonitorHandler()
{
    m_x11.reset();
    m_evdev.reset();
    ++g_feedGeneration;
}

void XRInputMonitor::setRecordsKeyCharacters(bool record)
{
    m_recordsKeyCharacters = record;
    if (m_x11)
        m_x11->setIncludesKeyCharacters(record);
}

void XRInputMonitor::installEventRecorderServices()
{
    XREventRecorder::Services services = XREventRecorder::services();
    services.hasPermissionToMonitorEvents = [] { return hasPermissionToMonitorEvents(); };
    services.installMonitorHandler = [](platform::Error* error) { return shared().installMonitorHandler(error); };
    services.uninstallMonitorHandler = [] { shared().uninstallMonitorHandler(); };
    XREventRecorder::setServices(std::move(services));
}

void XRInputMonitor::deliverToActiveRecorder(const platform::InputEvent& event)
{
    XREventRecorder* recorder = XREventRecorder::activeRecorder();
    if (!recorder)
        return;
    if (event.isKeyEvent()) {
        XRPlatformKeyEvent keyEvent;
        keyEvent.timestamp = XRConvertHostTimeToSeconds(event.hostTime);
        keyEvent.type = event.type;
        keyEvent.modifierFlags = event.modifierFlags;
        keyEvent.keyCode = event.keyCode;
        // The monitor already leaves them out unless asked; a late event from before a change must not slip by.
        if (shared().recordsKeyCharacters()) {
            keyEvent.characters = event.characters;
            keyEvent.charactersIgnoringModifiers = event.charactersIgnoringModifiers;
        }
        recorder->keyboardEvent(keyEvent);
        return;
    }
    recorder->mouseEvent(event.type, event.buttonNumber, event.location,
                         std::uint32_t(event.modifierFlags & platform::kEventModifierFlagsMask), event.hostTime);
}
