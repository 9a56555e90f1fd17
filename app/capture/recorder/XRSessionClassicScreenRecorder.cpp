#include "app/capture/recorder/XRSessionClassicScreenRecorder.h"

#include "app/capture/input/XRPointerTrack.h"
#include "app/capture/pacer/XRScreenFrameStreamFactory.h"
#include "app/capture/recorder/XRScreenRecordingOptionsContext.h"
#include "app/capture/recorder/XRSessionScreenOptions.h"
#include "platform/Bundle.h"
#include "platform/DispatchQueue.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// Cursor positions are counted from the top left of the main (primary) display.
double primaryDisplayHeight()
{
    const std::vector<XRScreen> screens = XRScreen::screens(nullptr);
    return screens.empty() ? 0.0 : screens.front().frame.height();
}

bool onMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return !application || QThread::currentThread() == application->thread();
}

}  // namespace

XRSessionClassicScreenRecorder::XRSessionClassicScreenRecorder(
    const QString& movieFolderPath, std::shared_ptr<XRSessionRecorderDelegate> delegate,
    XRScreenRecorder::StopDueToErrorHandler stopDueToError, XRClassicScreenRecorder::Environment environment)
    : m_delegate(std::move(delegate))
{
    if (!environment.streamFactory) {
        // The back end is chosen per recording, from its content filter; the frame reader calls this while the
        // recorder is being prepared, after the options and the clock are known.
        environment.streamFactory = [this](const std::shared_ptr<XRCaptureSession>& captureSession,
                                           const XRScreen& screen, double frameRate, platform::Error* error) {
            const auto options = std::dynamic_pointer_cast<XRSessionScreenOptions>(m_options);
            const XRScreenContentFilterOptions filter =
                options ? options->recordingOptions()->screenContentFilterOptions().value_or(
                              XRScreenContentFilterOptions())
                        : XRScreenContentFilterOptions();
            return XRScreenFrameStreamFactory::createScreenFrameStream(captureSession, screen.displayID, filter,
                                                                       frameRate, m_clock, error);
        };
    }
    m_recorder = std::make_unique<XRClassicScreenRecorder>(movieFolderPath, static_cast<XRScreenRecorderDelegate*>(this),
                                                         std::move(environment));
    m_recorder->setStopDueToErrorHandler(std::move(stopDueToError));
}

XRSessionClassicScreenRecorder::~XRSessionClassicScreenRecorder() = default;

void XRSessionClassicScreenRecorder::setCaptureSession(std::shared_ptr<XRCaptureSession> captureSession)
{
    m_recorder->setCaptureSession(std::move(captureSession));
}

void XRSessionClassicScreenRecorder::prepareToRecordWithOptions(std::shared_ptr<XRSessionOptions> options,
                                                                PrepareCompletion completion)
{
    const auto screenOptions = std::dynamic_pointer_cast<XRSessionScreenOptions>(options);
    if (!screenOptions || !m_clock || !screenOptions->recordingOptions()->screen()) {
        completion(false, platform::Error(platform::kApplicationErrorDomain, 0,
                                          {{platform::NSLocalizedDescriptionKey,
                                            QStringLiteral("Tessaro cannot record the screen because no screen was "
                                                           "chosen.")}}));
        return;
    }
    m_options = options;
    const double mainDisplayHeight = primaryDisplayHeight();
    XRPointerTrack::shared().setMainDisplayHeight(mainDisplayHeight);
    auto context = std::make_shared<XRScreenRecordingOptionsContext>(screenOptions->recordingOptions(), m_clock,
                                                                     mainDisplayHeight);
    m_recorder->prepareToRecordWithOptions(
        std::move(context), [completion = std::move(completion)](bool ok, std::optional<platform::Error> error) {
            const platform::Error reported = error.value_or(platform::Error());
            if (onMainThread())
                completion(ok, reported);
            else
                platform::DispatchQueue::main().async([completion, ok, reported] { completion(ok, reported); });
        });
}

bool XRSessionClassicScreenRecorder::startRecordingAtHostTime(std::uint64_t hostTime, platform::Error* error)
{
    return m_recorder->startRecordingAtHostTime(hostTime, error);
}

void XRSessionClassicScreenRecorder::stopRecording()
{
    // Also after a preparation alone: the recorder then releases its capture stream and still reports the stop.
    m_recorder->stopRecording();
}

void XRSessionClassicScreenRecorder::screenDidChange()
{
    if (!m_options)
        return;
    if (const std::optional<XRScreen> screen = XRScreen::screenWithDisplayID(m_options->displayID()))
        m_recorder->screenDidChange(*screen);
}

QByteArray XRSessionClassicScreenRecorder::colorProfileData() const
{
    return m_recorder->colorProfileData();
}

bool XRSessionClassicScreenRecorder::cursorIsInFrames() const
{
    return m_recorder->cursorIsInFrames();
}

void XRSessionClassicScreenRecorder::screenRecorderStartingAtHostTime(XRScreenRecorder*, std::uint64_t hostTime)
{
    m_delegate->screenRecorderStartingAtHostTime(hostTime);
}

void XRSessionClassicScreenRecorder::screenRecorderResumingAtHostTime(XRScreenRecorder*, std::uint64_t hostTime)
{
    m_delegate->screenRecorderResumingAtHostTime(hostTime);
}

void XRSessionClassicScreenRecorder::screenRecorderDidPauseRecording(XRScreenRecorder*)
{
    m_delegate->screenRecorderDidPauseRecording();
}

void XRSessionClassicScreenRecorder::screenRecorderDidStopRecording(XRScreenRecorder*)
{
    m_delegate->screenRecorderDidStopRecording();
}
