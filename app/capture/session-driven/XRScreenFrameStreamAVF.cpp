#include "app/capture/session-driven/XRScreenFrameStreamAVF.h"

#include "app/pixels/XRColorSpaces.h"
#include "app/pixels/XRGeometry.h"
#include "app/store/support/XRHostTime.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

#include <cmath>

namespace {

platform::Error setupError(qint64 code, const char* reason)
{
    return platform::Error(platform::kApplicationErrorDomain, code,
                           {{platform::NSLocalizedDescriptionKey, QStringLiteral("Tessaro failed to create a frame reader.")},
                            {platform::NSLocalizedFailureReasonErrorKey, QString::fromUtf8(reason)}});
}

}  // namespace

std::unique_ptr<XRScreenFrameStreamAVF> XRScreenFrameStreamAVF::create(std::shared_ptr<XRCaptureSession> session,
                                                                        std::uint32_t displayID, double frameRate,
                                                                        platform::Error* error)
{
    std::unique_ptr<XRScreenFrameStreamAVF> stream(new XRScreenFrameStreamAVF);
    stream->m_screenBeingCaptured = displayID;
    if (!stream->setupCaptureSession(std::move(session), displayID, frameRate, error))
        return nullptr;
    stream->m_streamWorkQueue = platform::DispatchQueue(QStringLiteral("XRScreenFrameStreamAVF._streamWorkQueue"));
    stream->m_screenFrameDispatchSource = platform::DispatchSource::createDataAdd(stream->m_streamWorkQueue);
    XRScreenFrameStreamAVF* self = stream.get();
    stream->m_screenFrameDispatchSource.setEventHandler([self] {
        if (XRScreenFrameStreamDelegate* delegate = self->delegate())
            delegate->screenFrameStreamDidAddFrame(self);
    });
    stream->m_screenFrameDispatchSource.setCancelHandler([self] { self->finalStop(); });
    stream->m_screenFrameDispatchSource.resume();
    return stream;
}

bool XRScreenFrameStreamAVF::setupCaptureSession(std::shared_ptr<XRCaptureSession> session, std::uint32_t displayID,
                                                 double frameRate, platform::Error* error)
{
    MV_ASSERT(session && !m_captureSession);
    const std::int64_t minFrameDurationNs = XRMinimumFrameDurationNsForFrameRate(frameRate);
    if (minFrameDurationNs == 0)
        return platform::fail(error, setupError(0, "The frame rate is below one frame per second."));
    m_captureSession = std::move(session);
    m_captureSession->addObserver(this);

    platform::Error inputError;
    m_screenInput = XRCaptureScreenInput::create(displayID, &inputError);
    if (!m_screenInput) {
        platform::Error result = setupError(XRScreenFrameStreamErrorCannotCreateInput,
                                            "Could not create input for capture session.");
        result.setUserInfoValue(platform::NSUnderlyingErrorKey, QVariant::fromValue(inputError));
        return platform::fail(error, result);
    }
    m_screenInput->setMinFrameDurationNs(minFrameDurationNs);
    if (!m_captureSession->canAddInput(m_screenInput))
        return platform::fail(error, setupError(XRScreenFrameStreamErrorCannotCreateInput,
                                                "Could not add input to capture session."));
    if (!m_captureSession->canAddOutput(this))
        return platform::fail(error, setupError(XRScreenFrameStreamErrorCannotAddOutput,
                                                "Could not add output to capture session."));
    m_captureSession->addInput(m_screenInput);
    m_captureSession->addOutput(this);
    if (!m_captureSession->canAddConnection())
        return platform::fail(error, setupError(0, "Could not add connection to capture session."));
    m_captureSession->addConnection();
    setColorProfileData(ICCProfileForRec709WithGamma1_96());
    return true;
}

XRScreenFrameStreamAVF::~XRScreenFrameStreamAVF()
{
    if (m_captureSession) {
        m_captureSession->removeObserver(this);
        m_captureSession->removeOutput(this);
    }
    if (m_screenFrameDispatchSource) {
        m_screenFrameDispatchSource.setEventHandler(nullptr);
        m_screenFrameDispatchSource.setCancelHandler(nullptr);
        m_screenFrameDispatchSource.cancel();
        m_streamWorkQueue.sync([] {});
    }
}

void XRScreenFrameStreamAVF::setCaptureScaleFactor(double scaleFactor, const QRectF& cropRect)
{
    m_screenInput->setScaleFactor(scaleFactor);
    m_screenInput->setCropRect(cropRect);
    // X11 screens have no backing scale beyond 1: points are pixels.
    const QSize size = XRSizeScaledLikeAVFoundation(cropRect.size(), scaleFactor).toSize();
    m_expectedDimensions.store(std::uint64_t(std::uint32_t(size.width())) << 32 | std::uint32_t(size.height()));
}

QSize XRScreenFrameStreamAVF::expectedDimensions() const
{
    const std::uint64_t packed = m_expectedDimensions.load();
    return QSize(int(packed >> 32), int(packed & 0xffffffffu));
}

void XRScreenFrameStreamAVF::prepare(std::function<void(std::optional<platform::Error>)> completion)
{
    completion(std::nullopt);
}

void XRScreenFrameStreamAVF::stop()
{
    m_isStopping = true;
    m_needsCancelDispatchSourceOnStop = true;
}

void XRScreenFrameStreamAVF::screenDidChange(std::uint32_t displayID)
{
    m_screenBeingCaptured = displayID;
}

QByteArray XRScreenFrameStreamAVF::colorProfileData() const
{
    return ICCProfileForRec709WithGamma1_96();
}

void XRScreenFrameStreamAVF::captureSessionDidOutputFrame(const platform::PixelBufferRef& image,
                                                          std::uint64_t hostTime,
                                                          const QVariantMap& mouseAndKeyboardProperties)
{
    if (m_sampleLog.allow())
        MVLog(6, "[XRScreenFrameStreamAVF didOutputSampleBuffer]");
    const QSize expected = expectedDimensions();
    const QSize actual(image->width(), image->height());
    if (actual != expected) {
        const platform::Error error = XRPixelBufferSizesChangedError(expected, actual);
        m_streamWorkQueue.async([this, error] {
            if (XRScreenFrameStreamDelegate* delegate = this->delegate())
                delegate->screenFrameStreamDidEncounterError(this, error);
        });
        return;
    }
    auto frame = std::make_shared<XRScreenFrame>(image, nullptr, hostTime, mouseAndKeyboardProperties);
    if (m_hostTimeOfFirstFrameReceived == 0)
        m_hostTimeOfFirstFrameReceived = hostTime;
    m_hostTimeOfLastFrameReceived = hostTime;
    const std::uint64_t received = ++m_numberOfFramesReceived;
    const double seconds = XRConvertHostTimeToSeconds(m_hostTimeOfLastFrameReceived - m_hostTimeOfFirstFrameReceived);
    m_framesReceivedRate = seconds > 0 ? double(received) / seconds : 0.0;
    {
        std::lock_guard<std::mutex> lock(m_screenFrameQueueLock);
        screenFrameQueue().addFrame(std::move(frame));
    }
    m_screenFrameDispatchSource.mergeData(1);
}

void XRScreenFrameStreamAVF::captureSessionDidDropFrame()
{
    ++m_numberOfFramesDropped;
    if (m_dropLog.allow())
        MVLog(5, "XRFrameReader Did drop sample buffer");
}

void XRScreenFrameStreamAVF::captureSessionDidStartRunning()
{
    MVLog(5, "[XRScreenFrameStreamAVF captureSessionDidStart]");
    m_didReceiveCaptureSessionDidStart = true;
    m_streamWorkQueue.async([this] {
        if (XRScreenFrameStreamDelegate* delegate = this->delegate())
            delegate->screenFrameStreamDidStart(this);
    });
}

void XRScreenFrameStreamAVF::cancelDispatchSourceOnce(const char* logLine)
{
    bool expected = true;
    if (m_needsCancelDispatchSourceOnStop.compare_exchange_strong(expected, false)) {
        MVLog(1, "%s", logLine);
        m_screenFrameDispatchSource.cancel();
    }
}

void XRScreenFrameStreamAVF::captureSessionDidStopRunning()
{
    MVLog(5, "[XRScreenFrameStreamAVF captureSessionDidStop]");
    if (m_isStopping)
        cancelDispatchSourceOnce("[XRScreenFrameStreamAVF captureSessionDidStop:] cancelling dispatch source");
}

void XRScreenFrameStreamAVF::captureSessionRuntimeError(const platform::Error& error)
{
    MVLogString(1, QStringLiteral("[XRScreenFrameStreamAVF captureSessionError:] %1").arg(error.description()));
    if (!m_didReceiveCaptureSessionDidStart && m_isStopping)
        cancelDispatchSourceOnce("[XRScreenFrameStreamAVF captureSessionError:] cancelling dispatch source");
}

void XRScreenFrameStreamAVF::finalStop()
{
    m_captureSession->removeObserver(this);
    m_captureSession->removeOutput(this);
    if (!m_stopped.exchange(true))
        if (XRScreenFrameStreamDelegate* delegate = this->delegate())
            delegate->screenFrameStreamDidStop(this);
}
