#pragma once

// A recorder of one of the real server's devices, as a recording session leaves it just before the start: its
// file in a folder of its own, its capture running, a delegate that keeps what it heard.

#include "MediaTestSupport.h"

#include "app/media/devices/AudioSystemDevice.h"
#include "app/media/recorders/AVFAudioRecorder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace mediatest {

struct DeviceRecording
{
    // The device of `uid` through the real services (a test's fakes are put away), into `fileName`; a failure
    // says which step failed and why.
    testing::AssertionResult prepare(const QString& uid, XRAudioFileFormat format,
                                     const QString& fileName = QStringLiteral("Audio.m4a"))
    {
        AVFAudioRecorder::setServices({});
        const auto device = AudioSystemDevice::deviceWithUID(uid);
        if (!device)
            return testing::AssertionFailure() << "no device " << uid.toStdString();
        path = folder.filePath(fileName);
        recorder = AVFAudioRecorder::create();
        recorder->setCaptureSession(std::make_shared<XRCaptureSession>());
        recorder->setDelegate(&delegate);
        platform::Error error;
        if (!recorder->recordFromDevice(device->deviceID(), {}, path, format, &error))
            return testing::AssertionFailure() << "the recorder refused " << uid.toStdString() << ": "
                                               << error.description().toStdString();
        // The session starts its capture at the preparation, a moment before the recording starts.
        recorder->captureSessionDidStartRunning();
        return testing::AssertionSuccess();
    }

    QTemporaryDir folder;
    QString path;
    std::shared_ptr<AVFAudioRecorder> recorder;
    RecorderDelegate delegate;
};

}  // namespace mediatest
