#include "app/media/XRAudioRecordingController.h"

#include "app/media/devices/AudioSystem.h"
#include "app/media/loopback/XRSystemAudio.h"
#include "app/media/recorders/VoiceProcessingAudioRecorder.h"
#include "app/store/support/XRHostTime.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/DispatchQueue.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex s_servicesMutex;
XRAudioRecordingController::Services s_services;

constexpr std::uint64_t kSwitchWaitNs = 1'000'000'000;
constexpr std::int64_t kSwitchCheckIntervalNs = 100'000'000;

}  // namespace

void XRAudioRecordingController::setServices(Services services)
{
    std::lock_guard<std::mutex> lock(s_servicesMutex);
    s_services = std::move(services);
}

XRAudioRecordingController::Services XRAudioRecordingController::services()
{
    std::lock_guard<std::mutex> lock(s_servicesMutex);
    return s_services;
}

QString XRAudioRecordingController::outputDeviceFilePath()
{
    QString folder = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(folder).filePath(QStringLiteral("Tessaro Audio Output Device UID"));
}

bool XRAudioRecordingController::writeOutputDeviceFile(const QString& oldUID, const QString& newUID,
                                                       platform::Error* error)
{
    const QVariantMap content{{QStringLiteral("oldDefaultOutputDeviceUID"), oldUID},
                              {QStringLiteral("newDefaultOutputDeviceUID"), newUID}};
    const QByteArray bytes = platform::writePropertyList(content, platform::PropertyListFormat::Xml, error);
    if (bytes.isEmpty())
        return false;
    const QString path = outputDeviceFilePath();
    const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".%1.tmp").arg(::getpid()));
    ::unlink(temporary.constData());
    // Another user of the folder must not be able to plant a link here or read which devices we use.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return platform::fail(error, platform::Error::posix(errno, path));
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int code = errno;
            ::close(fd);
            ::unlink(temporary.constData());
            return platform::fail(error, platform::Error::posix(code, path));
        }
        written += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return platform::fail(error, platform::Error::posix(code, path));
    }
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return platform::fail(error, platform::Error::posix(code, path));
    }
    return true;
}

XRAudioRecordingController::RateChoice XRAudioRecordingController::rateChoiceForOutputRate(double outputRate)
{
    if (outputRate == 44100.0 || outputRate == 48000.0 || outputRate == 96000.0)
        return {outputRate, std::nullopt};
    return {48000.0, 48000.0};
}

XRAudioRecordingController::XRAudioRecordingController(const QString& movieFolderPath,
                                                       std::shared_ptr<XRSessionRecorderDelegate> delegate)
    : mMovieFolderPath(movieFolderPath), m_delegate(std::move(delegate))
{
    MVLog(kMVLogLevelInfo, "XRAudioRecorder created");
}

XRAudioRecordingController::~XRAudioRecordingController()
{
    *m_alive = false;
    if (m_systemAudioLevelMonitor || m_microphoneLevelMonitor) {
        MVLog(kMVLogLevelWarning, "XRAudioRecorder still has references to the audio level monitors");
        if (m_systemAudioLevelMonitor)
            m_systemAudioLevelMonitor->setDelegate(nullptr);
        if (m_microphoneLevelMonitor)
            m_microphoneLevelMonitor->setDelegate(nullptr);
    }
    for (AudioRecorderImpl* recorder : {static_cast<AudioRecorderImpl*>(mMicrophoneRecorder.get()),
                                        static_cast<AudioRecorderImpl*>(mSystemRecorder.get())})
        if (recorder)
            recorder->setDelegate(nullptr);
}

void XRAudioRecordingController::setCaptureSession(std::shared_ptr<XRCaptureSession> captureSession)
{
    m_captureSession = std::move(captureSession);
}

XRAudioFileFormat XRAudioRecordingController::chosenFormat() const
{
    return platform::UserDefaultsStore::standard().boolForKey(QStringLiteral("recordLosslessAudio"))
        ? XRAudioFileFormat::AppleLossless
        : XRAudioFileFormat::AAC;
}

void XRAudioRecordingController::prepareToRecordSystemAudio(Completion completion)
{
    MV_ASSERT(m_captureSession != nullptr);
    AudioSystem& system = AudioSystem::system();
    const std::shared_ptr<AudioSystemDevice> original = system.defaultAudioOutputDevice();
    if (!XRSystemAudio::hasAnExtensionAvailable())
        return completion(platform::Error(
            platform::kApplicationErrorDomain, kErrorNoLoopback,
            {{platform::NSLocalizedDescriptionKey,
              QStringLiteral("Tessaro can't record system audio because the Tessaro Loopback plugin is not installed "
                             "and loaded.")},
             {platform::NSLocalizedRecoverySuggestionErrorKey,
              QStringLiteral("Try uninstalling and reinstalling the plugin.")}}));
    m_loopbackUID = XRSystemAudio::loopbackAudioDeviceUID();
    const std::shared_ptr<AudioSystemDevice> loopback = AudioSystemDevice::deviceWithUID(m_loopbackUID);
    if (!loopback)
        return completion(platform::Error(platform::kApplicationErrorDomain, kErrorNoLoopback, {}));

    // A playthrough left behind by a crash would feed the loopback back into itself.
    XRAudioPlaythroughAVF::unloadStrayPlaythroughs();

    const double originalRate = original ? original->outputSampleRate() : 0.0;
    const RateChoice rates = rateChoiceForOutputRate(originalRate);
    loopback->setOutputSampleRate(rates.loopbackRate);
    if (rates.outputRate && original) {
        mOriginalOutputRate = originalRate;
        original->setOutputSampleRate(*rates.outputRate);
    }

    mSystemRecorder = AVFAudioRecorder::create();
    mSystemRecorder->setCaptureSession(m_captureSession);
    platform::Error error;
    if (!mSystemRecorder->recordFromDevice(loopback->deviceID(), {},
                                           QDir(mMovieFolderPath).filePath(QStringLiteral("System Audio.m4a")),
                                           chosenFormat(), &error)) {
        mSystemRecorder.reset();
        return completion(error);
    }
    mSystemRecorder->setDelegate(this);
    mOriginalSystemAudioOutputDeviceUID = original ? original->UID() : QString();

    if (!system.setDefaultAudioOutputDevice(*loopback, &error)) {
        MVLog(kMVLogLevelError, "-[XRAudioRecorder prepareToRecordSystemAudio:] changing device failed %s",
              qPrintable(error.description()));
        stopRecording();
        return completion(error);
    }
    mAudioSwitchStartedAtNs = XRCurrentHostTime();
    waitForSwitch(std::move(completion));
}

void XRAudioRecordingController::waitForSwitch(Completion completion)
{
    const std::shared_ptr<AudioSystemDevice> current = AudioSystem::system().defaultAudioOutputDevice();
    const bool switched = current && current->UID() == m_loopbackUID;
    if (switched || XRCurrentHostTime() - mAudioSwitchStartedAtNs > kSwitchWaitNs) {
        if (!switched)
            MVLog(kMVLogLevelWarning, "prepareToRecordSystemAudio: going on without seeing the switch");
        return finishSystemAudioPreparation(std::move(completion));
    }
    platform::DispatchQueue::main().asyncAfter(platform::DispatchTime::afterNs(kSwitchCheckIntervalNs),
                                               [this, alive = m_alive, completion]() mutable {
                                                   if (*alive)
                                                       waitForSwitch(std::move(completion));
                                               });
}

void XRAudioRecordingController::finishSystemAudioPreparation(Completion completion)
{
    AudioSystem& system = AudioSystem::system();
    const std::shared_ptr<AudioSystemDevice> current = system.defaultAudioOutputDevice();
    if (!current || current->UID() != m_loopbackUID)
        MVLog(kMVLogLevelWarning, "prepareToRecordSystemAudio warning: The system audio output device did not yet change.");
    platform::Error fileError;
    if (!writeOutputDeviceFile(mOriginalSystemAudioOutputDeviceUID, m_loopbackUID, &fileError))
        MVLog(kMVLogLevelError, "Could not write to '%s'", qPrintable(outputDeviceFilePath()));

    QString monitorUID = mOriginalSystemAudioOutputDeviceUID;
    const Services hooks = services();
    const bool wasLoopback = mOriginalSystemAudioOutputDeviceUID == m_loopbackUID;
    const bool utilityRunning = hooks.loopbackUtilityIsRunning && hooks.loopbackUtilityIsRunning();
    if (wasLoopback || utilityRunning || mOriginalSystemAudioOutputDeviceUID.isEmpty()) {
        QString preselected;
        QString message;
        if (wasLoopback || mOriginalSystemAudioOutputDeviceUID.isEmpty()) {
            if (const auto outputs = system.outputDevices()) {
                for (const auto& device : *outputs) {
                    if (device->name().contains(QLatin1String("Built-in"), Qt::CaseInsensitive)
                        && !XRSystemAudio::isDeviceForSystemAudioRecording(device->UID())) {
                        preselected = device->UID();
                        break;
                    }
                }
            }
            message = QStringLiteral("Your currently selected system audio device output is set to %1. To be able to "
                                     "hear the system audio during the recording and avoid a feedback loop, you must "
                                     "select a different device.")
                          .arg(current ? current->name() : m_loopbackUID);
        } else {
            preselected = mOriginalSystemAudioOutputDeviceUID;
            const auto original = AudioSystemDevice::deviceWithUID(preselected);
            message = QStringLiteral("Soundflowerbed is running and may be directing audio from \"Soundflower (2ch)\" "
                                     "to \"%1\". If so, either turn off Soundflowerbed, select a different device for "
                                     "play-through below, or turn it off.")
                          .arg(original ? original->name() : preselected);
        }
        // A modal panel runs a nested event loop: guard against this controller going away meanwhile.
        const auto alive = m_alive;
        monitorUID = hooks.choosePlaythroughDevice ? hooks.choosePlaythroughDevice(preselected, message) : preselected;
        if (!*alive)
            return;
    }

    if (!monitorUID.isEmpty()) {
        platform::Error error;
        mPlaythrough = XRAudioPlaythroughAVF::create(m_loopbackUID, monitorUID, &error);
        if (!mPlaythrough) {
            MVLog(kMVLogLevelError,
                  "prepareToRecordSystemAudio Error: Could not add the audio preview output to capture session 2. %s",
                  qPrintable(error.description()));
            stopRecording();
            return completion(error);
        }
        const auto loopback = AudioSystemDevice::deviceWithUID(m_loopbackUID);
        if (loopback) {
            loopback->setMuted(false, true);
            loopback->setMuted(false, false);
        }
        mPlaythrough->setOutputDeviceVolumeMimicksInput(true);
    }

    m_systemAudioLevelMonitor = std::make_unique<XRAudioLevelMonitor>();
    if (m_systemAudioLevelMonitor->startRunning(m_loopbackUID, {1, 2})) {
        m_systemAudioLevelMonitor->setDelegate(this);
        m_systemAudioLevelMonitor->resume();
    } else {
        m_systemAudioLevelMonitor.reset();
    }
    mIsRecordingSystemAudio = true;
    completion(platform::Error());
}

void XRAudioRecordingController::startPlaythrough()
{
    if (!mPlaythrough)
        return;
    platform::Error error;
    if (!mPlaythrough->start(&error))
        MVLog(kMVLogLevelError, "[XRAudioRecorder] playthrough did not start: %s", qPrintable(error.description()));
}

bool XRAudioRecordingController::prepareToRecordDeviceWithUID(const QString& uid, const QVariantList& channelMap,
                                                              bool echoCancelSystemAudio, platform::Error* error)
{
    MV_ASSERT(m_captureSession != nullptr);
    if (echoCancelSystemAudio)
        MV_ASSERT(mSystemRecorder);
    const std::shared_ptr<AudioSystemDevice> device = AudioSystemDevice::deviceWithUID(uid);
    const QString path = QDir(mMovieFolderPath).filePath(QStringLiteral("Microphone Audio.m4a"));
    bool prepared = false;
    if (echoCancelSystemAudio) {
        auto recorder = VoiceProcessingAudioRecorder::create();
        recorder->setCaptureSession(m_captureSession);
        mMicrophoneRecorder = recorder;
        prepared = recorder->recordFromDevice(device ? device->deviceID() : 0, mSystemRecorder, channelMap, path,
                                              chosenFormat(), error);
    } else {
        auto recorder = AVFAudioRecorder::create();
        recorder->setCaptureSession(m_captureSession);
        mMicrophoneRecorder = recorder;
        prepared = recorder->recordFromDevice(device ? device->deviceID() : 0, channelMap, path, chosenFormat(), error);
    }
    if (!prepared) {
        mMicrophoneRecorder.reset();
        return false;
    }
    std::set<std::uint32_t> channels;
    if (channelMap.size() == 2)
        for (const QVariant& entry : channelMap)
            if (entry.toLongLong() > 0)
                channels.insert(static_cast<std::uint32_t>(entry.toLongLong()));
    m_microphoneLevelMonitor = std::make_unique<XRAudioLevelMonitor>();
    if (m_microphoneLevelMonitor->startRunning(uid, channels)) {
        m_microphoneLevelMonitor->setDelegate(this);
        m_microphoneLevelMonitor->resume();
    } else {
        m_microphoneLevelMonitor.reset();
    }
    mMicrophoneRecorder->setDelegate(this);
    mIsRecordingMicrophoneAudio = true;
    return true;
}

bool XRAudioRecordingController::startRecordingAtHostTime(std::uint64_t hostTime, platform::Error* error)
{
    MVLog(kMVLogLevelInfo, "[XRAudioRecorder startRecording:%llu] (%f)", static_cast<unsigned long long>(hostTime),
          XRConvertHostTimeToSeconds(hostTime));
    if (mMicrophoneRecorder && !mMicrophoneRecorder->startRecordingAtHostTime(hostTime, error))
        return false;
    if (mSystemRecorder && !mSystemRecorder->startRecordingAtHostTime(hostTime, error))
        return false;
    mIsRecording = true;
    return true;
}

void XRAudioRecordingController::pauseAtHostTime(std::uint64_t hostTime)
{
    if (mMicrophoneRecorder)
        mMicrophoneRecorder->pauseAtHostTime(hostTime);
    if (mSystemRecorder)
        mSystemRecorder->pauseAtHostTime(hostTime);
}

void XRAudioRecordingController::resumeAtHostTime(std::uint64_t hostTime)
{
    if (mMicrophoneRecorder)
        mMicrophoneRecorder->resumeAtHostTime(hostTime);
    if (mSystemRecorder)
        mSystemRecorder->resumeAtHostTime(hostTime);
}

void XRAudioRecordingController::stopRecording()
{
    MVLog(kMVLogLevelInfo, "XRAudioRecorder stopRecording");
    // Each recorder finishes its file before its stop returns, which takes as long as the audio up to the stop is
    // on its way: both files end at one moment, the recording's, not the system audio's later.
    const std::uint64_t stopAt = m_stopHostTime != 0 ? m_stopHostTime : XRCurrentHostTime();
    m_stopHostTime = 0;
    for (AudioRecorderImpl* recorder : {mMicrophoneRecorder.get(), static_cast<AudioRecorderImpl*>(mSystemRecorder.get())})
        if (recorder)
            recorder->setStopHostTime(stopAt);
    if (mMicrophoneRecorder) {
        mMicrophoneRecorder->stopRecording();
        mMicrophoneRecorder->setDelegate(nullptr);
        mMicrophoneRecorder.reset();
    }
    // After the microphone: a voice-processing recorder reads the system audio's device as its echo reference.
    if (mSystemRecorder) {
        mSystemRecorder->stopRecording();
        mSystemRecorder->setDelegate(nullptr);
        mSystemRecorder.reset();
    }
    if (mPlaythrough) {
        mPlaythrough->stop();
        mPlaythrough.reset();
    }
    if (!mOriginalSystemAudioOutputDeviceUID.isEmpty()) {
        platform::Error error;
        const std::shared_ptr<AudioSystemDevice> original =
            AudioSystemDevice::deviceWithUID(mOriginalSystemAudioOutputDeviceUID);
        if (original && mOriginalOutputRate > 0)
            original->setOutputSampleRate(mOriginalOutputRate);
        if (!original || !AudioSystem::system().setDefaultAudioOutputDevice(*original, &error)) {
            if (!error)
                error = platform::Error(QStringLiteral("CoreAudioErrorDomain"), PA_ERR_NOENTITY,
                                        {{platform::NSLocalizedDescriptionKey,
                                          QStringLiteral("The default audio output device on the system could not "
                                                         "be changed.")}});
            error.setUserInfoValue(QStringLiteral("email"), true);
            MVLog(kMVLogLevelError, "stopRecording setSystemAudioOutputDeviceID %s", qPrintable(error.description()));
            if (const Services hooks = services(); hooks.presentError)
                hooks.presentError(error);
        }
        mOriginalSystemAudioOutputDeviceUID.clear();
        mOriginalOutputRate = 0.0;
        QFile::remove(outputDeviceFilePath());
    }
    for (std::unique_ptr<XRAudioLevelMonitor>* monitor : {&m_systemAudioLevelMonitor, &m_microphoneLevelMonitor}) {
        if (*monitor) {
            (*monitor)->setDelegate(nullptr);
            (*monitor)->stopRunning();
            monitor->reset();
        }
    }
    mIsRecordingSystemAudio = mIsRecordingMicrophoneAudio = mIsRecording = false;
    MVLog(kMVLogLevelInfo, "XRAudioRecorder stopRecording end");
    if (m_delegate)
        m_delegate->audioRecorderDidStopRecording();
}

std::uint64_t XRAudioRecordingController::numberOfBytesRecorded() const
{
    std::uint64_t bytes = 0;
    if (mMicrophoneRecorder)
        bytes += mMicrophoneRecorder->numberOfBytesRecorded();
    if (mSystemRecorder)
        bytes += mSystemRecorder->numberOfBytesRecorded();
    return bytes;
}

QString XRAudioRecordingController::systemAudioMonitorDeviceUID() const
{
    return mPlaythrough ? mPlaythrough->audioPreviewDeviceUID() : QString();
}

void XRAudioRecordingController::changeSystemAudioMonitorDeviceUID(const QString& uid)
{
    if (mPlaythrough)
        mPlaythrough->changeOutputDeviceUID(uid);
}

void XRAudioRecordingController::startMonitoringAudioLevels()
{
    for (const auto* monitor : {&m_systemAudioLevelMonitor, &m_microphoneLevelMonitor})
        if (*monitor)
            (*monitor)->resume();
}

void XRAudioRecordingController::stopMonitoringAudioLevels()
{
    for (const auto* monitor : {&m_systemAudioLevelMonitor, &m_microphoneLevelMonitor})
        if (*monitor)
            (*monitor)->pause();
}

void XRAudioRecordingController::audioRecorderDidPauseRecording(AudioRecorderImpl*)
{
    if (m_delegate)
        m_delegate->audioRecorderDidPauseRecording();
}

void XRAudioRecordingController::audioRecorderDidStopRecording(AudioRecorderImpl*, const platform::Error& error)
{
    if (!error)
        return;
    MVLog(kMVLogLevelError, "audioRecorder:stoppedRecordingDueToError: %s", qPrintable(error.description()));
    platform::DispatchQueue::main().async([error] {
        if (const Services hooks = services(); hooks.stopRecordingDueToError)
            hooks.stopRecordingDueToError(error);
    });
}

void XRAudioRecordingController::audioLevelMonitorDidUpdate(XRAudioLevelMonitor* monitor)
{
    if (monitor == m_systemAudioLevelMonitor.get())
        m_systemAudioAverageDecibelsAcrossChannels = monitor->averageDecibelsAcrossChannels();
    else if (monitor == m_microphoneLevelMonitor.get())
        m_microphoneAverageDecibelsAcrossChannels = monitor->averageDecibelsAcrossChannels();
}
