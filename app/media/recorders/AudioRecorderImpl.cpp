#include "app/media/recorders/AudioRecorderImpl.h"

#include "app/capture/session/XRRecordingSession.h"
#include "app/store/support/XRHostTime.h"
#include "platform/Bundle.h"
#include "platform/DispatchQueue.h"
#include "platform/Log.h"

void AudioRecorderImpl::pauseAtHostTime(std::uint64_t hostTime)
{
    m_pauseAtHostTime = hostTime;
    MVLog(kMVLogLevelInfo, "%s: (%s) told to pause at %f", m_logName, qPrintable(m_deviceName),
          XRConvertHostTimeToSeconds(hostTime));
}

void AudioRecorderImpl::resumeAtHostTime(std::uint64_t hostTime)
{
    m_resumeAtHostTime = hostTime;
    MVLog(kMVLogLevelInfo, "%s: (%s) told to resume at %f", m_logName, qPrintable(m_deviceName),
          XRConvertHostTimeToSeconds(hostTime));
}

void AudioRecorderImpl::setCaptureSession(std::shared_ptr<XRCaptureSession> captureSession)
{
    m_captureSession = std::move(captureSession);
}

std::optional<AudioSystemDevice::Info> AudioRecorderImpl::deviceInfo(std::uint32_t deviceID, platform::Error* error)
{
    const std::shared_ptr<AudioSystemDevice> device = AudioSystemDevice::deviceWithID(deviceID);
    auto info = device ? device->info() : std::nullopt;
    if (info && !info->name.isEmpty())
        return info;
    platform::fail(error, platform::Error(platform::kApplicationErrorDomain, kErrorNoDevice,
                                          {{platform::NSLocalizedDescriptionKey,
                                            QStringLiteral("Can't start recording the audio device.")},
                                           {platform::NSLocalizedFailureReasonErrorKey,
                                            QStringLiteral("The device with the given id could not be found.")}}));
    return std::nullopt;
}

std::unique_ptr<XRDeviceAudioFileWriter> AudioRecorderImpl::makeWriter(const QString& path, XRAudioFileFormat format,
                                                                       std::uint32_t inputSampleRate,
                                                                       platform::Error* error) const
{
    platform::Error writerError;
    std::unique_ptr<XRDeviceAudioFileWriter> writer = XRDeviceAudioFileWriter::create(
        path, format == XRAudioFileFormat::AppleLossless ? XRDeviceAudioFileWriter::Format::AppleLossless
                                                         : XRDeviceAudioFileWriter::Format::AAC,
        &writerError, inputSampleRate);
    if (writer)
        return writer;
    platform::Error massaged = XRRecordingSession::massagedError(writerError, nullptr, nullptr);
    massaged.setUserInfoValue(QStringLiteral("Error Source"),
                              QStringLiteral("Audio recorder AssetWriter creation Error Notification"));
    MVLog(kMVLogLevelError, "-[%s AVAssetWriter error:] %s", m_logName, qPrintable(writerError.description()));
    platform::fail(error, massaged);
    return nullptr;
}

void AudioRecorderImpl::observeCaptureSession()
{
    m_captureSession->addObserver(this);
    if (m_captureSession->isRunning())
        captureSessionDidStartRunning();
}

void AudioRecorderImpl::beginRecordingAtHostTime(std::uint64_t hostTime)
{
    m_resumeAtHostTime = hostTime;
    MVLog(kMVLogLevelInfo, "%s: (%s) told to start at %f", m_logName, qPrintable(m_deviceName),
          XRConvertHostTimeToSeconds(hostTime));
    m_isPrepared = false;
    m_isRecording = true;
}

void AudioRecorderImpl::stopOnMainQueue(const platform::Error& error)
{
    platform::DispatchQueue::main().async([weak = weak_from_this(), error] {
        if (auto self = weak.lock())
            self->stopRecordingWithError(error);
    });
}

void AudioRecorderImpl::reportStopOnMainQueue(const platform::Error& error)
{
    platform::DispatchQueue::main().async([weak = weak_from_this(), error] {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_isRecording = false;
        if (self->m_delegate)
            self->m_delegate->audioRecorderDidStopRecording(self.get(), error);
    });
}
