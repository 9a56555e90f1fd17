#include "app/capture/input/XRInputMonitor.h"

#include "app/store/events/XREventRecorder.h"
#include "app/store/support/XRHostTime.h"
#include "platform/Bundle.h"
#include "platform/KeyCodes.h"

#include <QCoreApplication>
#include <QPointer>

XRInputMonitor& XRInputMonitor::shared()
{
    static XRInputMonitor monitor;
    return monitor;
}

bool XRInputMonitor::hasPermissionToMonitorEvents()
{
    return platform::X11InputMonitor::isAvailable();
}

bool XRInputMonitor::installMonitorHandler(platform::Error* error)
{
    if (m_monitor)
        return true;
    platform::Error monitorError;
    m_monitor = platform::X11InputMonitor::start(
        [](const platform::InputEvent& event) {
            QCoreApplication* application = QCoreApplication::instance();
            if (!application)
                return;
            QMetaObject::invokeMethod(
                application, [event] { deliverToActiveRecorder(event); }, Qt::QueuedConnection);
        },
        &monitorError);
    if (!m_monitor) {
        QVariantMap userInfo{
            {platform::NSLocalizedDescriptionKey,
             QStringLiteral("Tessaro could not install the event tap to monitor mouse and keyboard events.")},
            {platform::NSLocalizedFailureReasonErrorKey,
             QStringLiteral("The X server did not provide raw input events. Mouse and keyboard events can be "
                            "recorded in an X11 session only.")},
            {platform::NSUnderlyingErrorKey, QVariant::fromValue(monitorError)},
        };
        return platform::fail(error, platform::Error(platform::kApplicationErrorDomain, 0, userInfo));
    }
    m_monitor->setIncludesKeyCharacters(m_recordsKeyCharacters);
    return true;
}

void XRInputMonitor::uninstallMonitorHandler()
{
    m_monitor.reset();
}

void XRInputMonitor::setRecordsKeyCharacters(bool record)
{
    m_recordsKeyCharacters = record;
    if (m_monitor)
        m_monitor->setIncludesKeyCharacters(record);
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
