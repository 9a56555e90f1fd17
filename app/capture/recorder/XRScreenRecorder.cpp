#include "app/capture/recorder/XRScreenRecorder.h"

#include "platform/Assert.h"
#include "platform/Log.h"

XRScreenRecorder::XRScreenRecorder(const QString& movieFolderPath, XRScreenRecorderDelegate* delegate)
    : m_movieFolderPath(movieFolderPath), m_delegate(delegate)
{
}

XRScreenRecorder::~XRScreenRecorder() = default;

void XRScreenRecorder::prepareToRecordWithOptions(std::shared_ptr<XRScreenRecordingContext> options,
                                                  PrepareCompletion completion)
{
    MV_ASSERT(!m_options && options);
    m_options = std::move(options);
    if (completion)
        completion(true, std::nullopt);
}

bool XRScreenRecorder::startRecordingAtHostTime(std::uint64_t, platform::Error* error)
{
    MVLog(5, "XRScreenRecorder startRecording:");
    MV_ASSERT(m_options);
    if (!willStartRecording(error))
        return false;
    m_isRecording = true;
    return true;
}

void XRScreenRecorder::stopRecording()
{
    MVLog(5, "XRScreenRecorder stopRecording:");
    m_isRecording = false;
}

QByteArray XRScreenRecorder::colorProfileData() const
{
    MV_ASSERT(false && "colorProfileData must be overridden");
    return {};
}

bool XRScreenRecorder::cursorIsInFrames() const
{
    MV_ASSERT(false && "cursorIsInFrames must be overridden");
    return false;
}

void XRScreenRecorder::didStopRecording()
{
    MVLog(5, "XRScreenRecorder didStopRecording");
    if (m_delegate)
        m_delegate->screenRecorderDidStopRecording(this);
}

void XRScreenRecorder::stopDueToError(const platform::Error& error) const
{
    if (m_stopDueToError)
        m_stopDueToError(error);
}
