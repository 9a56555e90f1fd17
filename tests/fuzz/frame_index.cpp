// Frame-index reader: any bytes as `Video.index` of version 3 and 2, then every lookup around the stored times.

#include "FuzzFiles.h"

#include "app/store/video/XRFrameIndex.h"
#include "foundation/NSRange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzfiles::write("Video.index", QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (const int version : {3, 2}) {
        platform::Error error;
        auto index = XRFrameIndex::createWithFilePath(fuzzfiles::path("Video.index"), version, &error);
        if (!index) {
            if (error.isNull())
                std::abort();
            continue;
        }
        const std::uint64_t count = index->numberOfFrames();
        if (count == 0)
            continue;
        std::uint64_t hint = 0;
        for (std::uint64_t i = 0; i < count && i < 64; ++i) {
            const XRFrameIndexInfo info = index->frameInfoAtIndex(i);
            for (const double time : {info.timestamp, info.timestamp + 0.01, info.timestamp - 0.01}) {
                hint = index->indexOfFrameVisibleAtTime(time, hint);
                if (hint >= count)
                    std::abort();
                double exact = 0;
                if (index->indexOfFrameNearestTime(time, NSNotFound, &exact) >= count
                    || index->indexOfFrameNearestTime(time, i, nullptr) >= count)
                    std::abort();
            }
            if (index->indexOfKeyframeBeforeFrameIndex(i) > i)
                std::abort();
        }
    }
    return 0;
}
