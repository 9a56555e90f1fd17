#include "app/store/events/XREventRecorder.h"

#include "app/store/support/XRHostTime.h"
#include "platform/Log.h"

#include <QDir>

namespace {

XREventRecorder::Services& installedServices()
{
    static XREventRecorder::Services services{
        [] { return false; },
        [](platform::Error*) { return true; },
        [] {},
        [](std::uint64_t) { return 0.0; },
        [](std::uint64_t) { return false; },
    };
    return services;
}

XREventRecorder* gActiveRecorder = nullptr;

}  // namespace

void XREventRecorder::setServices(Services services)
{
    installedServices() = std::move(services);
}

const XREventRecorder::Services& XREventRecorder::services()
{
    return installedServices();
}

bool XREventRecorder::canRecordKeyboardEvents()
{
    return services().hasPermissionToMonitorEvents && services().hasPermissionToMonitorEvents();
}

XREventRecorder* XREventRecorder::activeRecorder()
{
    return gActiveRecorder;
}

XREventRecorder::XREventRecorder(const QString& movieFolderPath) : m_movieFolderPath(movieFolderPath)
{
    const QDir folder(movieFolderPath);
    platform::Error error;
    m_streamer = XREventStreamer::createForWriting(folder.filePath(QStringLiteral("Events")),
                                                   folder.filePath(QStringLiteral("Events.index")),
                                                   canRecordKeyboardEvents(), true, &error);
    if (!m_streamer)
        m_openError = error;
}

XREventRecorder::~XREventRecorder()
{
    if (gActiveRecorder == this)
        stopRecording();
}

bool XREventRecorder::startRecordingAtHostTime(std::uint64_t, platform::Error* error)
{
    platform::Error monitorError;
    if (services().installMonitorHandler && !services().installMonitorHandler(&monitorError))
        return platform::fail(error, monitorError);
    if (!m_streamer)
        return platform::fail(error, m_openError.value_or(platform::Error()));
    gActiveRecorder = this;
    return true;
}

bool XREventRecorder::stopRecording(platform::Error* error)
{
    if (gActiveRecorder == this)
        gActiveRecorder = nullptr;
    if (services().uninstallMonitorHandler)
        services().uninstallMonitorHandler();
    if (!m_streamer)
        return true;
    platform::Error writeError;
    const bool finished = m_streamer->finish(&writeError);
    m_streamer.reset();
    if (!finished) {
        MVLog(kMVLogLevelError, "XREventRecorder could not write the events of %s: %s",
              qUtf8Printable(m_movieFolderPath), qUtf8Printable(writeError.description()));
        return platform::fail(error, writeError);
    }
    return true;
}

void XREventRecorder::setWriteFailureHandler(std::function<void(int errnoValue, const QString& path)> handler)
{
    if (m_streamer)
        m_streamer->setWriteFailureHandler(std::move(handler));
}

bool XREventRecorder::isRecordingKeyboardEvents() const
{
    return m_streamer && (m_streamer->eventAvailability() & XREventStreamer::kKeyboardEventsAvailable);
}

void XREventRecorder::keyboardEvent(const XRPlatformKeyEvent& keyEvent)
{
    XREvent event;
    event.hostTimestamp = XRConvertSecondsToHostTime(keyEvent.timestamp);
    event.timestamp = services().recordingTimeForHostTime ? services().recordingTimeForHostTime(event.hostTimestamp)
                                                          : 0.0;
    event.type = keyEvent.type;
    event.modifierFlags = std::uint32_t(keyEvent.modifierFlags);
    event.keyCode = keyEvent.keyCode;
    if (keyEvent.type != XREventTypeFlagsChanged) {
        event.characters = keyEvent.characters;
        event.charactersIgnoringModifiers = keyEvent.charactersIgnoringModifiers;
    }
    recordEvent(event);
}

void XREventRecorder::mouseEvent(std::uint64_t type, std::uint8_t buttonNumber, QPointF location,
                                 std::uint32_t modifierFlags, std::uint64_t hostTimestamp)
{
    XREvent event;
    event.hostTimestamp = hostTimestamp;
    event.timestamp = services().recordingTimeForHostTime ? services().recordingTimeForHostTime(hostTimestamp) : 0.0;
    event.type = type;
    event.modifierFlags = modifierFlags;
    event.absoluteLocation = location;
    event.buttonNumber = buttonNumber;
    recordEvent(event);
}

void XREventRecorder::recordEvent(const XREvent& event)
{
    // Events before the start, during a pause and after the stop stay out of the files.
    if (!m_streamer || !services().isRecordingAtHostTime || !services().isRecordingAtHostTime(event.hostTimestamp))
        return;
    // A file that says it holds no key events must not hold any: they would show although nobody allowed it.
    const bool keyRelated = XREvent::isKeyEventType(event.type) || event.type == XREventTypeFlagsChanged;
    if (keyRelated && !isRecordingKeyboardEvents())
        return;
    m_streamer->writeEvent(event);
}
