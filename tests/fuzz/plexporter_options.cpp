// The export options as plexporter receives them from the application: any bytes, decoded as the secure
// archive of XRCompositedMovieOptions with every class it may hold. A refusal must come back as an error, never
// as a crash, an assertion, a hang or a leak.

#include "app/compositing/producer/XRCompositedMovieOptions.h"
#include "exporter/PLExporterOptions.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    platform::Error error;
    const auto options = plexporter::unarchiveOptions(bytes, &error);
    if (!options && error.isNull())
        std::abort();
    if (options) {
        // What the exporter reads first must be there to read.
        if (const auto exportOptions = options->exportOptions())
            (void)exportOptions->exportAPI();
        (void)options->compositorOptions();
    }
    return 0;
}
