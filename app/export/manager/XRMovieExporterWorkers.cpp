// The built-in worker of each export interface. It stands above the workers' rooms, which all stand on the
// exporter's worker interfaces, so the exporter itself names none of them.
#include "app/export/exporter/XRMovieExporter.h"

#include "app/export/mpeg4/XRMovieExporterAVF.h"
#include "app/export/formats/XRMovieExporterAudioOnly.h"
#include "app/export/formats/XRMovieExporterCameraOnly.h"
#include "app/export/formats/XRMovieExporterPassthrough.h"
#include "app/export/gif/XRMovieExporterGIF.h"
#include "app/export/webm/XRMovieExporterWebM.h"
#include "app/store/options/XRMovieExportOptions.h"

XRMovieExporter::WorkerFactory XRMovieExporter::builtInWorkerFactory(unsigned exportAPI)
{
    XRMovieExporter::WorkerFactory factory;
    if (exportAPI == XRExportAPIAVFoundation)
        factory.composited = [] { return std::make_unique<XRMovieExporterAVF>(); };
    else if (exportAPI == XRExportAPIWebM)
        factory.composited = [] { return std::make_unique<XRMovieExporterWebM>(); };
    else if (exportAPI == XRExportAPIGIF)
        factory.composited = [] { return std::make_unique<XRMovieExporterGIF>(); };
    else if (exportAPI == XRExportAPIAudioOnly)
        factory.plain = [] { return std::make_unique<XRMovieExporterAudioOnly>(); };
    else if (exportAPI == XRExportAPICameraOnly)
        factory.plain = [] { return std::make_unique<XRMovieExporterCameraOnly>(); };
    else if (exportAPI == XRExportAPIPassthrough)
        factory.plain = [] { return std::make_unique<XRMovieExporterPassthrough>(); };
    return factory;
}
