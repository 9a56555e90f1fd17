#include "app/capture/session/XRRecordingStatus.h"

#include "platform/PropertyList.h"

#include <cmath>

namespace {

// Property-list numbers arrive as integers, reals or booleans depending on who wrote them; a value of another
// type (a string, a list) reads as absent rather than being parsed.
qint64 integerValue(const QVariantMap& dictionary, const QString& key)
{
    const QVariant value = dictionary.value(key);
    if (!platform::isPropertyListNumber(value))
        return 0;
    if (platform::isPropertyListReal(value))
        return static_cast<qint64>(value.toDouble());
    return value.toLongLong();
}

quint64 unsignedValue(const QVariantMap& dictionary, const QString& key)
{
    const QVariant value = dictionary.value(key);
    if (!platform::isPropertyListNumber(value))
        return 0;
    if (platform::isPropertyListReal(value)) {
        const double d = value.toDouble();
        return d > 0 ? static_cast<quint64>(d) : 0;
    }
    return value.toULongLong();
}

double doubleValue(const QVariantMap& dictionary, const QString& key)
{
    const QVariant value = dictionary.value(key);
    return platform::isPropertyListNumber(value) ? value.toDouble() : 0.0;
}

bool boolValue(const QVariantMap& dictionary, const QString& key)
{
    const QVariant value = dictionary.value(key);
    return platform::isPropertyListNumber(value) && value.toDouble() != 0.0;
}

}  // namespace

XRRecordingStatus::XRRecordingStatus(const QVariantMap& dictionary)
    : m_recordingState(integerValue(dictionary, XRRecordingStatusStateKey)),
      m_recordingTime(doubleValue(dictionary, XRRecordingStatusTimeKey)),
      m_recordingFileSize(unsignedValue(dictionary, XRRecordingStatusFileSizeKey)),
      m_isRecordingSystemAudio(boolValue(dictionary, XRRecordingStatusSystemAudioKey)),
      m_isRecordingMicrophoneAudio(boolValue(dictionary, XRRecordingStatusMicrophoneAudioKey)),
      m_isRecordingCamera(boolValue(dictionary, XRRecordingStatusCameraKey)),
      m_systemAudioDecibels(doubleValue(dictionary, XRRecordingStatusSystemAudioDecibelsKey)),
      m_microphoneAudioDecibels(doubleValue(dictionary, XRRecordingStatusMicrophoneDecibelsKey))
{
    const QVariant device = dictionary.value(XRRecordingStatusMonitorDeviceKey);
    if (device.metaType().id() == QMetaType::QString)
        m_systemAudioMonitorDeviceUID = device.toString();
}

XRRecordingStatus::XRRecordingStatus(const XRRecordingStatus& other)
{
    *this = other;
}

XRRecordingStatus& XRRecordingStatus::operator=(const XRRecordingStatus& other)
{
    if (this == &other)
        return *this;
    m_recordingState = other.m_recordingState;
    m_recordingTime = other.m_recordingTime;
    m_recordingFileSize = other.m_recordingFileSize;
    m_isRecordingSystemAudio = other.m_isRecordingSystemAudio;
    m_isRecordingMicrophoneAudio = other.m_isRecordingMicrophoneAudio;
    m_isRecordingCamera = other.m_isRecordingCamera;
    m_systemAudioDecibels = other.m_systemAudioDecibels;
    m_microphoneAudioDecibels = other.m_microphoneAudioDecibels;
    setSystemAudioMonitorDeviceUID(other.systemAudioMonitorDeviceUID());
    return *this;
}

QVariantMap XRRecordingStatus::dictionary() const
{
    QVariantMap dictionary{
        {XRRecordingStatusStateKey, QVariant::fromValue<qint64>(m_recordingState)},
        {XRRecordingStatusTimeKey, m_recordingTime},
        {XRRecordingStatusFileSizeKey, QVariant::fromValue<quint64>(m_recordingFileSize)},
        {XRRecordingStatusSystemAudioKey, m_isRecordingSystemAudio},
        {XRRecordingStatusMicrophoneAudioKey, m_isRecordingMicrophoneAudio},
        {XRRecordingStatusCameraKey, m_isRecordingCamera},
        {XRRecordingStatusSystemAudioDecibelsKey, m_systemAudioDecibels},
        {XRRecordingStatusMicrophoneDecibelsKey, m_microphoneAudioDecibels},
    };
    const QString device = systemAudioMonitorDeviceUID();
    if (!device.isNull())
        dictionary.insert(XRRecordingStatusMonitorDeviceKey, device);
    return dictionary;
}

QString XRRecordingStatus::systemAudioMonitorDeviceUID() const
{
    std::lock_guard lock(m_deviceMutex);
    return m_systemAudioMonitorDeviceUID;
}

void XRRecordingStatus::setSystemAudioMonitorDeviceUID(const QString& uid)
{
    std::lock_guard lock(m_deviceMutex);
    m_systemAudioMonitorDeviceUID = uid;
}

bool XRRecordingStatus::operator==(const XRRecordingStatus& other) const
{
    return m_recordingState == other.m_recordingState && m_recordingTime == other.m_recordingTime
        && m_recordingFileSize == other.m_recordingFileSize
        && m_isRecordingSystemAudio == other.m_isRecordingSystemAudio
        && m_isRecordingMicrophoneAudio == other.m_isRecordingMicrophoneAudio
        && m_isRecordingCamera == other.m_isRecordingCamera
        && m_systemAudioDecibels == other.m_systemAudioDecibels
        && m_microphoneAudioDecibels == other.m_microphoneAudioDecibels
        && systemAudioMonitorDeviceUID() == other.systemAudioMonitorDeviceUID();
}

bool XRRecordingStatus::showsSameAs(const XRRecordingStatus& other) const
{
    // Whole seconds as the controls' clock counts them: from zero, a time below zero or not finite reads as zero.
    const auto shownSeconds = [](double seconds) {
        return std::isfinite(seconds) && seconds > 0 ? std::floor(seconds) : 0.0;
    };
    return m_recordingState == other.m_recordingState
        && shownSeconds(m_recordingTime) == shownSeconds(other.m_recordingTime)
        && m_isRecordingSystemAudio == other.m_isRecordingSystemAudio
        && m_isRecordingMicrophoneAudio == other.m_isRecordingMicrophoneAudio
        && m_isRecordingCamera == other.m_isRecordingCamera
        && m_systemAudioDecibels == other.m_systemAudioDecibels
        && m_microphoneAudioDecibels == other.m_microphoneAudioDecibels
        && systemAudioMonitorDeviceUID() == other.systemAudioMonitorDeviceUID();
}
