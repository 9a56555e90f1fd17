#pragma once

// What the pass-through and camera-only export tests share: a version-4 recording written by the store's own
// compressor, a camera movie made here with libx264 (fragmented, as the camera recorder writes it), the packets
// of a file's track read back with libavformat, and the helpers around a destination.

#include "ExportTestSupport.h"

#include "tests/store/RecordedVideo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <unistd.h>

namespace copytest {

using namespace exporttest;

// The writer's disk is full once `bytes` have been written: every later write fails with ENOSPC, for the scope.
class ScopedFullDisk
{
public:
    explicit ScopedFullDisk(std::size_t bytes)
    {
        auto written = std::make_shared<std::atomic<std::size_t>>(0);
        XRAssetWriter::setWriteFunctionForTesting([written, bytes](int fd, const void* data, size_t size) -> ssize_t {
            if (written->load() > bytes) {
                errno = ENOSPC;
                return -1;
            }
            const ssize_t n = ::write(fd, data, size);
            if (n > 0)
                *written += std::size_t(n);
            return n;
        });
    }
    ~ScopedFullDisk() { XRAssetWriter::setWriteFunctionForTesting(nullptr); }
    ScopedFullDisk(const ScopedFullDisk&) = delete;
    ScopedFullDisk& operator=(const ScopedFullDisk&) = delete;
};

// Runs one export through the movie exporter until its delegate hears the end; `beforeBegin` may cancel it or
// note it for a write hook.
inline std::shared_ptr<XRMovieExporter> runExport(const QString& identifier, const std::shared_ptr<XRCapturedMovie>& movie,
                                                  const std::shared_ptr<XRCompositedMovieOptions>& options,
                                                  RecordingDelegate& delegate, const QString& path,
                                                  const std::function<void(XRMovieExporter&)>& beforeBegin = nullptr)
{
    auto exporter = XRMovieExporter::create(identifier, movie, options, &delegate);
    delegate.expected = exporter.get();
    if (beforeBegin)
        beforeBegin(*exporter);
    EXPECT_TRUE(exporter->beginExportingToURL(QUrl::fromLocalFile(path), nullptr));
    EXPECT_TRUE(delegate.waitForEnding());
    return exporter;
}

// A recording whose `Video` is version 4 (`codec`, `frames` at `fps`), with sine sound files when asked.
inline std::shared_ptr<XRCapturedMovie> writeVersion4Recording(const storetest::RecordingPackage& package,
                                                               std::uint32_t codec, int frames, double fps,
                                                               bool systemAudio, bool microphoneAudio,
                                                               int withoutImage = -1)
{
    constexpr int kWidth = 96, kHeight = 64;
    QVariantMap info = storetest::RecordingPackage::standardInfo();
    info.insert(XRCapturedMovieWidthKey, kWidth);
    info.insert(XRCapturedMovieHeightKey, kHeight);
    info.insert(XRCapturedMovieDurationKey, (frames - 1) / fps);
    info.insert(XRCapturedMovieCaptureRateKey, fps);
    info.insert(XRCapturedMovieHasAudioKey, systemAudio || microphoneAudio);
    package.writeInfo(info);
    storetest::RecordedVideo video;
    storetest::writeVersion4(package.file(XRCapturedMovie::kVideoFileName), &video, kWidth, kHeight, frames, fps,
                             withoutImage, true, codec);
    package.writeEvents();
    const double seconds = frames / fps;
    if (systemAudio)
        EXPECT_TRUE(writeSine(package.file(XRCapturedMovie::kSystemAudioFileName), 440, seconds));
    if (microphoneAudio)
        EXPECT_TRUE(writeSine(package.file(XRCapturedMovie::kMicrophoneAudioFileName), 660, seconds));
    platform::Error error;
    auto movie = XRCapturedMovie::initWithMovieFolderPath(package.path(), &error);
    EXPECT_TRUE(movie) << qPrintable(error.description());
    return movie;
}

// The data of every packet of the file's first stream of `type`, in file order.
inline std::vector<QByteArray> packetsOf(const QString& path, AVMediaType type)
{
    std::vector<QByteArray> packets;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return packets;
    const int stream = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
    while (stream >= 0 && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream)
            packets.emplace_back(reinterpret_cast<const char*>(packet->data), packet->size);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return packets;
}

// A camera movie as the camera recorder writes it (H.264 in a fragmented QuickTime movie, no frame reordering):
// `seconds` at `fps`, a key frame every `keyInterval` frames, each picture a flat grey whose level tells its
// frame number (20 + 4 n), so a decoded picture says which frame it is. With `withAudio` a 440 Hz track of its
// own (AAC), as older camera movies had.
inline bool writeCameraMovie(const QString& path, double seconds, int fps, int keyInterval, bool withAudio = false)
{
    constexpr int kWidth = 64, kHeight = 48, kTimescale = 30000;
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mov", QFile::encodeName(path).constData()) < 0)
        return false;
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* video = x264 ? avcodec_alloc_context3(x264) : nullptr;
    if (!video)
        return false;
    video->width = kWidth;
    video->height = kHeight;
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->time_base = {1, kTimescale};
    video->framerate = {fps, 1};
    video->gop_size = keyInterval;
    video->keyint_min = keyInterval;
    video->max_b_frames = 0;
    video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(video->priv_data, "preset", "ultrafast", 0);
    av_opt_set(video->priv_data, "x264-params", "scenecut=0", 0);
    bool ok = avcodec_open2(video, x264, nullptr) >= 0;
    AVStream* videoStream = ok ? avformat_new_stream(format, nullptr) : nullptr;
    ok = videoStream && avcodec_parameters_from_context(videoStream->codecpar, video) >= 0;
    if (ok)
        videoStream->time_base = video->time_base;

    AVCodecContext* audio = nullptr;
    AVStream* audioStream = nullptr;
    if (ok && withAudio) {
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        audio = aac ? avcodec_alloc_context3(aac) : nullptr;
        ok = audio != nullptr;
        if (ok) {
            audio->sample_rate = 48000;
            audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
            av_channel_layout_default(&audio->ch_layout, 1);
            audio->time_base = {1, 48000};
            audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            ok = avcodec_open2(audio, aac, nullptr) >= 0;
        }
        audioStream = ok ? avformat_new_stream(format, nullptr) : nullptr;
        ok = audioStream && avcodec_parameters_from_context(audioStream->codecpar, audio) >= 0;
        if (ok)
            audioStream->time_base = audio->time_base;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "frag_duration", "60000000", 0);
    av_dict_set(&options, "movflags", "+empty_moov+default_base_moof", 0);
    ok = ok && avio_open(&format->pb, QFile::encodeName(path).constData(), AVIO_FLAG_WRITE) >= 0 &&
         avformat_write_header(format, &options) >= 0;
    av_dict_free(&options);

    AVPacket* packet = av_packet_alloc();
    const auto drain = [&](AVCodecContext* codec, AVStream* stream) {
        while (ok && avcodec_receive_packet(codec, packet) >= 0) {
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            ok = av_interleaved_write_frame(format, packet) >= 0;
        }
    };
    AVFrame* picture = av_frame_alloc();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = kWidth;
    picture->height = kHeight;
    ok = ok && av_frame_get_buffer(picture, 0) >= 0;
    const int frames = int(std::lround(seconds * fps));
    for (int n = 0; ok && n < frames; ++n) {
        ok = av_frame_make_writable(picture) >= 0;
        for (int y = 0; ok && y < kHeight; ++y)
            std::memset(picture->data[0] + y * picture->linesize[0], 20 + 4 * n, kWidth);
        for (int p = 1; ok && p < 3; ++p)
            for (int y = 0; y < kHeight / 2; ++y)
                std::memset(picture->data[p] + y * picture->linesize[p], 128, kWidth / 2);
        picture->pts = std::int64_t(n) * kTimescale / fps;
        ok = ok && avcodec_send_frame(video, picture) >= 0;
        drain(video, videoStream);
    }
    if (ok && audio) {
        AVFrame* samples = av_frame_alloc();
        samples->format = AV_SAMPLE_FMT_FLTP;
        samples->nb_samples = audio->frame_size;
        samples->sample_rate = 48000;
        av_channel_layout_copy(&samples->ch_layout, &audio->ch_layout);
        ok = av_frame_get_buffer(samples, 0) >= 0;
        for (std::int64_t at = 0; ok && at < std::int64_t(seconds * 48000); at += audio->frame_size) {
            ok = av_frame_make_writable(samples) >= 0;
            auto* plane = reinterpret_cast<float*>(samples->data[0]);
            for (int i = 0; i < audio->frame_size; ++i)
                plane[i] = float(0.5 * std::sin(2 * M_PI * 440.0 * double(at + i) / 48000.0));
            samples->pts = at;
            ok = ok && avcodec_send_frame(audio, samples) >= 0;
            drain(audio, audioStream);
        }
        av_frame_free(&samples);
        if (ok && avcodec_send_frame(audio, nullptr) >= 0)
            drain(audio, audioStream);
    }
    if (ok && avcodec_send_frame(video, nullptr) >= 0)
        drain(video, videoStream);
    ok = ok && av_write_trailer(format) >= 0;
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format->pb)
        avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}

// The first decoded picture's mean luma and how many pictures ffmpeg shows (edit list applied).
struct ShownPictures {
    int count = 0;
    int firstLevel = -1;
};

inline ShownPictures shownPictures(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                            QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-vsync"),
                                            QStringLiteral("passthrough"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                                            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-")});
    ffmpeg.waitForFinished(60000);
    const QByteArray all = ffmpeg.readAllStandardOutput();
    constexpr int kLuma = 64 * 48;
    constexpr int kPicture = kLuma * 3 / 2;
    ShownPictures shown;
    shown.count = int(all.size() / kPicture);
    if (shown.count > 0) {
        long sum = 0;
        for (int i = 0; i < kLuma; ++i)
            sum += std::uint8_t(all[i]);
        shown.firstLevel = int(sum / kLuma);
    }
    return shown;
}

}  // namespace copytest
