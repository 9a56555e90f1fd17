#include "app/media/camera/XRAVCameraRecorder.h"

#include "app/capture/session/XRCaptureDeviceServices.h"
#include "app/capture/session/XRCaptureErrors.h"
#include "app/capture/session/XRCapturePermissions.h"
#include "app/capture/core/XRRecordingClock.h"
#include "app/capture/session/XRRecordingSession.h"
#include "app/media/camera/XRCameraEncoder.h"
#include "app/media/camera/XRCameraFrameConverter.h"
#include "app/media/camera/XRCameraMovieWriter.h"
#include "app/media/camera/XRCameraPreviewSink.h"
#include "app/media/camera/XRV4L2Camera.h"
#include "app/store/support/XRHostTime.h"
#include "foundation/MVDispatchHelpers.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/DispatchQueue.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"

#include <QDir>
#include <QFile>

extern "C" {
#include <libavutil/frame.h>
}

#include <cerrno>
#include <mutex>

namespace {

std::mutex& servicesMutex()
{
    static std::mutex mutex;
    return mutex;
}

XRAVCameraRecorder::Services& sharedServices()
{
    static XRAVCameraRecorder::Services services;
    return services;
}

const QString kCantStart = QStringLiteral("Can't start recording the camera.");

platform::Error applicationError(qint64 code, const QString& reason)
{
    return platform::Error(platform::kApplicationErrorDomain, code,
                           {{platform::NSLocalizedDescriptionKey, kCantStart},
                            {platform::NSLocalizedFailureReasonErrorKey, reason}});
}

QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

QString fourCC(std::uint32_t code)
{
    QString text;
    for (int i = 0; i < 4; ++i)
        text += QChar(char((code >> (8 * i)) & 0xff));
    return text;
}

constexpr std::int32_t kPreviewMaxWidth = 640;
constexpr std::int32_t kPreviewMaxHeight = 640;

}  // namespace

void XRAVCameraRecorder::setServices(Services services)
{
    std::lock_guard<std::mutex> lock(servicesMutex());
    sharedServices() = std::move(services);
}

XRAVCameraRecorder::Services XRAVCameraRecorder::services()
{
    std::lock_guard<std::mutex> lock(servicesMutex());
    Services services = sharedServices();
    if (!services.cameras)
        services.cameras = [] {
            const XRCaptureDeviceServices devices = captureDeviceServices();
            return devices.devices ? devices.devices(platform::CaptureMediaType::Video) : platform::videoCaptureDevices();
        };
    if (!services.currentHostTime)
        services.currentHostTime = [] { return XRCurrentHostTime(); };
    return services;
}

XRAVCameraRecorder::XRAVCameraRecorder(QString movieFolderPath, Delegate delegate)
    : XRCameraRecorder(std::move(movieFolderPath), std::move(delegate)), m_services(services())
{
}

XRAVCameraRecorder::~XRAVCameraRecorder()
{
    if (m_observingCaptureSession && captureSession())
        captureSession()->removeObserver(this);
    if (m_camera)
        m_camera->stopStreaming();
    m_encoder.reset();
}

QString XRAVCameraRecorder::outputFilePath() const
{
    return QDir(movieFolderPath()).filePath(QStringLiteral("Camera.mov"));
}

void XRAVCameraRecorder::prepareToRecordDeviceWithUID(const QString& uid, PrepareCompletion completion)
{
    MV_ASSERT(captureSession() != nullptr);
    platform::Error error;
    // Every way out of a failed preparation gives the camera back, so another program (or the next recording)
    // can take it; a half-made preparation is never left behind.
    if (!prepare(uid, &error)) {
        releaseDevice();
        completion(false, error);
        return;
    }
    m_isPrepared = true;
    completion(true, {});
}

bool XRAVCameraRecorder::prepare(const QString& uid, platform::Error* error)
{
    if (uid.isEmpty())
        return platform::fail(error, applicationError(-402, QStringLiteral("Camera recording is turned on, but no device UID is set.")));

    // The file is made at the first frame, when its size is known; a folder that cannot take it fails now.
    {
        QFile probe(outputFilePath());
        const bool existed = probe.exists();
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Append)) {
            platform::Error writerError = platform::Error::posix(
                errno ? errno : EACCES, QStringLiteral("Cannot create %1").arg(outputFilePath()));
            platform::Error massaged = XRRecordingSession::massagedError(writerError, nullptr, nullptr);
            massaged.setUserInfoValue(QStringLiteral("Error Source"),
                                      QStringLiteral("Camera recorder AssetWriter creation Error Notification"));
            MVLog(kMVLogLevelError, "-[XRAVCameraRecorder AVAssetWriter error:] %s", utf8(massaged.description()).constData());
            return platform::fail(error, massaged);
        }
        probe.close();
        if (!existed)
            probe.remove();
    }

    bool found = false;
    for (const platform::CaptureDevice& device : m_services.cameras())
        if (device.uniqueID == uid) {
            m_device = device;
            found = true;
            break;
        }
    if (!found)
        return platform::fail(error, applicationError(-402, QStringLiteral("No device with the given UID (%1) exists.").arg(uid)));

    platform::Error openError;
    m_camera = XRV4L2Camera::open(m_device.devicePath, &openError);
    if (!m_camera) {
        MVLog(kMVLogLevelError, "Camera recorder couldn't record from device: %s", utf8(m_device.localizedName).constData());
        if (capture::isAuthorizationFailure(openError))
            return platform::fail(error, capture::tessaroErrorForDevice(m_device, openError));
        return platform::fail(
            error,
            platform::Error(platform::kApplicationErrorDomain, -1701,
                            {{platform::NSLocalizedDescriptionKey,
                              QStringLiteral("Camera recording could not be setup because the device input could not "
                                             "be established.")},
                             {platform::NSLocalizedFailureReasonErrorKey, openError.localizedFailureReason()},
                             {platform::NSLocalizedRecoverySuggestionErrorKey, openError.localizedRecoverySuggestion()},
                             {platform::NSUnderlyingErrorKey, QVariant::fromValue(openError)},
                             {QStringLiteral("inputUID"), m_device.uniqueID},
                             {QStringLiteral("inputName"), m_device.localizedName},
                             {QStringLiteral("inputFormat"), QString()},
                             {QStringLiteral("inputModel"), m_device.modelID}}));
    }

    // The shared capture session takes the camera only before it runs.
    if (captureSession()->isRunning())
        return platform::fail(error, applicationError(-403, QStringLiteral("The capture session said it can't accept the input.")));

    if (!chooseDeviceFormatAndFrameRate(error))
        return false;
    setFileOutputSettingsAndFrameRate();
    if (!platform::UserDefaultsStore::standard().boolForKey(QStringLiteral("SkipVideoCameraConfig"))
        && !configureDeviceFormatAndFrameRate(error))
        return false;

    captureSession()->addObserver(this);
    m_observingCaptureSession = true;
    return true;
}

bool XRAVCameraRecorder::chooseDeviceFormatAndFrameRate(platform::Error* error)
{
    const platform::MediaTime desiredFrameDuration(1, 30);
    const double desiredFrameRate = double(desiredFrameDuration.timescale()) / double(desiredFrameDuration.value());
    // Only the pictures we can decode count: a camera's compressed streams other than MJPEG are left out.
    const XRCaptureDeviceFormats formats = AVCaptureDeviceFilterFormatsWithBlock(
        m_camera->formats(), [](const XRCaptureDeviceFormat& f) { return XRCameraFrameConverter::supportsCodec(f.codec); });
    std::optional<XRCaptureDeviceFormat> format = mv_bestFormatForDimensions(formats, kDesiredWidth, kDesiredHeight,
                                                                             desiredFrameRate, 0, kFormatOptions);
    // A camera with nothing we can record (a metadata node, an output) fails the preparation, not the process.
    if (!format)
        return platform::fail(error, applicationError(-402, QStringLiteral("The device with the given UID (%1) offers "
                                                                           "no video format that can be recorded.")
                                                                .arg(m_device.uniqueID)));
    m_chosenFormat = *format;
    m_chosenFrameRate = mv_frameRateClosestTo(m_chosenFormat, desiredFrameRate);
    m_chosenFrameDuration = mv_frameDurationClosestTo(m_chosenFormat, desiredFrameDuration);
    return true;
}

void XRAVCameraRecorder::setFileOutputSettingsAndFrameRate()
{
    // The output keeps at most 30 frames a second whatever the camera sends; the longest gap is the camera's.
    MVLog(kMVLogLevelDetail, "Camera file output video connection videoMinFrameDuration setting to (1000, 30000) - 30 fps");
    m_minFrameDurationNs = 1'000'000'000LL * 1000 / 30000;
}

bool XRAVCameraRecorder::configureDeviceFormatAndFrameRate(platform::Error* error)
{
    MV_ASSERT(m_chosenFormat.width > 0);
    const QByteArray name = utf8(m_device.localizedName);
    if (m_deviceIsLocked) {
        MVLog(kMVLogLevelDetail, "%s is already locked for configuration.", name.constData());
    } else {
        platform::Error lockError;
        if (!m_camera->lockForConfiguration(&lockError)) {
            MVLog(kMVLogLevelError, "Could not lock %s for configuration: %s", name.constData(),
                  utf8(lockError.description()).constData());
            return platform::fail(error, lockError);
        }
        MVLog(kMVLogLevelInfo, "Locked %s for configuration.", name.constData());
        m_deviceIsLocked = true;
    }
    if (!m_camera->setActiveFormat(m_chosenFormat, error) || !m_camera->setActiveFrameDuration(m_chosenFrameDuration, error))
        return false;
    MVLog(kMVLogLevelDetail, "Wanted format with dims {%d x %d} with frame rate %f (%lld, %d)", kDesiredWidth,
          kDesiredHeight, kDesiredFrameRate, 1LL, 30);
    MVLog(kMVLogLevelDetail, "Decided best format, with frame rate %f (%lld, %d), is: [vide/%s] {%d x %d}",
          m_chosenFrameRate, static_cast<long long>(m_chosenFrameDuration.value()), m_chosenFrameDuration.timescale(),
          utf8(fourCC(m_chosenFormat.codec)).constData(), m_chosenFormat.width, m_chosenFormat.height);
    return true;
}

void XRAVCameraRecorder::releaseDevice()
{
    if (m_observingCaptureSession && captureSession()) {
        captureSession()->removeObserver(this);
        m_observingCaptureSession = false;
    }
    if (m_camera) {
        m_camera->stopStreaming();
        m_camera->unlockForConfiguration();
    }
    m_deviceIsLocked = false;
    m_camera.reset();
}

bool XRAVCameraRecorder::startRecordingAtHostTime(std::uint64_t hostTime, platform::Error*)
{
    m_resumeAtHostTime = hostTime;
    m_isPrepared = false;
    m_isRecording = true;
    m_didReportStop = false;
    return true;
}

void XRAVCameraRecorder::pauseAtHostTime(std::uint64_t hostTime)
{
    m_pauseAtHostTime = hostTime;
}

void XRAVCameraRecorder::resumeAtHostTime(std::uint64_t hostTime)
{
    m_resumeAtHostTime = hostTime;
}

void XRAVCameraRecorder::captureSessionDidStartRunning()
{
    if (!isRecording() || !m_camera || m_camera->isStreaming())
        return;
    platform::Error error;
    if (!startStreaming(&error)) {
        MVLog(kMVLogLevelError, "XRAVCameraRecorder could not start the camera: %s", utf8(error.description()).constData());
        askToStopRecording(error);
    }
}

bool XRAVCameraRecorder::startStreaming(platform::Error* error)
{
    m_converter = std::make_unique<XRCameraFrameConverter>();
    return m_camera->startStreaming([this](const XRCameraBuffer& buffer) { captureOutput(buffer); },
                                    [this](const platform::Error& failure) { cameraFailed(failure); }, error);
}

void XRAVCameraRecorder::captureOutput(const XRCameraBuffer& buffer)
{
    if (!m_deliverFrames)
        return;
    // The limit keeps every other picture of a 60 fps camera, and lets a 30 fps camera's late picture and the
    // prompt one after it both through.
    if (m_minFrameDurationNs > 0 && m_lastDeliveredNs != 0
        && buffer.timestampNs - m_lastDeliveredNs < m_minFrameDurationNs * 6 / 10)
        return;
    m_lastDeliveredNs = buffer.timestampNs;

    const std::uint64_t hostTime = XRCameraHostTimeForPicture(buffer.hasHostTime, buffer.timestampNs,
                                                              m_services.currentHostTime());
    if (!m_finishedSettingUp) {
        finishSettingUp(buffer.width, buffer.height);
        return;
    }

    if (const std::uint64_t resume = m_resumeAtHostTime.load(); resume != 0 && hostTime >= resume) {
        m_writing = true;
        m_resumeAtHostTime = 0;
    }
    if (const std::uint64_t pause = m_pauseAtHostTime.load(); pause != 0 && hostTime >= pause) {
        m_writing = false;
        m_pauseAtHostTime = 0;
        if (delegate())
            delegate()->cameraRecorderDidPauseRecording();
    }

    const std::shared_ptr<XRCameraPreviewSink> preview = XRCameraPreviewSink::shared();
    const bool previewing = preview && preview->isDisplayedInFloatingWindow();
    AVFrame* picture = nullptr;
    if (m_writing && m_encoder && m_clock) {
        const double recordingTime = m_clock->recordingTimeForHostTime(hostTime);
        std::int64_t pts = platform::MediaTime::fromSeconds(recordingTime, XRCameraMovieWriter::kTimescale).value();
        if (pts > m_lastPTS || m_lastPTS == INT64_MIN) {
            picture = m_encoder->takeFrame();
            platform::Error error;
            if (!picture) {
                static std::atomic<double> lastLog{0};
                __AllowOnceEvery([] { MVLog(kMVLogLevelWarning, "XRAVCameraRecorder: the encoder is behind, picture dropped"); },
                                 &lastLog, 5.0);
            } else if (!m_converter->convert(buffer, picture, &error)) {
                m_encoder->giveBack(picture);
                picture = nullptr;
                static std::atomic<double> lastLog{0};
                __AllowOnceEvery([&] { MVLog(kMVLogLevelWarning, "XRAVCameraRecorder skipped a picture: %s",
                                             utf8(error.description()).constData()); },
                                 &lastLog, 5.0);
            } else {
                if (m_lastPTS == INT64_MIN)
                    pts = 0;
                m_lastPTS = pts;
                if (previewing)
                    preview->displayPicture(m_converter->previewImage(picture, kPreviewMaxWidth, kPreviewMaxHeight), hostTime);
                m_encoder->submit(picture, platform::MediaTime(pts, XRCameraMovieWriter::kTimescale));
                ++m_framesWritten;
                return;
            }
        }
    }
    if (previewing) {
        if (!m_previewFrame)
            m_previewFrame.reset(av_frame_alloc());
        if (m_previewFrame && m_converter->convert(buffer, m_previewFrame.get(), nullptr))
            preview->displayPicture(m_converter->previewImage(m_previewFrame.get(), kPreviewMaxWidth, kPreviewMaxHeight), hostTime);
    }
}

bool XRAVCameraRecorder::waitForEncoder(int timeoutMs)
{
    XRCameraEncoder* encoder = m_encoder.get();
    return !encoder || encoder->waitUntilWritten(timeoutMs);
}

void XRAVCameraRecorder::finishSettingUp(std::int32_t width, std::int32_t height)
{
    m_finishedSettingUp = true;
    platform::Error error;
    std::unique_ptr<XRCameraMovieWriter> writer = XRCameraMovieWriter::create(
        outputFilePath(), width, height, m_chosenFrameRate > 0 && m_chosenFrameRate < 1000 ? m_chosenFrameRate : 30.0, &error);
    if (!writer) {
        error.setUserInfoValue(QStringLiteral("Error Source"), QStringLiteral("Camera recorder AssetWriter startWriting Error"));
        MVLog(kMVLogLevelError, "-[XRAVCameraRecorder AVAssetWriter startWriting error:] %s", utf8(error.description()).constData());
        m_deliverFrames = false;
        m_didEncounterOutputFileError = true;
        askToStopRecording(error);
        return;
    }
    // A failed append ends the file's growth; the stop then writes its trailer so what was written plays.
    m_encoder = std::make_unique<XRCameraEncoder>(std::move(writer), [this](const platform::Error& failure) {
        MVLog(kMVLogLevelError, "XRAVCameraRecorder append failed: %s", utf8(failure.description()).constData());
        m_deliverFrames = false;
        m_didEncounterOutputFileError = true;
        askToStopRecording(failure);
        didStopRecording();
    });
    m_didStartRecordingToFile = true;
}

void XRAVCameraRecorder::cameraFailed(const platform::Error& failure)
{
    // Unplugged, or the driver gave up: what was written stays a playable file, and the recording stops.
    MVLog(kMVLogLevelError, "XRAVCameraRecorder lost the camera: %s", utf8(failure.description()).constData());
    m_deliverFrames = false;
    platform::Error error(capture::AVFoundationErrorDomain, capture::AVErrorDeviceWasDisconnected,
                          {{platform::NSLocalizedDescriptionKey, failure.localizedDescription()},
                           {platform::NSUnderlyingErrorKey, QVariant::fromValue(failure)},
                           {capture::AVErrorDeviceKey, QVariant::fromValue(m_device)}});
    if (m_encoder) {
        platform::Error finishError;
        if (!m_encoder->finish(&finishError))
            MVLog(kMVLogLevelError, "XRAVCameraRecorder could not finish the file: %s",
                  utf8(finishError.description()).constData());
    }
    askToStopRecording(error);
    didStopRecording();
}

void XRAVCameraRecorder::stopRecording()
{
    MVLog(kMVLogLevelInfo, "XRAVCameraRecorder stopRecording");
    if (!isRecording()) {
        releaseDevice();
        didStopRecording();
        return;
    }
    // Joining the capture thread is the queue's barrier: no frame is being appended while the file is finished.
    if (m_camera)
        m_camera->stopStreaming();
    if (m_didStartRecordingToFile)
        stopWriting();
    releaseDevice();
    didStopRecording();
}

void XRAVCameraRecorder::stopWriting()
{
    if (!m_encoder)
        return;
    m_writing = false;
    MVLog(kMVLogLevelInfo, "[XRAVCameraRecorder _stopWriting]");
    platform::Error writerError;
    const bool failedBefore = m_didEncounterOutputFileError.load();
    const bool finished = m_encoder->finish(&writerError);
    if (failedBefore)
        return;  // reported when it happened
    if (finished) {
        MVLog(kMVLogLevelInfo, "[XRAVCameraRecorder _stopWriting] writing completed");
        return;
    }
    m_didEncounterOutputFileError = true;
    askToStopRecording(writerError);
}

void XRAVCameraRecorder::askToStopRecording(const platform::Error& writerError)
{
    platform::Error error;
    if (writerError.domain() == capture::AVFoundationErrorDomain
        && (writerError.code() == capture::AVErrorDiskFull || writerError.code() == capture::AVErrorDeviceWasDisconnected)) {
        // The session's texts for a full disk and a lost camera.
        error = XRRecordingSession::massagedError(writerError, nullptr, &m_device);
    } else {
        error = platform::Error(capture::AVFoundationErrorDomain, writerError.code(),
                                {{platform::NSLocalizedDescriptionKey,
                                  QStringLiteral("The camera recording was stopped because of an error.")},
                                 {platform::NSLocalizedFailureReasonErrorKey,
                                  QStringLiteral("Try recording again. If the problem persists, you may want to "
                                                 "contact Tessaro Support for more information.")},
                                 {platform::NSUnderlyingErrorKey, QVariant::fromValue(writerError)}});
    }
    error.setUserInfoValue(QStringLiteral("source"), QStringLiteral("Camera recorder"));
    MVLog(kMVLogLevelError, "[XRAVCameraRecorder _stopWriting] Error: %s", utf8(error.description()).constData());
    if (auto stop = m_services.stopRecordingDueToError)
        platform::DispatchQueue::main().async([stop, error] { stop(error); });
}

void XRAVCameraRecorder::didStopRecording()
{
    if (m_didReportStop.exchange(true))
        return;
    MVLog(kMVLogLevelInfo, "XRAVCameraRecorder _didStopRecording");
    // The configuration lock goes with the report; the node itself is closed on the main thread (stopRecording,
    // or the destructor) since this may run on the capture thread, which cannot join itself.
    if (m_camera)
        m_camera->unlockForConfiguration();
    m_deviceIsLocked = false;
    m_isPrepared = false;
    m_isRecording = false;
    if (delegate())
        delegate()->cameraRecorderDidStopRecording();
}
