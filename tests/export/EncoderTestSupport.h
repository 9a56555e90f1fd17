#pragma once

// Frames for the frame encoders, and the readers that check what they make: libavformat muxes the packets as
// they come into a movie file, and ffprobe reads it back.

#include "app/export/encoders/PLFrameEncoder.h"
#include "app/export/encoders/PLVideoSettings.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace encodertest {

// A BGRA picture that moves smoothly from frame to frame (no scene cuts), with a coloured patch.
inline platform::PixelBufferRef makeFrame(int width, int height, int index)
{
    auto buffer = platform::PixelBuffer::create(width, height, platform::PixelFormat::BGRA32);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            const bool patch = x > width / 4 && x < width / 2 && y > height / 4 && y < height / 2;
            row[4 * x + 0] = std::uint8_t(patch ? 200 : (x + 2 * index) & 0xff);
            row[4 * x + 1] = std::uint8_t(patch ? 40 : (y + index) & 0xff);
            row[4 * x + 2] = std::uint8_t(patch ? 30 : ((x + y) / 2) & 0xff);
            row[4 * x + 3] = 0xff;
        }
    }
    return buffer;
}

// Serves `count` frames (or without end when count < 0), then the end. A frame index in `failAt` ends the
// stream there as a producer error does: cancelled, then null. Thread-safe for one consumer.
class FakeFrameSource : public PLFrameEncoderFrameSource
{
public:
    FakeFrameSource(int width, int height, int count, int firstIndex = 0)
        : m_width(width), m_height(height), m_count(count), m_first(firstIndex)
    {
    }

    std::shared_ptr<XRCompositedFrame> consume() override
    {
        const int index = m_served.load();
        if (m_cancelled.load() || (m_count >= 0 && index >= m_count))
            return nullptr;
        if (index == failAt) {
            m_cancelled.store(true);
            return nullptr;
        }
        if (index == noPictureAt)
            return frame(nullptr, index);
        const int width = index == wrongSizeAt ? m_width + 2 : m_width;
        platform::PixelBufferRef picture = makeFrame(width, m_height, m_first + index);
        {
            std::lock_guard lock(m_picturesMutex);
            m_pictures.push_back(picture);
        }
        m_served.fetch_add(1);
        return frame(std::move(picture), m_first + index);
    }
    // Pictures served that someone still holds.
    int livePictures() const
    {
        std::lock_guard lock(m_picturesMutex);
        int live = 0;
        for (const auto& picture : m_pictures)
            live += picture.expired() ? 0 : 1;
        return live;
    }
    bool isCancelled() const override { return m_cancelled.load(); }
    void setCancelled(bool cancelled) override { m_cancelled.store(cancelled); }
    int served() const { return m_served.load(); }

    int failAt = -1;
    int noPictureAt = -1;
    int wrongSizeAt = -1;

private:
    std::shared_ptr<XRCompositedFrame> frame(platform::PixelBufferRef picture, int index)
    {
        // Source times that skip and repeat: the encoder's grid must not follow them.
        const double time = (index / 3) * 0.1;
        return std::make_shared<XRCompositedFrame>(std::move(picture), time, time, 0.1, XRTimeRange{}, 10.0);
    }

    const int m_width;
    const int m_height;
    const int m_count;
    const int m_first;
    mutable std::mutex m_picturesMutex;  // guards m_pictures
    std::vector<std::weak_ptr<platform::PixelBuffer>> m_pictures;
    std::atomic<int> m_served{0};
    std::atomic<bool> m_cancelled{false};
};

inline QVariantMap settings(const QString& codec, int width, int height, QVariantMap compression = {},
                            double frameRate = 30.0)
{
    using namespace PLVideoSettings;
    QVariantMap video{{AVVideoCodecKey, codec},
                      {AVVideoWidthKey, width},
                      {AVVideoHeightKey, height},
                      {AVVideoColorPropertiesKey,
                       QVariantMap{{AVVideoColorPrimariesKey, AVVideoColorPrimaries_ITU_R_709_2},
                                   {AVVideoTransferFunctionKey, AVVideoTransferFunction_ITU_R_709_2},
                                   {AVVideoYCbCrMatrixKey, AVVideoYCbCrMatrix_ITU_R_709_2}}}};
    if (!compression.isEmpty())
        video.insert(AVVideoCompressionPropertiesKey, compression);
    return QVariantMap{{QStringLiteral("videoSettings"), video}, {QStringLiteral("frameRate"), frameRate}};
}

struct Packets
{
    std::vector<std::shared_ptr<platform::SampleBuffer>> samples;
    std::vector<std::shared_ptr<XRCompositedFrame>> frames;
};

// Everything the encoder gives until its end.
inline Packets drain(PLFrameEncoder& encoder)
{
    Packets packets;
    for (;;) {
        std::shared_ptr<XRCompositedFrame> frame;
        auto sample = encoder.consume(&frame);
        if (!sample)
            return packets;
        packets.samples.push_back(std::move(sample));
        packets.frames.push_back(std::move(frame));
    }
}

// Muxes the samples into `path` with libavformat as they are (the format's parameters, the packets' times).
// Empty on success, else what failed.
inline std::string mux(const std::string& path, const PLEncodedVideoFormat& format, const Packets& packets,
                       std::int32_t timescale)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, nullptr, path.c_str()) < 0)
        return "alloc";
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> owner(out, [](AVFormatContext* f) {
        if (f->pb)
            avio_closep(&f->pb);
        avformat_free_context(f);
    });
    AVStream* stream = avformat_new_stream(out, nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, format.codecParameters()) < 0)
        return "stream";
    stream->time_base = AVRational{1, timescale};
    if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return "open";
    if (avformat_write_header(out, nullptr) < 0)
        return "header";
    AVPacket* packet = av_packet_alloc();
    for (const auto& sample : packets.samples) {
        auto payload = sample->payload<PLEncodedVideoPacket>();
        if (!payload)
            return "payload";
        av_packet_ref(packet, payload->packet());
        av_packet_rescale_ts(packet, AVRational{1, timescale}, stream->time_base);
        packet->stream_index = stream->index;
        if (av_interleaved_write_frame(out, packet) < 0) {
            av_packet_free(&packet);
            return "write";
        }
    }
    av_packet_free(&packet);
    if (av_write_trailer(out) < 0)
        return "trailer";
    return {};
}

// Decodes the encoder's packets with FFmpeg's decoder for the format (opened with `options`, which it takes)
// and hands each picture to `onFrame` in decoding output order. False when the decoder does not open.
inline bool decodePackets(const PLEncodedVideoFormat& format, const Packets& packets,
                          const std::function<void(const AVFrame& frame)>& onFrame, AVDictionary* options = nullptr)
{
    const AVCodec* codec = avcodec_find_decoder(format.codecParameters()->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format.codecParameters());
    const int opened = avcodec_open2(context, codec, &options);
    av_dict_free(&options);
    if (opened < 0) {
        avcodec_free_context(&context);
        return false;
    }
    AVFrame* frame = av_frame_alloc();
    const auto receive = [&] {
        while (avcodec_receive_frame(context, frame) >= 0) {
            onFrame(*frame);
            av_frame_unref(frame);
        }
    };
    for (const auto& sample : packets.samples) {
        AVPacket* packet = av_packet_clone(sample->payload<PLEncodedVideoPacket>()->packet());
        avcodec_send_packet(context, packet);
        av_packet_free(&packet);
        receive();
    }
    avcodec_send_packet(context, nullptr);
    receive();
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return true;
}

// The mean absolute difference between each decoded picture's luma and the luma of the frame makeFrame() made
// for that index (BT.709 studio range), in decoding output order.
inline std::vector<double> lumaErrors(const PLEncodedVideoFormat& format, const Packets& packets)
{
    std::vector<double> errors;
    decodePackets(format, packets, [&](const AVFrame& frame) {
        const int index = int(errors.size());
        auto expected = makeFrame(frame.width, frame.height, index);
        double sum = 0;
        for (int y = 0; y < frame.height; ++y) {
            const std::uint8_t* bgra = expected->baseAddress() + std::size_t(y) * expected->bytesPerRow();
            for (int x = 0; x < frame.width; ++x) {
                const double luma =
                    16.0 + (0.2126 * bgra[4 * x + 2] + 0.7152 * bgra[4 * x + 1] + 0.0722 * bgra[4 * x + 0]) * 219.0 / 255.0;
                sum += std::abs(luma - frame.data[0][y * frame.linesize[0] + x]);
            }
        }
        errors.push_back(sum / (frame.width * frame.height));
    });
    return errors;
}

// ffprobe's JSON for the file's first video stream and, with `frames`, every decoded frame.
inline QJsonObject probe(const std::string& path, bool frames)
{
    std::string command = "ffprobe -v error -select_streams v:0 -show_streams -count_frames -of json ";
    if (frames)
        command += "-show_frames ";
    command += "'" + path + "' 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    return QJsonDocument::fromJson(QByteArray::fromStdString(output)).object();
}

}  // namespace encodertest
