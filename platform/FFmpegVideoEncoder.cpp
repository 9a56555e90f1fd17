#include "platform/FFmpegVideoEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

namespace platform::av {

CodecPtr openVideoEncoder(const AVCodec* codec, const VideoEncoderOptions& options, int* status,
                          QStringList* unusedOptions)
{
    *status = 0;
    if (unusedOptions)
        unusedOptions->clear();
    CodecPtr context(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!context) {
        *status = codec ? AVERROR(ENOMEM) : AVERROR_ENCODER_NOT_FOUND;
        return nullptr;
    }
    AVCodecContext* c = context.get();
    c->width = options.width;
    c->height = options.height;
    c->pix_fmt = options.pixelFormat;
    c->time_base = options.timeBase;
    c->framerate = options.frameRate;
    if (options.threadCount)
        c->thread_count = *options.threadCount;
    if (options.threadType)
        c->thread_type = *options.threadType;
    if (options.keyFrameInterval)
        c->gop_size = *options.keyFrameInterval;
    if (options.maxBFrames)
        c->max_b_frames = *options.maxBFrames;
    if (options.profile)
        c->profile = *options.profile;
    if (options.bitRate > 0)
        c->bit_rate = options.bitRate;
    c->color_primaries = options.primaries;
    c->color_trc = options.transfer;
    c->colorspace = options.matrix;
    c->color_range = options.range;
    if (options.sampleAspectRatio)
        c->sample_aspect_ratio = *options.sampleAspectRatio;
    if (options.globalHeader)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* dictionary = nullptr;
    for (const auto& [key, value] : options.privateOptions)
        av_dict_set(&dictionary, key.c_str(), value.c_str(), 0);
    const int rc = avcodec_open2(c, codec, &dictionary);
    if (unusedOptions) {
        const AVDictionaryEntry* entry = nullptr;
        while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)))
            *unusedOptions << QString::fromUtf8(entry->key);
    }
    av_dict_free(&dictionary);
    if (rc < 0) {
        *status = rc;
        return nullptr;
    }
    return context;
}

}  // namespace platform::av
