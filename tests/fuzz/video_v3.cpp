// Version-3 video reader: any `Video.index` (the first part) beside any `Video` (the rest), opened for playing
// and for repair. Every frame the index names is read, decoded into a buffer smaller than most frames, and the
// index is rebuilt; the compositing reader then reads the same frames and decodes their rectangles. Nothing may
// read or write outside its buffers, hang or raise past the reader.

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

    static const platform::PixelBufferRef buffer = platform::PixelBuffer::create(48, 32, platform::PixelFormat::BGRA32);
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
            streamer->readFrameIntoPixelBuffer(buffer);
            streamer->readFrameInfoOnly();
        }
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
    // Frames as large as the header allows would only measure the allocator.
    const XRVideoDimensions dimensions = reader->dimensions();
    const bool decode = std::int64_t(dimensions.width) * dimensions.height <= 1024 * 1024;
    for (std::uint32_t i = 0; i < reader->numberOfFrames() && i < 16; ++i) {
        reader->gotoFrameIndex(i);
        const auto frame = reader->readFrame();
        // A file whose version says 4 gets the version-4 reader: a record stored without an image has nothing to
        // decode, and starting it would be the caller's broken invariant.
        const auto sampleFrame = std::dynamic_pointer_cast<PLRawPartialSampleFrame>(frame);
        if (frame && decode && (!sampleFrame || sampleFrame->compressedSampleBuffer())) {
            frame->startDecompression();
            frame->decompressedPixelBuffer();
        }
    }
    return 0;
}
