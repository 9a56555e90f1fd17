// Version-4 video reader: any `Video.index` (the first part) beside any `Video` (the rest), opened for playing
// and for repair. Every frame the index names is read with and without decoding its sample, and decoded on the
// way to a later frame with the picture made afterwards; the index is rebuilt; the compositing reader then reads
// and decodes the same frames. Lengths, property lists and samples are all outside input: nothing may read or
// write outside its buffers, hang or raise past the reader.

#include "FuzzFiles.h"

#include "app/store/video/PLFrameReader.h"
#include "app/store/video/PLRawPartialSampleFrame.h"
#include "app/store/video/XRFrameStreamer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray index, video;
    fuzzfiles::split(data, size, &index, &video);
    fuzzfiles::write("Video", video);
    fuzzfiles::write("Video.index", index);
    fuzzfiles::write("Cursor", QByteArray("2SRC"));
    fuzzfiles::write("CursorImages", QByteArray());

    // Only asks for decoding: version 4 hands back the decoder's own buffer.
    static const platform::PixelBufferRef request = platform::PixelBuffer::create(16, 16, platform::PixelFormat::BGRA32);
    for (const bool forRepair : {false, true}) {
        platform::Error error;
        auto streamer = XRFrameStreamer::streamerWithFilePathForReading(fuzzfiles::path("Video"), forRepair, &error);
        if (!streamer) {
            if (error.isNull())
                std::abort();  // a failure must say why
            continue;
        }
        const std::uint64_t count = streamer->frameIndex() ? streamer->frameIndex()->numberOfFrames() : 0;
        for (std::uint64_t i = 0; i < count && i < 16; ++i) {
            streamer->gotoFrameIndex(std::uint32_t(i));
            streamer->readFrameIntoPixelBuffer(request);
            streamer->readFrameInfoOnly();
        }
        streamer->gotoFrameIndex(0);
        bool decoded = false;
        for (std::uint64_t i = 0; i < count && i < 16 && streamer->readFrameWithoutImage(&decoded); ++i) {
        }
        streamer->imageOfLastRecord();
        if (forRepair)
            streamer->reindex(&error);
    }

    platform::Error error;
    auto reader = PLFrameReader::readerWithFilePath(fuzzfiles::path("Video"), QByteArray(), &error);
    if (!reader) {
        if (error.isNull())
            std::abort();
        return 0;
    }
    for (std::uint32_t i = 0; i < reader->numberOfFrames() && i < 16; ++i) {
        reader->gotoFrameIndex(i);
        // A record stored without an image has nothing to decode.
        const auto frame = std::dynamic_pointer_cast<PLRawPartialSampleFrame>(reader->readFrame());
        if (frame && frame->compressedSampleBuffer()) {
            frame->startDecompression();
            frame->decompressedPixelBuffer();
        }
    }
    return 0;
}
