#include "platform/FFmpeg.h"

extern "C" {
#include <libavutil/error.h>
}

namespace platform {

QString avErrorText(int status)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_make_error_string(text, sizeof text, status);
    return QString::fromUtf8(text);
}

}  // namespace platform
