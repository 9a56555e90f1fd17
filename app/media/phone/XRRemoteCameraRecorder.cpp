#include "app/media/phone/XRRemoteCameraRecorder.h"

#include "app/capture/core/XRRecordingClock.h"
#include "app/media/camera/XRCameraPreviewSink.h"
#include "app/media/phone/RemoteCameraDeviceManager.h"
#include "app/media/phone/RemoteCameraMovieWriter.h"
#include "app/store/pools/SampleBufferQueue.h"
#include "foundation/MVDispatchHelpers.h"
#include "platform/Bundle.h"
#include "platform/DispatchQueue.h"
#include "platform/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cerrno>
#include <cmath>

namespace {

std::mutex& servicesMutex()
{
    static std::mutex mutex;
    return mutex;
}

XRRemoteCameraRecorder::Services& sharedServices()
{
    static XRRemoteCameraRecorder::Services services;
    return services;
}

platform::Error remoteError(qint64 code, const QString& description, const QString& reason = {},
                            const QString& suggestion = {}, QVariantMap more = {})
{
    more.insert(platform::NSLocalizedDescriptionKey, description);
    if (!reason.isEmpty())
        more.insert(platform::NSLocalizedFailureReasonErrorKey, reason);
    if (!suggestion.isEmpty())
        more.insert(platform::NSLocalizedRecoverySuggestionErrorKey, suggestion);
    return platform::Error(platform::kApplicationErrorDomain, code, more);
}

bool isReady(qint64 captureState)
{
    return captureState == 1 || captureState == 2;
}

// Half away from zero, as media times round.
std::int64_t roundedDivision(std::int64_t value, std::int64_t divisor)
{
    return std::int64_t(std::llround(double(value) / double(divisor)));
}

constexpr int kPreviewMaxSize = 640;

}  // namespace

void XRRemoteCameraRecorder::setServices(Services services)
{
    std::lock_guard<std::mutex> lock(servicesMutex());
    sharedServices() = std::move(services);
}

XRRemoteCameraRecorder::Services XRRemoteCameraRecorder::services()
{
    std::lock_guard<std::mutex> lock(servicesMutex());
    Services services = sharedServices();
    if (!services.connectedDevice)
        services.connectedDevice = [] { return RemoteCameraDeviceManager::shared().connectedDevice(); };
    return services;
}

XRRemoteCameraRecorder::XRRemoteCameraRecorder(QString movieFolderPath, Delegate delegate)
    : XRCameraRecorder(std::move(movieFolderPath), std::move(delegate)), m_services(services())
{
}

XRRemoteCameraRecorder::~XRRemoteCameraRecorder()
{
    m_self.reset();
    if (m_remoteCamera)
        m_remoteCamera->setDelegate(nullptr);
    if (m_sampleBufferQueue) {
        m_sampleBufferQueue->setBufferAvailableHandler({});
        m_sampleBufferQueue->dispatchQueue().sync([] {});
    }
    if (m_writer)
        m_writer->finish(nullptr);
}

QString XRRemoteCameraRecorder::outputFilePath() const
{
    return QDir(movieFolderPath()).filePath(QStringLiteral("Camera.mov"));
}

void XRRemoteCameraRecorder::prepareToRecordDeviceWithUID(const QString&, PrepareCompletion completion)
{
    m_sampleBufferQueue = std::make_unique<SampleBufferQueue>();
    const std::shared_ptr<RemoteCameraDevice> device = m_services.connectedDevice();
    if (!device) {
        completion(false, remoteError(kErrorNoCamera,
                                      QStringLiteral("Recording the remote camera failed because there is no remote "
                                                     "camera connected."),
                                      {}, QStringLiteral("Reconnect the camera and try again.")));
        return;
    }
    // The preview lets go of the phone, which now captures for the recording.
    if (const auto preview = XRCameraPreviewSink::shared())
        preview->stopRunning();

    {
        QFile probe(outputFilePath());
        const bool existed = probe.exists();
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Append)) {
            completion(false, remoteError(kErrorWriter,
                                          QStringLiteral("Recording the remote camera failed because the file could "
                                                         "not be created."),
                                          {}, {},
                                          {{platform::NSUnderlyingErrorKey,
                                            QVariant::fromValue(platform::Error::posix(errno ? errno : EACCES, outputFilePath()))}}));
            return;
        }
        probe.close();
        if (!existed)
            probe.remove();
    }

    m_remoteCamera = device;
    device->setDelegate(this);
    m_prepareCompletion = std::move(completion);
    m_timeoutAtMs = QDateTime::currentMSecsSinceEpoch() + m_services.prepareTimeoutMs;
    m_prepareTimeoutTimer = std::make_unique<QTimer>();
    QObject::connect(m_prepareTimeoutTimer.get(), &QTimer::timeout, [this] { readinessTick(); });
    m_prepareTimeoutTimer->start(m_services.prepareTickMs);
    if (isReady(device->captureState())) {
        MVLog(kMVLogLevelInfo, "XRRemoteCameraRecorder preparing, ready, start capturing");
        device->sendStartCapturing();
    } else {
        MVLog(kMVLogLevelInfo, "XRRemoteCameraRecorder preparing, state is: %lld", device->captureState());
    }
}

void XRRemoteCameraRecorder::readinessTick()
{
    if (!m_remoteCamera)
        return;
    if (QDateTime::currentMSecsSinceEpoch() > m_timeoutAtMs) {
        // A phone that is capturing already keeps the preparation waiting.
        if (m_remoteCamera->captureState() == 3)
            return;
        m_prepareTimeoutTimer.reset();
        finishPreparation(false, remoteError(kErrorTimedOut, QStringLiteral("Recording the remote camera failed."),
                                             QStringLiteral("Communicating with the remote camera timed out."),
                                             QStringLiteral("Reconnect the camera and try again.")));
        return;
    }
    MVLog(kMVLogLevelDetail, "XRRemoteCameraRecorder timer, ready, start capturing");
    m_remoteCamera->sendStartCapturing();
}

void XRRemoteCameraRecorder::finishPreparation(bool ok, const platform::Error& error)
{
    PrepareCompletion completion = std::move(m_prepareCompletion);
    m_prepareCompletion = nullptr;
    if (ok)
        m_isPrepared = true;
    if (completion)
        completion(ok, error);
}

void XRRemoteCameraRecorder::remoteCameraDidSynchronize(RemoteCameraDevice& device)
{
    if (isReady(device.captureState())) {
        MVLog(kMVLogLevelInfo, "XRRemoteCameraRecorder did sync, ready, start capturing");
        device.sendStartCapturing();
    }
}

void XRRemoteCameraRecorder::remoteCameraDidChangeProperties(RemoteCameraDevice& device)
{
    if (isReady(device.captureState())) {
        MVLog(kMVLogLevelInfo, "XRRemoteCameraRecorder properties changed, ready, start capturing");
        device.sendStartCapturing();
    }
}

void XRRemoteCameraRecorder::remoteCameraDidStartCapturing(RemoteCameraDevice&)
{
    if (!m_prepareCompletion) {
        MVLog(kMVLogLevelWarning, "XRRemoteCameraRecorder Extra remoteCameraDidStartCapturing");
        return;
    }
    m_prepareTimeoutTimer.reset();
    finishPreparation(true, {});
}

void XRRemoteCameraRecorder::remoteCameraDidDisconnect(RemoteCameraDevice&)
{
    stopRecordingWithError(remoteError(kErrorCaptureFailed, QStringLiteral("Capture from the remote camera stopped unexpectedly."),
                                       QStringLiteral("The remote camera had a failure during capture.")));
}

void XRRemoteCameraRecorder::remoteCameraCapturingFailed(RemoteCameraDevice&, const QString& reason)
{
    MVLog(kMVLogLevelError, "XRRemoteCameraRecorder capturing failed: %s", reason.toUtf8().constData());
    stopRecordingWithError(remoteError(kErrorCaptureFailed, QStringLiteral("Capture from the remote camera stopped unexpectedly."),
                                       QStringLiteral("The remote camera had a failure during capture. %1").arg(reason),
                                       {}, {{QStringLiteral("reason"), reason}}));
}

bool XRRemoteCameraRecorder::startRecordingAtHostTime(std::uint64_t hostTime, platform::Error*)
{
    m_recordingStartHostTime = hostTime;
    m_isRecording = true;
    return true;
}

void XRRemoteCameraRecorder::pauseAtHostTime(std::uint64_t hostTime)
{
    m_pauseHostTime = hostTime;
}

void XRRemoteCameraRecorder::resumeAtHostTime(std::uint64_t hostTime)
{
    m_resumeHostTime = hostTime;
}

bool XRRemoteCameraRecorder::startWriting(const std::shared_ptr<RemoteCameraSample>& sample)
{
    const std::optional<RemoteCameraSettings>& settings = m_remoteCamera ? m_remoteCamera->cameraSettings() : std::nullopt;
    m_frameRate = settings ? settings->frameRate : platform::MediaTime();
    const std::int32_t timescale = m_frameRate.isNumeric() && m_frameRate.value() > 0 ? m_frameRate.timescale() : 600;
    platform::Error error;
    m_writer = RemoteCameraMovieWriter::create(outputFilePath(), *sample->format, timescale, &error);
    if (!m_writer) {
        const platform::Error failure = remoteError(kErrorWriter, QStringLiteral("Capture from the remote camera could not be recorded."),
                                                    QStringLiteral("The camera video could not be written."), {},
                                                    {{platform::NSUnderlyingErrorKey, QVariant::fromValue(error)}});
        postStop(failure);
        return false;
    }
    MVLog(kMVLogLevelInfo, "Start writing: %s", movieFolderPath().toUtf8().constData());
    m_sampleBufferQueue->setBufferAvailableHandler([this] { drain(); });
    return true;
}

void XRRemoteCameraRecorder::remoteCameraDidSendSampleBuffer(RemoteCameraDevice&, const std::shared_ptr<platform::SampleBuffer>& buffer)
{
    if (m_stoppingCamera.load() || m_writerFailed.load())
        return;
    const std::shared_ptr<RemoteCameraSample> sample = buffer->payload<RemoteCameraSample>();
    if (!sample)
        return;
    if (!m_writer && sample->format && !startWriting(sample)) {
        m_writerFailed = true;
        return;
    }

    if (const auto preview = XRCameraPreviewSink::shared(); preview && preview->isDisplayedInFloatingWindow()) {
        if (!m_previewDecoder)
            m_previewDecoder = std::make_unique<RemoteCameraPictureDecoder>();
        const QImage picture = m_previewDecoder->decode(*sample, kPreviewMaxSize, kPreviewMaxSize);
        if (!picture.isNull())
            preview->displayPicture(picture, sample->hostTimeNs);
    }

    const std::uint64_t t = sample->hostTimeNs;
    const std::uint64_t start = m_recordingStartHostTime.load();
    if (!m_writer || start == 0 || t < start)
        return;
    const std::uint64_t pause = m_pauseHostTime.load();
    const std::uint64_t resume = m_resumeHostTime.load();
    bool keep = true;
    if (pause != 0 && resume == 0)
        keep = t < pause;
    else if (pause != 0 && resume >= pause)
        keep = !(pause <= t && t < resume);
    else if (pause != 0)
        keep = resume <= t && t < pause;
    if (!keep) {
        m_waitForIndependentSample = true;
        return;
    }
    // A phone that sent no camera settings gives no frame grid: its samples cannot be placed.
    if (!m_frameRate.isNumeric() || m_frameRate.value() <= 0) {
        static std::atomic<double> lastLog{0};
        __AllowOnceEvery([] { MVLog(kMVLogLevelWarning, "XRRemoteCameraRecorder: the phone sent no frame rate; sample dropped"); },
                         &lastLog, 5.0);
        return;
    }
    const bool independent = !RemoteCameraSampleDependsOnOthers(*sample);
    if (m_waitForIndependentSample && !independent)
        return;
    const platform::MediaTime o = outputTimeForHostClockTime(t);
    if (m_outputTimeOfPreviousFrame.isValid() && m_outputTimeOfPreviousFrame >= o) {
        m_waitForIndependentSample = true;
        return;
    }
    m_outputTimeOfPreviousFrame = o;
    m_waitForIndependentSample = false;
    const platform::BufferQueue::Status status = m_sampleBufferQueue->enqueue(RetimedSampleBuffer(*buffer, o, {}, {}));
    if (status == 0 || status == platform::BufferQueue::kEnqueueAfterEndOfData)
        return;
    if (status == platform::BufferQueue::kQueueIsFull) {
        MVLog(kMVLogLevelWarning, "video buffer overflow, %zu", m_sampleBufferQueue->count());
        m_waitForIndependentSample = true;
        return;
    }
    const platform::Error failure = remoteError(kErrorBuffer, QStringLiteral("The remote camera recording had to stop because of a buffer error."),
                                                QStringLiteral("Buffer enqueue error: %1").arg(status));
    MVLog(kMVLogLevelError, "XRRemoteCameraRecorder %s", failure.description().toUtf8().constData());
    postStop(failure);
}

platform::MediaTime XRRemoteCameraRecorder::outputTimeForHostClockTime(std::uint64_t t)
{
    const std::int32_t timescale = m_frameRate.timescale();
    auto onGrid = [&](std::uint64_t hostTime) {
        const double seconds = m_clock ? m_clock->recordingTimeForHostTime(hostTime)
                                       : double(hostTime - m_recordingStartHostTime.load()) / 1e9;
        return platform::MediaTime::fromSeconds(seconds, timescale).value();
    };
    if (!m_hasOutputTime) {
        m_hasOutputTime = true;
        m_syncTimeOfFirstFrame = onGrid(m_recordingStartHostTime.load());
        return platform::MediaTime(0, timescale);
    }
    const std::int64_t u = onGrid(t);
    return platform::MediaTime(roundedDivision(u - m_syncTimeOfFirstFrame, m_frameRate.value()) * m_frameRate.value(),
                               timescale);
}

void XRRemoteCameraRecorder::drain()
{
    // Wake-ups merge: one run takes everything waiting.
    while (!m_writerFailed.load()) {
        const std::shared_ptr<platform::SampleBuffer> buffer = m_sampleBufferQueue->dequeue();
        if (!buffer)
            return;
        const std::shared_ptr<RemoteCameraSample> sample = buffer->payload<RemoteCameraSample>();
        platform::Error error;
        if (!m_writer->append(*sample, buffer->presentationTimeStamp().value(), !RemoteCameraSampleDependsOnOthers(*sample),
                              &error)) {
            MVLog(kMVLogLevelError, "error video appendSampleBuffer: %s", error.description().toUtf8().constData());
            m_writerFailed = true;
            m_writerError = error;
            postStop(remoteError(kErrorWriter, QStringLiteral("Capture from the remote camera could not be recorded."),
                                 QStringLiteral("The camera video could not be written."), {},
                                 {{platform::NSUnderlyingErrorKey, QVariant::fromValue(error)}}));
            return;
        }
        m_numberOfBytesRecorded += std::uint64_t(sample->data.size());
    }
}

void XRRemoteCameraRecorder::postStop(const platform::Error& error)
{
    platform::DispatchQueue::main().async([weak = std::weak_ptr<XRRemoteCameraRecorder*>(m_self), error] {
        if (const auto self = weak.lock())
            (*self)->stopRecordingWithError(error);
    });
}

void XRRemoteCameraRecorder::stopRecording()
{
    stopRecordingWithError({});
}

void XRRemoteCameraRecorder::stopRecordingWithError(const platform::Error& error)
{
    MVLog(kMVLogLevelInfo, "XRRemoteCameraRecorder stopRecording (error: %s)", error ? "yes" : "no");
    if (m_stoppingCamera.exchange(true) && !m_remoteCamera && !m_sampleBufferQueue)
        return;
    if (m_remoteCamera) {
        m_remoteCamera->sendStopCapturing();
        // Waits for a sample being handed over: none arrives after this.
        m_remoteCamera->setDelegate(nullptr);
        m_remoteCamera.reset();
    }
    m_prepareCompletion = nullptr;
    m_prepareTimeoutTimer.reset();
    platform::Error finishError;
    if (m_sampleBufferQueue) {
        // What is queued was recorded: it goes into the file before the trailer.
        m_sampleBufferQueue->setBufferAvailableHandler({});
        m_sampleBufferQueue->dispatchQueue().sync([this] {
            if (m_writer)
                drain();
        });
        if (m_writer && !m_writer->finish(&finishError))
            MVLog(kMVLogLevelError, "XRRemoteCameraRecorder could not finish the file: %s",
                  finishError.description().toUtf8().constData());
        m_writer.reset();
        m_sampleBufferQueue.reset();
    }
    const bool wasActive = m_isRecording.load() || m_isPrepared.load() || error || finishError;
    m_isRecording = false;
    m_isPrepared = false;
    if (!wasActive && !delegate())
        return;
    platform::Error reported = error;
    if (!reported && finishError)
        reported = remoteError(kErrorWriter, QStringLiteral("Capture from the remote camera could not be recorded."),
                               QStringLiteral("The camera video could not be written."), {},
                               {{platform::NSUnderlyingErrorKey, QVariant::fromValue(finishError)}});
    if (reported) {
        if (m_services.stopRecordingDueToError)
            platform::DispatchQueue::main().async([stop = m_services.stopRecordingDueToError, reported] { stop(reported); });
    }
    if (delegate())
        delegate()->cameraRecorderDidStopRecording();
}
