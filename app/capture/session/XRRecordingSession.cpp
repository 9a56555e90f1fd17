#include "app/capture/session/XRRecordingSession.h"

#include "app/capture/session/PLDiskSpaceChecker.h"
#include "app/capture/core/XRCaptureSession.h"
#include "app/store/events/XREventRecorder.h"
#include "app/store/library/XRFileWritability.h"
#include "app/store/support/XRHostTime.h"
#include "app/store/model/XRScreenCamera.h"
#include "app/store/video/XRFrameStreamer.h"
#include "foundation/MVErrorAdditions.h"
#include "foundation/MVStringAdditions.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/DispatchQueue.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

std::mutex gServicesMutex;
XRRecordingSession::Services& servicesStorage()
{
    static XRRecordingSession::Services services = [] {
        XRRecordingSession::Services defaults;
        defaults.makeDiskSpaceChecker = [](const QString& volumePath, std::uint64_t minimumBytes) {
            return std::unique_ptr<XRSessionDiskSpaceChecker>(
                PLDiskSpaceChecker::checkerForVolume(QUrl::fromLocalFile(volumePath), minimumBytes));
        };
        return defaults;
    }();
    return services;
}

platform::Error applicationError(qint64 code, const QVariantMap& userInfo)
{
    return platform::Error(platform::kApplicationErrorDomain, code, userInfo);
}

const QString kCannotCreateFile =
    QStringLiteral("Tessaro cannot start recording because the recording file could not be created.");

QByteArray text(const QString& string)
{
    return string.toUtf8();
}

}  // namespace

// Recorders hold this, not the session: a report that arrives after the session is gone finds nothing to call.
class XRRecordingSession::RecorderReports : public XRSessionRecorderDelegate
{
public:
    explicit RecorderReports(std::weak_ptr<XRRecordingSession> session) : m_session(std::move(session)) {}

    void screenRecorderStartingAtHostTime(std::uint64_t hostTime) override
    {
        MVLog(kMVLogLevelInfo, "-[XRRecordingSession screenRecorder:startingAtHostTime:] %llu (%f)",
              static_cast<unsigned long long>(hostTime), XRConvertHostTimeToSeconds(hostTime));
    }
    void screenRecorderResumingAtHostTime(std::uint64_t hostTime) override
    {
        MVLog(kMVLogLevelInfo, "-[XRRecordingSession screenRecorder:resumingAtHostTime:] %llu (%f)",
              static_cast<unsigned long long>(hostTime), XRConvertHostTimeToSeconds(hostTime));
    }
    void screenRecorderDidStopRecording() override
    {
        stopped("screenRecorderDidStopRecording:", &XRRecordingSession::m_screenHasFinishedRecording);
    }
    void audioRecorderDidStopRecording() override
    {
        stopped("audioRecorderDidStopRecording:", &XRRecordingSession::m_audioHasFinishedRecording);
    }
    void cameraRecorderDidStopRecording() override
    {
        stopped("cameraRecorderDidStopRecording:", &XRRecordingSession::m_cameraHasFinishedRecording);
    }
    void screenRecorderDidPauseRecording() override
    {
        paused("screenRecorderDidPauseRecording:", &XRRecordingSession::m_screenHasPausedRecording);
    }
    void audioRecorderDidPauseRecording() override
    {
        paused("audioRecorderDidPauseRecording:", &XRRecordingSession::m_audioHasPausedRecording);
    }
    void cameraRecorderDidPauseRecording() override
    {
        paused("cameraRecorderDidPauseRecording:", &XRRecordingSession::m_cameraHasPausedRecording);
    }

private:
    // Always a later turn of the main queue, also when the report comes on the main thread from inside a call
    // of the session: the session's state must not change under its own feet.
    void stopped(const char* what, bool XRRecordingSession::*flag)
    {
        MVLog(kMVLogLevelInfo, "-[XRRecordingSession %s]", what);
        platform::DispatchQueue::main().async([session = m_session, flag] {
            if (auto strong = session.lock())
                strong->recorderDidStop(flag);
        });
    }
    void paused(const char* what, bool XRRecordingSession::*flag)
    {
        MVLog(kMVLogLevelInfo, "-[XRRecordingSession %s]", what);
        platform::DispatchQueue::main().async([session = m_session, flag] {
            if (auto strong = session.lock())
                strong->recorderDidPause(flag);
        });
    }

    const std::weak_ptr<XRRecordingSession> m_session;
};

// Runtime errors come on the capture thread; they are handled on the main queue if the session still exists.
class XRRecordingSession::CaptureSessionReports : public XRCaptureSessionObserver
{
public:
    explicit CaptureSessionReports(std::weak_ptr<XRRecordingSession> session) : m_session(std::move(session)) {}
    void captureSessionDidStartRunning() override {}
    void captureSessionDidStopRunning() override {}
    void captureSessionRuntimeError(const platform::Error& error) override
    {
        platform::DispatchQueue::main().async([session = m_session, error] {
            if (auto strong = session.lock())
                strong->captureSessionError(error);
        });
    }

private:
    const std::weak_ptr<XRRecordingSession> m_session;
};

void XRRecordingSession::setServices(Services services)
{
    std::lock_guard lock(gServicesMutex);
    servicesStorage() = std::move(services);
}

XRRecordingSession::Services XRRecordingSession::services()
{
    std::lock_guard lock(gServicesMutex);
    return servicesStorage();
}

std::shared_ptr<XRRecordingSession> XRRecordingSession::create(const QString& movieFolderPath,
                                                               std::shared_ptr<XRSessionOptions> options,
                                                               const QString& videoCameraDeviceUID,
                                                               const QString& microphoneDeviceUID,
                                                               const QVariantList& microphoneChannelMap,
                                                               bool shouldRecordSystemAudio, platform::Error* error)
{
    MV_ASSERT(options != nullptr);
    const Services services = XRRecordingSession::services();
    std::shared_ptr<XRRecordingSession> session(new XRRecordingSession());
    session->m_movieFolderPath = movieFolderPath;
    session->m_cameraDeviceUID = videoCameraDeviceUID;
    session->m_microphoneDeviceUID = microphoneDeviceUID;
    session->m_microphoneChannelMap = microphoneChannelMap;
    session->m_screenOptions = std::move(options);
    session->m_shouldRecordSystemAudio = shouldRecordSystemAudio;
    session->m_recordingUUID = NSStringUUID();
    session->m_loggingFilePath = QDir(movieFolderPath).filePath(QStringLiteral("Recording.log"));

    MVLog(kMVLogLevelDetail, "-[XRRecordingSession init] %p %s", static_cast<void*>(session.get()),
          text(movieFolderPath).constData());
    for (const QString& line : session->m_screenOptions->descriptionLines())
        MVLog(kMVLogLevelDetail, "\t %s", text(line).constData());

    if (!session->createMovieFolder(error))
        return nullptr;
    MVLogStartWritingToFile(session->m_loggingFilePath, kMVLogLevelInfo, kMVLogFileDurable);

    session->m_clock = std::make_shared<XRRecordingClock>();
    session->m_recorderReports = std::make_shared<RecorderReports>(session);
    if (services.makeScreenRecorder)
        session->m_screenRecorder = services.makeScreenRecorder(movieFolderPath, session->m_recorderReports);
    if (!session->m_screenRecorder) {
        // Nothing could record the screen: keep no half-made package behind.
        session->deleteMovieFolder();
        platform::fail(error, applicationError(0, {{platform::NSLocalizedDescriptionKey,
                                                    QStringLiteral("Tessaro cannot record the screen because no "
                                                                   "screen recorder is available.")}}));
        return nullptr;
    }
    if (services.makeAudioRecorder)
        session->m_audioRecorder = services.makeAudioRecorder(movieFolderPath, session->m_recorderReports);
    if (services.makeCameraRecorder)
        session->m_cameraRecorder =
            services.makeCameraRecorder(movieFolderPath, videoCameraDeviceUID, session->m_recorderReports);
    session->m_eventRecorder = std::make_unique<XREventRecorder>(movieFolderPath);
    // Events that can no longer be written (a full disk) stop the recording as the screen's own frames would.
    session->m_eventRecorder->setWriteFailureHandler(
        [weak = std::weak_ptr<XRRecordingSession>(session)](int errnoValue, const QString& path) {
            platform::DispatchQueue::main().async([weak, errnoValue, path] {
                if (auto strong = weak.lock())
                    strong->askToStop(XRFrameStreamer::writeError(errnoValue, path));
            });
        });

    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard();
    const qint64 minimumBytes = defaults.integerForKey(QStringLiteral("diskSpaceMinimumAvailableBytes"));
    if (defaults.boolForKey(QStringLiteral("stopRecordingIfLowDiskSpaceAvailable")) && minimumBytes > 0
        && services.makeDiskSpaceChecker) {
        const QString moviesFolder = defaults.stringForKey(QStringLiteral("moviesFolderPath"));
        session->m_diskSpaceChecker =
            services.makeDiskSpaceChecker(moviesFolder, static_cast<std::uint64_t>(minimumBytes));
    }
    return session;
}

XRRecordingSession::~XRRecordingSession()
{
    stopObserving();
    stopPeriodicCheckingForMovieFolder();
    releasePreparedRecorders();
    if (m_diskSpaceChecker)
        m_diskSpaceChecker->stop();
    if (m_captureSession && m_captureSessionReports)
        m_captureSession->removeObserver(m_captureSessionReports.get());
    if (!m_loggingFilePath.isEmpty())
        MVLogStopWritingToFile(m_loggingFilePath);
}

bool XRRecordingSession::createMovieFolder(platform::Error* error)
{
    std::error_code code;
    std::filesystem::create_directories(std::filesystem::path(m_movieFolderPath.toStdString()), code);
    if (code) {
        const platform::Error creation = platform::Error::posix(code.value());
        QVariantMap userInfo{
            {platform::NSLocalizedDescriptionKey, kCannotCreateFile},
            {platform::NSLocalizedFailureReasonErrorKey,
             foundation::localizedDescriptionFailureReasonAndSuggestion(creation)},
            {platform::NSUnderlyingErrorKey, QVariant::fromValue(creation)},
        };
        if (XRIsFilePermissionsError(creation)) {
            const QString parent = QFileInfo(m_movieFolderPath).absolutePath();
            const std::optional<platform::Error> test =
                XRTestWritabilityOfFolder(QUrl::fromLocalFile(m_movieFolderPath), true);
            if (test) {
                if (!test->userInfo().value(platform::NSLocalizedDescriptionKey).toString().isEmpty())
                    userInfo.insert(platform::NSLocalizedDescriptionKey, test->localizedDescription());
                if (!test->localizedFailureReason().isEmpty())
                    userInfo.insert(platform::NSLocalizedFailureReasonErrorKey, test->localizedFailureReason());
                if (!test->localizedRecoverySuggestion().isEmpty())
                    userInfo.insert(platform::NSLocalizedRecoverySuggestionErrorKey,
                                    test->localizedRecoverySuggestion());
            } else {
                userInfo.insert(platform::NSLocalizedRecoverySuggestionErrorKey,
                                QStringLiteral("Check that your user has writable file permissions for the Movies "
                                               "folder location below, or change the Movies folder location in "
                                               "Tessaro's preferences.\n\n%1")
                                    .arg(parent));
            }
            const QVariantMap extra = XRExtraUserInfoForFilePermissionsError(QUrl::fromLocalFile(m_movieFolderPath));
            for (auto it = extra.begin(); it != extra.end(); ++it)
                userInfo.insert(it.key(), it.value());
        }
        const platform::Error result = applicationError(kErrorMovieFolder, userInfo);
        MVLog(kMVLogLevelError, "-[XRRecordingSession createMovieFolder:] Error creating movie folder %s. %s",
              text(m_movieFolderPath).constData(), text(creation.description()).constData());
        return platform::fail(error, result);
    }
    if (!QFileInfo(m_movieFolderPath).isDir()) {
        MVLog(kMVLogLevelError,
              "-[XRRecordingSession createMovieFolder:] Double-checked and the movie folder does not exist %s.",
              text(m_movieFolderPath).constData());
        return platform::fail(
            error, applicationError(kErrorMovieFolder,
                                    {{platform::NSLocalizedDescriptionKey, kCannotCreateFile},
                                     {platform::NSLocalizedFailureReasonErrorKey,
                                      QStringLiteral("The movie folder was created, but then subsequently didn't "
                                                     "exist when double-checked.")}}));
    }
    return true;
}

void XRRecordingSession::prepareForRecording(std::function<void(const platform::Error&)> completion)
{
    const Services services = XRRecordingSession::services();
    m_captureSession = services.makeCaptureSession ? services.makeCaptureSession()
                                                   : std::make_shared<XRCaptureSession>();
    m_captureSessionReports = std::make_unique<CaptureSessionReports>(weak_from_this());
    m_captureSession->addObserver(m_captureSessionReports.get());
    m_screenRecorder->setCaptureSession(m_captureSession);
    m_screenRecorder->setRecordingClock(m_clock);
    if (m_audioRecorder)
        m_audioRecorder->setCaptureSession(m_captureSession);
    if (m_cameraRecorder) {
        m_cameraRecorder->setCaptureSession(m_captureSession);
        m_cameraRecorder->setRecordingClock(m_clock);
    }

    // Each step runs only after the previous one reported success; a step's completion may come before the
    // call returns, so the chain holds the session and the caller's completion by value.
    auto finish = [weak = weak_from_this(), completion = std::move(completion)](const platform::Error& error) {
        auto session = weak.lock();
        if (!session)
            return;
        if (error) {
            MVLog(kMVLogLevelError, "-[XRRecordingSession prepareForRecording:] calling back with error");
        } else {
            session->allDidPrepare();
        }
        completion(error);
    };
    prepareScreen([weak = weak_from_this(), finish](const platform::Error& error) {
        auto session = weak.lock();
        if (!session || error)
            return finish(error);
        session->prepareSystemAudio([weak, finish](const platform::Error& error) {
            auto session = weak.lock();
            if (!session || error)
                return finish(error);
            session->prepareMicrophone([weak, finish](const platform::Error& error) {
                auto session = weak.lock();
                if (!session || error)
                    return finish(error);
                session->prepareCamera(finish);
            });
        });
    });
}

void XRRecordingSession::prepareScreen(std::function<void(const platform::Error&)> completion)
{
    m_screenRecorder->prepareToRecordWithOptions(
        m_screenOptions, [weak = weak_from_this(), completion](bool ok, const platform::Error& error) {
            auto session = weak.lock();
            if (!session)
                return;
            // Even a failed preparation may hold the capture stream: the release stops it as well.
            session->m_screenPrepared = true;
            if (!ok) {
                const platform::Error reported = error ? error : applicationError(0, {});
                MVLog(kMVLogLevelError, "-[XRRecordingSession _prepareScreenRecording:] Error preparing screen. %s",
                      text(reported.description()).constData());
                return completion(reported);
            }
            completion(platform::Error());
        });
}

void XRRecordingSession::prepareSystemAudio(std::function<void(const platform::Error&)> completion)
{
    if (!m_shouldRecordSystemAudio) {
        MVLog(kMVLogLevelInfo, "-[XRRecordingSession _prepareSystemAudio:] skipping");
        return completion(platform::Error());
    }
    // The user's setting can ask for system audio on a build or machine that has no audio recorder.
    if (!m_audioRecorder)
        return completion(applicationError(0, {{platform::NSLocalizedDescriptionKey,
                                                QStringLiteral("Tessaro cannot record system audio because "
                                                               "audio recording is not available.")}}));
    m_audioRecorder->prepareToRecordSystemAudio([weak = weak_from_this(), completion](const platform::Error& error) {
        auto session = weak.lock();
        if (!session)
            return;
        // Prepared or half prepared: the default output may already be switched, so the stop must restore it.
        session->m_audioPrepared = true;
        if (error) {
            MVLog(kMVLogLevelError, "-[XRRecordingSession prepareForRecording:] Error preparing system audio. %s",
                  text(error.description()).constData());
            return completion(error);
        }
        session->m_audioRecorder->startPlaythrough();
        completion(platform::Error());
    });
}

void XRRecordingSession::prepareMicrophone(std::function<void(const platform::Error&)> completion)
{
    if (m_microphoneDeviceUID.isEmpty())
        return completion(platform::Error());
    if (!m_audioRecorder)
        return completion(applicationError(0, {{platform::NSLocalizedDescriptionKey,
                                                QStringLiteral("Tessaro cannot record the microphone because "
                                                               "audio recording is not available.")}}));
    platform::Error error;
    const bool ok =
        m_audioRecorder->prepareToRecordDeviceWithUID(m_microphoneDeviceUID, m_microphoneChannelMap, false, &error);
    m_audioPrepared = true;
    if (!ok) {
        if (!error)
            error = applicationError(0, {});
        MVLog(kMVLogLevelError, "-[XRRecordingSession prepareForRecording:] Error preparing microphone. %s",
              text(error.description()).constData());
        return completion(error);
    }
    completion(platform::Error());
}

void XRRecordingSession::prepareCamera(std::function<void(const platform::Error&)> completion)
{
    if (m_cameraDeviceUID.isEmpty())
        return completion(platform::Error());
    if (!m_cameraRecorder)
        return completion(applicationError(0, {{platform::NSLocalizedDescriptionKey,
                                                QStringLiteral("Tessaro cannot record the camera because camera "
                                                               "recording is not available.")}}));
    m_cameraRecorder->prepareToRecordDeviceWithUID(
        m_cameraDeviceUID, [weak = weak_from_this(), completion](bool ok, const platform::Error& error) {
            auto session = weak.lock();
            if (!session)
                return;
            session->m_cameraPrepared = true;
            if (!ok) {
                const platform::Error reported = error ? error : applicationError(0, {});
                MVLog(kMVLogLevelError, "-[XRRecordingSession prepareForRecording:] Error preparing camera. %s",
                      text(reported.description()).constData());
                return completion(reported);
            }
            completion(platform::Error());
        });
}

void XRRecordingSession::allDidPrepare()
{
    const Services services = XRRecordingSession::services();
    if (services.observeWillSleep && !m_stopObservingSleep) {
        m_stopObservingSleep = services.observeWillSleep([weak = weak_from_this()] {
            if (auto session = weak.lock())
                session->willSleep();
        });
    }
    startPeriodicCheckingForMovieFolder();
}

void XRRecordingSession::startPeriodicCheckingForMovieFolder()
{
    if (m_periodicCheckingTimer)
        return;
    m_periodicCheckingTimer = std::make_unique<QTimer>();
    m_periodicCheckingTimer->setInterval(services().folderCheckIntervalMs);
    QObject::connect(m_periodicCheckingTimer.get(), &QTimer::timeout, [this] { periodicChecking(); });
    m_periodicCheckingTimer->start();
}

void XRRecordingSession::stopPeriodicCheckingForMovieFolder()
{
    m_periodicCheckingTimer.reset();
}

void XRRecordingSession::periodicChecking()
{
    if (QFileInfo(m_movieFolderPath).isDir())
        return;
    MVLog(kMVLogLevelError,
          "-[XRRecordingSession periodicChecking] Double-checked and the movie folder does not exist %s.",
          text(m_movieFolderPath).constData());
    askToStop(applicationError(
        kErrorMovieFolder,
        {{platform::NSLocalizedDescriptionKey,
          QStringLiteral("Tessaro stopped recording because the recording file was deleted by another application.")},
         {platform::NSLocalizedRecoverySuggestionErrorKey,
          QStringLiteral("If the recording file is deleted, recording cannot continue. Make sure backup and \"cloud "
                         "sync\" programs are not the issue.")}}));
}

bool XRRecordingSession::startRecordingAtHostTime(std::uint64_t hostTime, platform::Error* error)
{
    MVLog(kMVLogLevelDetail, "-[XRRecordingSession startRecordingAt:] %p %llu (%f)", static_cast<void*>(this),
          static_cast<unsigned long long>(hostTime), XRConvertHostTimeToSeconds(hostTime));
    m_clock->startAtHostTime(hostTime);

    if (m_audioRecorder && (m_shouldRecordSystemAudio || !m_microphoneDeviceUID.isEmpty())) {
        platform::Error audioError;
        if (!m_audioRecorder->startRecordingAtHostTime(hostTime, &audioError)) {
            MVLog(kMVLogLevelError, "-[XRRecordingSession startRecordingAt:] %p Audio error: %s",
                  static_cast<void*>(this), text(audioError.description()).constData());
            return platform::fail(error, audioError);
        }
        m_audioStartedRecording = true;
    }

    // The event recorder admits events by this session's clock; the input feed's own hooks stay as installed.
    XREventRecorder::Services eventServices = XREventRecorder::services();
    eventServices.recordingTimeForHostTime = [clock = m_clock](std::uint64_t t) {
        return clock->recordingTimeForHostTime(t);
    };
    eventServices.isRecordingAtHostTime = [clock = m_clock](std::uint64_t t) { return clock->isRecordingAtHostTime(t); };
    XREventRecorder::setServices(eventServices);
    platform::Error eventError;
    if (!m_eventRecorder->startRecordingAtHostTime(hostTime, &eventError)) {
        // Event files that cannot be written fail the recording; an input feed that cannot be installed only
        // costs the events: the screen is recorded without them, and the event files stay empty and valid.
        if (!m_eventRecorder->openError()) {
            MVLog(kMVLogLevelWarning, "-[XRRecordingSession startRecordingAt:] %p recording without input events: %s",
                  static_cast<void*>(this), text(eventError.description()).constData());
        } else {
            MVLog(kMVLogLevelError, "-[XRRecordingSession startRecordingAt:] %p Event error: %s",
                  static_cast<void*>(this), text(eventError.description()).constData());
            return platform::fail(error, eventError);
        }
    }

    if (m_cameraRecorder && !m_cameraDeviceUID.isEmpty()) {
        platform::Error cameraError;
        if (!m_cameraRecorder->startRecordingAtHostTime(hostTime, &cameraError)) {
            MVLog(kMVLogLevelError, "-[XRRecordingSession startRecordingAt:] %p Camera error: %s",
                  static_cast<void*>(this), text(cameraError.description()).constData());
            return platform::fail(error, cameraError);
        }
        m_cameraStartedRecording = true;
    }

    platform::Error screenError;
    if (!m_screenRecorder->startRecordingAtHostTime(hostTime, &screenError)) {
        MVLog(kMVLogLevelError, "-[XRRecordingSession startRecordingAt:] %p Screen error: %s",
              static_cast<void*>(this), text(screenError.description()).constData());
        return platform::fail(error, screenError);
    }
    m_screenStartedRecording = true;

    if (m_diskSpaceChecker) {
        m_diskSpaceChecker->start([weak = weak_from_this()] {
            auto session = weak.lock();
            if (!session)
                return;
            session->askToStop(applicationError(
                kErrorLowDiskSpace,
                {{platform::NSLocalizedDescriptionKey,
                  QStringLiteral("The recording was stopped because available disk space is low.")},
                 {platform::NSLocalizedRecoverySuggestionErrorKey,
                  QStringLiteral("Make more space available by removing unnecessary files before continuing to "
                                 "record. This warning is configurable in Tessaro's preferences.")}}));
        });
    }
    if (m_captureSession)
        m_captureSession->startRunning();
    MVLog(kMVLogLevelInfo, "-[XRRecordingSession startRecordingAt:] %p Success", static_cast<void*>(this));
    m_didStartRecording = true;
    return true;
}

void XRRecordingSession::pauseAtHostTime(std::uint64_t hostTime)
{
    m_screenHasPausedRecording = m_audioHasPausedRecording = m_cameraHasPausedRecording = false;
    m_clock->pauseAtHostTime(hostTime);
    m_screenRecorder->pauseAtHostTime(hostTime);
    if (m_audioRecorder)
        m_audioRecorder->pauseAtHostTime(hostTime);
    if (m_cameraRecorder)
        m_cameraRecorder->pauseAtHostTime(hostTime);
}

void XRRecordingSession::resumeAtHostTime(std::uint64_t hostTime)
{
    m_clock->resumeAtHostTime(hostTime);
    m_screenRecorder->resumeAtHostTime(hostTime);
    if (m_audioRecorder)
        m_audioRecorder->resumeAtHostTime(hostTime);
    if (m_cameraRecorder)
        m_cameraRecorder->resumeAtHostTime(hostTime);
    if (m_captureSession)
        m_captureSession->startRunning();
}

void XRRecordingSession::stopRecording()
{
    if (m_stopRequested || m_allDidStopRecording)
        return;
    m_stopRequested = true;
    // The delegate may release this session when the end is reported from inside this call.
    const auto self = shared_from_this();
    MVLog(kMVLogLevelInfo, "-[XRRecordingSession stopRecording] stopping screen %s %s",
          m_audioStartedRecording ? "audio" : "", m_cameraStartedRecording ? "camera" : "");
    const std::uint64_t stopAt = XRCurrentHostTime();
    m_clock->stopAtHostTime(stopAt);
    m_eventRecorder->stopRecording();
    if (m_audioStartedRecording) {
        m_audioRecorder->setStopHostTime(stopAt);
        m_audioRecorder->stopRecording();
    }
    if (m_cameraStartedRecording)
        m_cameraRecorder->stopRecording();
    if (m_screenStartedRecording)
        m_screenRecorder->stopRecording();
    if (m_captureSession)
        m_captureSession->stopRunning();
    // Recorders that were prepared for a start that never came: their reports do not hold up the end.
    releasePreparedRecorders();
    if (!m_audioStartedRecording && !m_cameraStartedRecording && !m_screenStartedRecording)
        allDidStopRecording();
    else
        checkForEnd();
    MVLog(kMVLogLevelInfo, "-[XRRecordingSession stopRecording] end");
}

void XRRecordingSession::releasePreparedRecorders()
{
    if (m_screenPrepared && !m_screenStartedRecording && m_screenRecorder) {
        m_screenPrepared = false;
        m_screenRecorder->stopRecording();
    }
    if (m_audioPrepared && !m_audioStartedRecording && m_audioRecorder) {
        m_audioPrepared = false;
        m_audioRecorder->stopRecording();
    }
    if (m_cameraPrepared && !m_cameraStartedRecording && m_cameraRecorder) {
        m_cameraPrepared = false;
        m_cameraRecorder->stopRecording();
    }
}

void XRRecordingSession::recorderDidStop(bool XRRecordingSession::*finishedFlag)
{
    this->*finishedFlag = true;
    checkForEnd();
}

void XRRecordingSession::recorderDidPause(bool XRRecordingSession::*pausedFlag)
{
    this->*pausedFlag = true;
    const bool screenDone = !m_screenRecorder || m_screenHasPausedRecording;
    const bool audioDone = !m_audioRecorder || m_audioHasPausedRecording;
    const bool cameraDone = !m_cameraRecorder || m_cameraHasPausedRecording;
    if (screenDone && audioDone && cameraDone)
        MVLog(kMVLogLevelInfo, "-[XRRecordingSession allDidPauseRecording]");
}

void XRRecordingSession::checkForEnd()
{
    // Only a requested stop ends the session; a recorder that stops on its own reports an error through the
    // controller, whose stop then comes here.
    if (!m_stopRequested || m_allDidStopRecording)
        return;
    const auto done = [](bool exists, bool started, bool finished) { return !exists || !started || finished; };
    if (done(m_screenRecorder != nullptr, m_screenStartedRecording, m_screenHasFinishedRecording)
        && done(m_audioRecorder != nullptr, m_audioStartedRecording, m_audioHasFinishedRecording)
        && done(m_cameraRecorder != nullptr, m_cameraStartedRecording, m_cameraHasFinishedRecording))
        allDidStopRecording();
}

void XRRecordingSession::allDidStopRecording()
{
    if (m_allDidStopRecording)
        return;
    const auto self = shared_from_this();
    m_allDidStopRecording = true;
    // A screen recorder that never started wrote no frame, whatever it counts.
    const std::uint64_t frames =
        m_screenRecorder && m_screenStartedRecording ? m_screenRecorder->numberOfFramesRecorded() : 0;
    MVLog(kMVLogLevelInfo, "-[XRRecordingSession allDidStopRecording]");
    stopPeriodicCheckingForMovieFolder();
    if (!QFileInfo(m_movieFolderPath).isDir())
        MVLog(kMVLogLevelError, "-[XRRecordingSession allDidStopRecording:] %p -- ERROR: Movie folder does NOT exist %s",
              static_cast<void*>(this), text(m_movieFolderPath).constData());
    if (m_diskSpaceChecker) {
        m_diskSpaceChecker->stop();
        m_diskSpaceChecker.reset();
    }
    stopObserving();

    // The recorders go at the end of this pass of the main loop: one of them may be the caller of this end.
    auto screen = std::shared_ptr<XRSessionScreenRecorder>(std::move(m_screenRecorder));
    auto audio = std::shared_ptr<XRSessionAudioRecorder>(std::move(m_audioRecorder));
    auto camera = std::shared_ptr<XRSessionCameraRecorder>(std::move(m_cameraRecorder));
    auto captureSession = std::move(m_captureSession);
    platform::DispatchQueue::main().async([screen, audio, camera, captureSession] {});
    m_camera.reset();
    MVLog(kMVLogLevelInfo, "-[XRRecordingSession allDidStopRecording] autoreleased recorders");

    if (m_delegate)
        m_delegate->recordingSessionDidStopRecording(*this, frames != 0);
}

void XRRecordingSession::stopObserving()
{
    if (m_stopObservingSleep) {
        m_stopObservingSleep();
        m_stopObservingSleep = nullptr;
    }
    if (m_captureSession && m_captureSessionReports)
        m_captureSession->removeObserver(m_captureSessionReports.get());
}

bool XRRecordingSession::isRecording() const
{
    if (m_screenRecorder && m_screenRecorder->isRecording())
        return true;
    return m_didStartRecording && !m_allDidStopRecording;
}

std::uint64_t XRRecordingSession::numberOfBytesRecorded() const
{
    std::uint64_t bytes = 0;
    if (m_screenRecorder)
        bytes += m_screenRecorder->numberOfBytesRecorded();
    if (m_audioRecorder)
        bytes += m_audioRecorder->numberOfBytesRecorded();
    if (m_cameraRecorder)
        bytes += m_cameraRecorder->numberOfBytesRecorded();
    return bytes;
}

bool XRRecordingSession::cameraRecorderIsPrepared() const
{
    return m_cameraRecorder && m_cameraRecorder->isPrepared();
}

void XRRecordingSession::updateMovieBounds()
{
    // A fixed area never follows the pointer: once its camera stands there is nothing to ask the X server.
    if (m_camera && m_screenOptions->initialCameraMode() == XRSessionOptions::XRCameraModeFixed)
        return;
    const Services services = XRRecordingSession::services();
    const double time = m_clock->recordingTimeNow();
    const QPointF mouse = services.mouseLocation ? services.mouseLocation() : QPointF();
    if (!m_camera) {
        const QRectF capture = m_screenOptions->globalCaptureRect();
        const QRectF screen = m_screenOptions->screenFrame();
        m_camera = std::make_unique<XRScreenCamera>(
            XRCameraDimensions{static_cast<std::int32_t>(capture.width()), static_cast<std::int32_t>(capture.height())},
            static_cast<std::int32_t>(screen.x()), static_cast<std::int32_t>(screen.y()),
            static_cast<std::int32_t>(screen.width()), static_cast<std::int32_t>(screen.height()));
        m_camera->setMode(m_screenOptions->cameraMode());
        m_camera->setBounds(capture, mouse, time);
    }
    m_camera->updateBounds(time, mouse);
    m_screenOptions->updateGlobalCaptureRectTo(m_camera->currentBounds());
}

void XRRecordingSession::changeCameraMode(std::int32_t mode)
{
    MV_ASSERT(m_screenOptions->initialCameraMode() != XRSessionOptions::XRCameraModeFixed);
    m_screenOptions->setCameraMode(mode);
    if (m_camera)
        m_camera->setMode(mode);
}

void XRRecordingSession::moveCursorToSuitCamera()
{
    const Services services = XRRecordingSession::services();
    if (!m_camera || !services.warpPointer)
        return;
    const QPointF mouse = services.mouseLocation ? services.mouseLocation() : QPointF();
    services.warpPointer(m_camera->mouseLocationForBounds(mouse, m_screenOptions->globalCaptureRect()));
}

void XRRecordingSession::deleteMovieFolder()
{
    MVLog(kMVLogLevelInfo, "-[XRRecordingSession deleteMovieFolder] %p %s", static_cast<void*>(this),
          text(m_movieFolderPath).constData());
    if (!m_loggingFilePath.isEmpty())
        MVLogStopWritingToFile(m_loggingFilePath);
    QDir(m_movieFolderPath).removeRecursively();
    stopPeriodicCheckingForMovieFolder();
}

void XRRecordingSession::captureSessionError(const platform::Error& error)
{
    const Services services = XRRecordingSession::services();
    platform::Error massaged;
    if (services.massageCaptureSessionError) {
        massaged = services.massageCaptureSessionError(error);
    } else {
        capture::XRCaptureSessionErrorContext context;
        context.isRunning = m_captureSession && m_captureSession->isRunning();
        context.outputFileURL = QUrl::fromLocalFile(m_movieFolderPath);
        massaged = massagedError(error, &context, nullptr);
    }
    massaged.setUserInfoValue(QStringLiteral("Error Source"), QStringLiteral("Capture Session Error Notification"));
    MVLog(kMVLogLevelError, "-[XRRecordingSession captureSessionError:] %s", text(massaged.description()).constData());
    askToStop(massaged);
}

void XRRecordingSession::willSleep()
{
    askToStop(applicationError(
        kErrorSystemSleep,
        {{platform::NSLocalizedDescriptionKey, QStringLiteral("Recording stopped because your computer went to sleep.")},
         {platform::NSLocalizedFailureReasonErrorKey,
          QStringLiteral("Your screen cannot be recorded while your screen or computer is asleep, and Tessaro could "
                         "not stop it from happening.")},
         {QStringLiteral("email"), false}}));
}

void XRRecordingSession::askToStop(const platform::Error& error)
{
    if (m_delegate)
        m_delegate->recordingSessionStopDueToError(*this, error);
}
