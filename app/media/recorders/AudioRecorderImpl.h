#pragma once

// What the audio recording controller asks of each of its recorders, and how they answer.

#include "platform/Error.h"

#include <QString>
#include <QVariantList>

#include <cstdint>
#include <memory>

class AudioRecorderImpl;

class AudioRecorderImplDelegate
{
public:
    virtual ~AudioRecorderImplDelegate() = default;
    // On the recorder's capture thread.
    virtual void audioRecorderDidPauseRecording(AudioRecorderImpl* recorder) = 0;
    // On the main thread; `error` is null after an ordinary stop.
    virtual void audioRecorderDidStopRecording(AudioRecorderImpl* recorder, const platform::Error& error) = 0;
};

// The format of an audio file of a recording.
enum class XRAudioFileFormat { AAC, AppleLossless };

// Main thread, except numberOfBytesRecorded() and isRecording(), which are thread-safe.
class AudioRecorderImpl
{
public:
    virtual ~AudioRecorderImpl() = default;
    // `channelMap`: two 1-based input channels recorded as left and right, or empty for the device's first two.
    virtual bool recordFromDevice(std::uint32_t deviceID, const QVariantList& channelMap, const QString& path,
                                  XRAudioFileFormat format, platform::Error* error) = 0;
    virtual bool startRecordingAtHostTime(std::uint64_t hostTime, platform::Error* error) = 0;
    virtual void pauseAtHostTime(std::uint64_t hostTime) = 0;
    virtual void resumeAtHostTime(std::uint64_t hostTime) = 0;
    // The file is finished when this returns; the delegate hears of it on the main queue.
    virtual void stopRecording() = 0;
    virtual void setDelegate(AudioRecorderImplDelegate* delegate) = 0;
    virtual std::uint64_t numberOfBytesRecorded() const = 0;
    virtual bool isRecording() const = 0;
};
