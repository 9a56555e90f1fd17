// The local camera in real time: a 1920 × 1080 camera at 30 frames a second, YUYV and MJPEG, from the scripted
// camera through the recorder into Camera.mov (decode, convert, H.264 encode, mux), beside ffmpeg encoding the
// same pictures with libx264 at the same preset and profile, without B-frames and with a key frame every 90
// frames, in the same run. Prints CPU seconds of each, their ratio, and the frames the camera lost.
//
//   bench_CameraBench [seconds, default 60]

#include "bench/BenchSupport.h"
#include "tests/media/CameraScriptedDevice.h"

#include "app/capture/core/XRCaptureSession.h"
#include "app/capture/core/XRRecordingClock.h"
#include "app/media/camera/XRAVCameraRecorder.h"
#include "app/media/camera/XRCameraMovieWriter.h"
#include "app/media/camera/XRV4L2Io.h"
#include "platform/Bundle.h"
#include "platform/DispatchQueue.h"
#include "platform/UserDefaultsStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <linux/videodev2.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kCycle = 30;

class QuietDelegate : public XRSessionRecorderDelegate
{
public:
    void screenRecorderStartingAtHostTime(std::uint64_t) override {}
    void screenRecorderResumingAtHostTime(std::uint64_t) override {}
    void screenRecorderDidStopRecording() override {}
    void audioRecorderDidStopRecording() override {}
    void cameraRecorderDidStopRecording() override {}
    void screenRecorderDidPauseRecording() override {}
    void audioRecorderDidPauseRecording() override {}
    void cameraRecorderDidPauseRecording() override {}
};

struct Result
{
    double cpuSeconds = 0;
    std::uint64_t delivered = 0;
    std::uint64_t lost = 0;
    std::uint64_t written = 0;
    bool ok = false;
};

Result recordCamera(std::uint32_t codec, int seconds, const QString& folder, const QString& picturesPath)
{
    Result result;
    CameraScriptedDevice::Options options;
    options.formats = {CameraScriptedDevice::format(codec, kWidth, kHeight, {30})};
    options.pictureCycle = kCycle;
    auto camera = std::make_shared<CameraScriptedDevice>(options);
    XRV4L2Io::setCurrent(camera);
    XRAVCameraRecorder::Services services;
    services.cameras = [device = camera->device()] { return std::vector<platform::CaptureDevice>{device}; };
    XRAVCameraRecorder::setServices(services);

    auto session = std::make_shared<XRCaptureSession>();
    auto clock = std::make_shared<XRRecordingClock>();
    auto recorder = std::make_unique<XRAVCameraRecorder>(folder, std::make_shared<QuietDelegate>());
    recorder->setCaptureSession(session);
    recorder->setRecordingClock(clock);
    bool prepared = false;
    recorder->prepareToRecordDeviceWithUID(camera->device().uniqueID, [&](bool ok, const platform::Error& error) {
        prepared = ok;
        if (!ok)
            std::fprintf(stderr, "prepare: %s\n", qPrintable(error.description()));
    });
    if (!prepared)
        return result;
    // The same pictures for ffmpeg, in the camera's own format, drawn before anything is timed.
    {
        QFile pictures(picturesPath);
        pictures.open(QIODevice::WriteOnly);
        for (int n = 0; n < kCycle; ++n) {
            const std::vector<std::uint8_t> picture = camera->cycledPicture(std::uint32_t(n));
            pictures.write(reinterpret_cast<const char*>(picture.data()), qint64(picture.size()));
        }
    }

    const std::uint64_t start = std::uint64_t(platform::DispatchTime::nowNs());
    clock->startAtHostTime(start);
    recorder->startRecordingAtHostTime(start, nullptr);
    // The session's own capture thread reads the screen; the camera needs only to hear that it runs.
    session->startRunning();
    camera->waitForQueuedBuffer();
    const double cpuBefore = bench::selfCpuSeconds();
    camera->startRealTime();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    camera->stopRealTime();
    camera->waitUntilIdle();
    recorder->stopRecording();
    result.cpuSeconds = bench::selfCpuSeconds() - cpuBefore;
    session->stopRunning();
    result.delivered = camera->picturesDelivered();
    result.lost = camera->picturesLost();
    result.written = recorder->framesWritten();
    result.ok = true;
    recorder.reset();
    XRV4L2Io::setCurrent(nullptr);
    XRAVCameraRecorder::setServices({});
    return result;
}

double ffmpegCpuSeconds(std::uint32_t codec, int seconds, const QString& picturesPath, const QString& output)
{
    QStringList arguments{"-v", "error", "-y", "-stream_loop", QString::number(seconds - 1)};
    if (codec == V4L2_PIX_FMT_YUYV)
        arguments << "-f" << "rawvideo" << "-pix_fmt" << "yuyv422" << "-s" << QStringLiteral("%1x%2").arg(kWidth).arg(kHeight)
                  << "-framerate" << "30";
    else
        arguments << "-f" << "mjpeg" << "-framerate" << "30";
    arguments << "-i" << picturesPath << "-c:v" << "libx264" << "-preset" << XRCameraMovieWriter::kPreset << "-profile:v"
              << "main" << "-bf" << "0" << "-g" << "90" << "-pix_fmt" << "yuv420p" << "-f" << "mov" << output;
    const double before = bench::childrenCpuSeconds();
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", arguments);
    ffmpeg.waitForFinished(-1);
    if (ffmpeg.exitCode() != 0)
        std::fprintf(stderr, "ffmpeg: %s\n", ffmpeg.readAllStandardError().constData());
    return bench::childrenCpuSeconds() - before;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;
    QTemporaryDir defaults;
    platform::UserDefaultsStore store(platform::kApplicationBundleIdentifier, defaults.path());
    platform::UserDefaultsStore::setStandard(store);
    std::printf("Camera %dx%d at 30 fps for %d s into Camera.mov (libx264 preset %s, Main, no B-frames, key every 90)\n",
                kWidth, kHeight, seconds, XRCameraMovieWriter::kPreset);
    for (const auto& [codec, name] : {std::pair{V4L2_PIX_FMT_YUYV, "YUYV"}, std::pair{V4L2_PIX_FMT_MJPEG, "MJPEG"}}) {
        QTemporaryDir folder;
        const QString pictures = folder.filePath("pictures");
        const Result ours = recordCamera(codec, seconds, folder.path(), pictures);
        if (!ours.ok)
            return 1;
        const double theirs = ffmpegCpuSeconds(codec, seconds, pictures, folder.filePath("ffmpeg.mov"));
        std::printf("%-6s recorder: %7.2f s CPU  ffmpeg: %7.2f s CPU  ratio %.2f  delivered %llu lost %llu written %llu\n",
                    name, ours.cpuSeconds, theirs, theirs > 0 ? ours.cpuSeconds / theirs : 0.0,
                    static_cast<unsigned long long>(ours.delivered), static_cast<unsigned long long>(ours.lost),
                    static_cast<unsigned long long>(ours.written));
    }
    return 0;
}
