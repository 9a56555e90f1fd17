#pragma once

// What the camera tests share: a recording rig around the scripted camera (the recorder, a capture session, a
// recording clock, a delegate that counts reports) and reading `Camera.mov` back through ffprobe.

#include "CameraScriptedDevice.h"
#include "MediaTestSupport.h"
#include "tests/capture/SessionFakes.h"

#include "app/capture/core/XRCaptureSession.h"
#include "app/capture/core/XRRecordingClock.h"
#include "app/media/camera/XRAVCameraRecorder.h"
#include "app/media/camera/XRV4L2Io.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <linux/videodev2.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <vector>

namespace cameratest {

// Whole microseconds, as V4L2 stamps its buffers.
inline std::int64_t nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec / 1000 * 1000;
}

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kFrame30 = 33'333'000;

class CountingDelegate : public XRSessionRecorderDelegate
{
public:
    void screenRecorderStartingAtHostTime(std::uint64_t) override {}
    void screenRecorderResumingAtHostTime(std::uint64_t) override {}
    void screenRecorderDidStopRecording() override {}
    void audioRecorderDidStopRecording() override {}
    void cameraRecorderDidStopRecording() override { ++stops; }
    void screenRecorderDidPauseRecording() override {}
    void audioRecorderDidPauseRecording() override {}
    void cameraRecorderDidPauseRecording() override { ++pauses; }

    std::atomic<int> stops{0};
    std::atomic<int> pauses{0};
};

struct VideoProbe
{
    bool ok = false;
    QString codec, profile, primaries, transfer, matrix;
    int width = 0, height = 0, hasBFrames = -1;
    std::vector<double> times;  // presentation times of the frames, in order
    std::vector<bool> keys;
    QString error;
};

inline VideoProbe probeVideo(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                   QStringLiteral("-show_entries"),
                   QStringLiteral("stream=codec_name,profile,width,height,has_b_frames,color_primaries,color_transfer,"
                                  "color_space:frame=pts_time,key_frame"),
                   QStringLiteral("-of"), QStringLiteral("json"), path});
    process.waitForFinished(60000);
    VideoProbe probe;
    probe.error = QString::fromUtf8(process.readAllStandardError());
    const QJsonObject root = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    const QJsonArray streams = root.value("streams").toArray();
    probe.ok = process.exitCode() == 0 && !streams.isEmpty();
    if (!probe.ok)
        return probe;
    const QJsonObject stream = streams.first().toObject();
    probe.codec = stream.value("codec_name").toString();
    probe.profile = stream.value("profile").toString();
    probe.width = stream.value("width").toInt();
    probe.height = stream.value("height").toInt();
    probe.hasBFrames = stream.value("has_b_frames").toInt(-1);
    probe.primaries = stream.value("color_primaries").toString();
    probe.transfer = stream.value("color_transfer").toString();
    probe.matrix = stream.value("color_space").toString();
    for (const QJsonValue& value : root.value("frames").toArray()) {
        const QJsonObject frame = value.toObject();
        probe.times.push_back(frame.value("pts_time").toString().toDouble());
        probe.keys.push_back(frame.value("key_frame").toInt() == 1);
    }
    return probe;
}

// The mean luma of every frame of a movie, decoded by ffmpeg at a small size.
inline std::vector<double> frameLumas(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                             QStringLiteral("-fps_mode"), QStringLiteral("passthrough"),
                                             QStringLiteral("-vf"), QStringLiteral("scale=16:16"), QStringLiteral("-f"),
                                             QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("gray"),
                                             QStringLiteral("-")});
    process.waitForFinished(60000);
    const QByteArray bytes = process.readAllStandardOutput();
    std::vector<double> lumas;
    for (qsizetype at = 0; at + 256 <= bytes.size(); at += 256) {
        double sum = 0;
        for (int i = 0; i < 256; ++i)
            sum += std::uint8_t(bytes[at + i]);
        lumas.push_back(sum / 256);
    }
    return lumas;
}

inline CameraScriptedDevice::Options defaultOptions(std::uint32_t codec = V4L2_PIX_FMT_YUYV, int width = 320,
                                                   int height = 240)
{
    CameraScriptedDevice::Options options;
    options.formats = {CameraScriptedDevice::format(codec, width, height, {30, 15})};
    return options;
}

// A scripted camera installed behind the V4L2 seam and offered as the only camera, with a recorder for it.
class CameraRig
{
public:
    explicit CameraRig(CameraScriptedDevice::Options options = defaultOptions())
        : camera(std::make_shared<CameraScriptedDevice>(std::move(options)))
    {
        mediatest::application();
        XRV4L2Io::setCurrent(camera);
        XRAVCameraRecorder::Services services;
        services.cameras = [device = camera->device()] { return std::vector<platform::CaptureDevice>{device}; };
        services.stopRecordingDueToError = [this](const platform::Error& error) {
            std::lock_guard<std::mutex> lock(mutex);
            stopErrors.push_back(error);
        };
        services.currentHostTime = [this] {
            const std::int64_t fixed = fixedNowNs.load();
            return std::uint64_t(fixed ? fixed : nowNs());
        };
        XRAVCameraRecorder::setServices(services);
        captureSession = std::make_shared<XRCaptureSession>();
        clock = std::make_shared<XRRecordingClock>();
        delegate = std::make_shared<CountingDelegate>();
        recorder = std::make_unique<XRAVCameraRecorder>(folder.path(), delegate);
        recorder->setCaptureSession(captureSession);
        recorder->setRecordingClock(clock);
    }

    ~CameraRig()
    {
        camera->stopRealTime();
        recorder.reset();
        captureSession->stopRunning();
        XRV4L2Io::setCurrent(nullptr);
        XRAVCameraRecorder::setServices({});
        sessiontest::spinFor(10);
    }

    bool prepare(platform::Error* error = nullptr, QString uid = {})
    {
        bool ok = false;
        bool called = false;
        recorder->prepareToRecordDeviceWithUID(uid.isNull() ? camera->device().uniqueID : uid,
                                               [&](bool success, const platform::Error& e) {
                                                   called = true;
                                                   ok = success;
                                                   if (error)
                                                       *error = e;
                                               });
        return called && ok;
    }

    // Starts the clock and the recorder at `startNs`, then the capture session, as the recording session does.
    bool start(std::int64_t startNs)
    {
        clock->startAtHostTime(std::uint64_t(startNs));
        if (!recorder->startRecordingAtHostTime(std::uint64_t(startNs), nullptr))
            return false;
        captureSession->startRunning();
        return camera->waitForQueuedBuffer();
    }

    // One picture, waited for until the recorder has handled it.
    bool frame(std::int64_t stampNs, std::uint32_t number = 0, bool flash = false)
    {
        return camera->waitForQueuedBuffer() && camera->deliver(stampNs, number, flash) && camera->waitUntilIdle()
            && recorder->waitForEncoder();
    }

    void stop()
    {
        recorder->stopRecording();
        captureSession->stopRunning();
    }

    QString moviePath() const { return recorder->outputFilePath(); }
    std::vector<platform::Error> errors()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return stopErrors;
    }

    QTemporaryDir folder;
    std::shared_ptr<CameraScriptedDevice> camera;
    std::shared_ptr<XRCaptureSession> captureSession;
    std::shared_ptr<XRRecordingClock> clock;
    std::shared_ptr<CountingDelegate> delegate;
    std::unique_ptr<XRAVCameraRecorder> recorder;
    std::atomic<std::int64_t> fixedNowNs{0};
    std::mutex mutex;
    std::vector<platform::Error> stopErrors;
};

}  // namespace cameratest
