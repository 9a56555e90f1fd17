// Cursor reader: any `Cursor` (the first part) beside any `CursorImages` (the rest). Every record is read, with
// its image; run-length coded images of version 1 included.

#include "FuzzFiles.h"

#include "app/store/events/XRCursorStreamer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray cursor, images;
    fuzzfiles::split(data, size, &cursor, &images);
    fuzzfiles::write("Cursor", cursor);
    fuzzfiles::write("CursorImages", images);
    auto reader = XRCursorStreamer::createForReading(fuzzfiles::path("Cursor"));
    if (!reader)
        return 0;
    for (int i = 0; i < 256; ++i) {
        const qint64 before = reader->position();
        if (!reader->readCursor() && reader->position() == before)
            break;
    }
    reader->goToFirstFrame();
    reader->readCursor();
    return 0;
}
