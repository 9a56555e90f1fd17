#include "app/store/codec/XRVTCodecSupport.h"

#include "app/store/codec/XRVTFormatDescription.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstring>
#include <mutex>

namespace xrvt {

void quietLibraryLogging()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

AVCodecID codecIdForCodecType(std::uint32_t codecType)
{
    switch (codecType) {
    case 0x61766331:  // 'avc1'
    case 0x61766333:  // 'avc3'
        return AV_CODEC_ID_H264;
    case 0x68766331:  // 'hvc1'
    case 0x68657631:  // 'hev1'
        return AV_CODEC_ID_HEVC;
    case 0x61703468:  // 'ap4h'
    case 0x61703478:  // 'ap4x'
    case 0x61706368:  // 'apch'
    case 0x6170636e:  // 'apcn'
    case 0x61706373:  // 'apcs'
    case 0x6170636f:  // 'apco'
        return AV_CODEC_ID_PRORES;
    default:
        return AV_CODEC_ID_NONE;
    }
}

QString codecTypeText(std::uint32_t codecType)
{
    char text[4];
    for (int i = 0; i < 4; ++i) {
        text[i] = char((codecType >> (24 - 8 * i)) & 0xff);
        if (text[i] < 0x20 || text[i] > 0x7e)
            return QString::number(codecType);
    }
    return QStringLiteral("'%1'").arg(QString::fromLatin1(text, 4));
}

void appendLengthPrefixedNALUnits(const std::uint8_t* annexB, std::size_t size, std::vector<std::uint8_t>& out)
{
    // Start of the next start code at or after `from`, and its length; size when there is none.
    auto findStart = [&](std::size_t from, std::size_t* codeLength) {
        for (std::size_t i = from; i + 3 <= size; ++i) {
            if (annexB[i] == 0 && annexB[i + 1] == 0) {
                if (annexB[i + 2] == 1) {
                    *codeLength = 3;
                    return i;
                }
                if (i + 4 <= size && annexB[i + 2] == 0 && annexB[i + 3] == 1) {
                    *codeLength = 4;
                    return i;
                }
            }
        }
        *codeLength = 0;
        return size;
    };
    std::size_t codeLength = 0;
    std::size_t start = findStart(0, &codeLength);
    while (start < size) {
        const std::size_t nalStart = start + codeLength;
        std::size_t nextLength = 0;
        const std::size_t next = findStart(nalStart, &nextLength);
        std::size_t nalEnd = next;
        while (nalEnd > nalStart && annexB[nalEnd - 1] == 0)  // trailing zero bytes belong to no NAL unit
            --nalEnd;
        const std::size_t nalSize = nalEnd - nalStart;
        if (nalSize > 0) {
            const std::uint8_t length[4] = {std::uint8_t(nalSize >> 24), std::uint8_t(nalSize >> 16),
                                            std::uint8_t(nalSize >> 8), std::uint8_t(nalSize)};
            out.insert(out.end(), length, length + 4);
            out.insert(out.end(), annexB + nalStart, annexB + nalEnd);
        }
        start = next;
        codeLength = nextLength;
    }
}

QByteArray configurationRecord(const AVCodecContext* encoder, const char* atom, int* status)
{
    *status = 0;
    AVFormatContext* format = nullptr;
    int rc = avformat_alloc_output_context2(&format, nullptr, "mp4", nullptr);
    if (rc < 0 || !format) {
        *status = rc < 0 ? rc : AVERROR(ENOMEM);
        return {};
    }
    const std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> owner(format, [](AVFormatContext* f) {
        if (f->pb) {
            std::uint8_t* bytes = nullptr;
            avio_close_dyn_buf(f->pb, &bytes);
            av_free(bytes);
            f->pb = nullptr;
        }
        avformat_free_context(f);
    });
    AVStream* stream = avformat_new_stream(format, nullptr);
    if (!stream) {
        *status = AVERROR(ENOMEM);
        return {};
    }
    if ((rc = avcodec_parameters_from_context(stream->codecpar, encoder)) < 0 ||
        (rc = avio_open_dyn_buf(&format->pb)) < 0) {
        *status = rc;
        return {};
    }
    stream->time_base = AVRational{1, 30000};
    // An empty movie header is written at once, with the sample description that holds the record.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "empty_moov+frag_custom", 0);
    rc = avformat_write_header(format, &options);
    av_dict_free(&options);
    if (rc < 0) {
        *status = rc;
        return {};
    }
    avio_flush(format->pb);
    std::uint8_t* bytes = nullptr;
    const int length = avio_close_dyn_buf(format->pb, &bytes);
    format->pb = nullptr;
    const std::unique_ptr<std::uint8_t, void (*)(std::uint8_t*)> bytesOwner(bytes, [](std::uint8_t* b) { av_free(b); });

    // A box is a big-endian u32 size, the four-character type, then its payload.
    for (int i = 4; bytes && i + 4 <= length; ++i) {
        if (std::memcmp(bytes + i, atom, 4) != 0)
            continue;
        const std::uint32_t boxSize = std::uint32_t(bytes[i - 4]) << 24 | std::uint32_t(bytes[i - 3]) << 16 |
                                      std::uint32_t(bytes[i - 2]) << 8 | std::uint32_t(bytes[i - 1]);
        if (boxSize < 8 || std::int64_t(i) - 4 + boxSize > length)
            continue;
        return QByteArray(reinterpret_cast<const char*>(bytes + i + 4), int(boxSize - 8));
    }
    *status = AVERROR_BUG;
    return {};
}

int swsColorspaceForMatrix(const QString& matrix)
{
    return matrix == XRVTFormatDescription::kITU_R_601_4 ? SWS_CS_ITU601 : SWS_CS_ITU709;
}

}  // namespace xrvt
