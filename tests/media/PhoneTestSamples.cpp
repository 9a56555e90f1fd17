#include "PhoneTestSamples.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace phonetest {

namespace {

// The NAL units of an Annex B stream.
std::vector<QByteArray> nalUnits(const std::uint8_t* data, int size)
{
    std::vector<QByteArray> units;
    int start = -1;
    for (int i = 0; i + 3 <= size; ++i) {
        const bool code3 = data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1;
        if (!code3)
            continue;
        if (start >= 0) {
            int end = i;
            while (end > start && data[end - 1] == 0)
                --end;
            units.emplace_back(reinterpret_cast<const char*>(data + start), end - start);
        }
        start = i + 3;
        i += 2;
    }
    if (start >= 0 && start < size)
        units.emplace_back(reinterpret_cast<const char*>(data + start), size - start);
    return units;
}

void appendLength(QByteArray& out, int length, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((length >> (8 * i)) & 0xff));
}

}  // namespace

EncodedSamples encodeH264(int count, int gop)
{
    EncodedSamples result;
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    codec->width = 160;
    codec->height = 120;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = AVRational{1, 30};
    codec->gop_size = gop;
    codec->max_b_frames = 0;
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(codec->priv_data, "preset", "ultrafast", 0);
    av_opt_set(codec->priv_data, "tune", "zerolatency", 0);
    av_opt_set(codec->priv_data, "x264-params", "scenecut=0:keyint_min=1", 0);
    if (avcodec_open2(codec, encoder, nullptr) < 0)
        return result;
    QByteArray sps, pps;
    for (const QByteArray& unit : nalUnits(codec->extradata, codec->extradata_size)) {
        if ((unit[0] & 0x1f) == 7)
            sps = unit;
        else if ((unit[0] & 0x1f) == 8)
            pps = unit;
    }
    result.avcC.append(char(1)).append(sps[1]).append(sps[2]).append(sps[3]).append(char(0xff));
    result.avcC.append(char(0xe1));
    appendLength(result.avcC, int(sps.size()), 2);
    result.avcC.append(sps).append(char(1));
    appendLength(result.avcC, int(pps.size()), 2);
    result.avcC.append(pps);

    AVFrame* frame = av_frame_alloc();
    frame->format = codec->pix_fmt;
    frame->width = codec->width;
    frame->height = codec->height;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    for (int n = 0; n < count; ++n) {
        av_frame_make_writable(frame);
        for (int y = 0; y < frame->height; ++y)
            for (int x = 0; x < frame->width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = std::uint8_t((x + y + n * 3) & 0xff);
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < frame->height / 2; ++y)
                std::fill_n(frame->data[p] + y * frame->linesize[p], frame->width / 2, std::uint8_t(128));
        frame->pts = n;
        frame->pict_type = n % gop == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        avcodec_send_frame(codec, frame);
        while (avcodec_receive_packet(codec, packet) == 0) {
            QByteArray sample;
            for (const QByteArray& unit : nalUnits(packet->data, packet->size)) {
                const int type = unit[0] & 0x1f;
                if (type == 7 || type == 8 || type == 9 || type == 6)
                    continue;  // parameter sets live in avcC; delimiters and SEI are not needed
                appendLength(sample, int(unit.size()), 4);
                sample.append(unit);
            }
            result.samples.push_back(sample);
            result.keyFrames.push_back(packet->flags & AV_PKT_FLAG_KEY);
            av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    return result;
}

}  // namespace phonetest
