#include "app/export/manager/XRExportManagerInternal.h"

#include "app/pixels/XRPixelBufferUtilities.h"
#include "app/store/library/XRCapturedMovie.h"
#include "platform/Log.h"

namespace {

// The record's worker: the movie exporter, told to cancel through the record.
class MovieExporterWorker : public XRExportWorker
{
public:
    explicit MovieExporterWorker(std::shared_ptr<XRMovieExporter> exporter) : exporter(std::move(exporter)) {}
    void cancelExporting() override { exporter->cancelExporting(); }
    const std::shared_ptr<XRMovieExporter> exporter;
};

}  // namespace

std::shared_ptr<XRMovieExporter> XRExportManagerInternal::movieExporterOf(const std::shared_ptr<XRExport>& record)
{
    const auto worker = std::dynamic_pointer_cast<MovieExporterWorker>(record ? record->exporter() : nullptr);
    return worker ? worker->exporter : nullptr;
}

bool XRExportManagerInternal::setupExport(const std::shared_ptr<XRExport>& record, platform::Error* error)
{
    auto exporter = XRMovieExporter::create(record->exportIdentifier(), record->movie(), record->options(), this);
    if (!exporter) {
        MVLog(kMVLogLevelError, "Can't export movie, couldn't create movie exporter.");
        return platform::fail(error, {});
    }
    record->setExporter(std::make_shared<MovieExporterWorker>(std::move(exporter)));
    return true;
}

bool XRExportManagerInternal::beginExport(const std::shared_ptr<XRExport>& record, platform::Error* error)
{
    const auto exporter = movieExporterOf(record);
    return exporter && exporter->beginExportingToURL(record->destinationURL(), error);
}

void XRExportManagerInternal::progress(XRMovieExporter& exporter, double progress, const QString& status)
{
    const auto record = exportWithIdentifier(exporter.exportIdentifier());
    if (!record)
        return;
    record->updateState(std::make_shared<XRExportState>(record->movie()->identifier(), record->exportIdentifier(),
                                                        progress, status, exporter.estimatedFileSize(),
                                                        exporter.estimatedTimeRemaining()));
    forward_movieExportDidProgress(record);
}

void XRExportManagerInternal::movieExporterDidChangeStatus(XRMovieExporter& exporter, const QString& status)
{
    progress(exporter, XRExportState::kIndeterminateProgress, status);
}

// Never called by the exporter.
void XRExportManagerInternal::movieExporterWillBeginVideoCompression(XRMovieExporter&)
{
}

void XRExportManagerInternal::movieExporterVideoCompressionDidProgress(XRMovieExporter& exporter, double value)
{
    progress(exporter, value, exporter.statusMessage());
}

void XRExportManagerInternal::movieExporterWillBeginAudioCompression(XRMovieExporter&)
{
}

void XRExportManagerInternal::movieExporterAudioCompressionDidProgress(XRMovieExporter& exporter, double value)
{
    progress(exporter, value, exporter.statusMessage());
}

void XRExportManagerInternal::movieExporterIsDoneCompressing(XRMovieExporter& exporter, const QString&)
{
    if (const auto record = exportWithIdentifier(exporter.exportIdentifier()))
        doneExporting(record, {});
}

void XRExportManagerInternal::movieExporterCompressionWasCancelled(XRMovieExporter& exporter)
{
    if (const auto record = exportWithIdentifier(exporter.exportIdentifier()))
        doneExporting(record, {});
}

void XRExportManagerInternal::movieExporterCompressionFailed(XRMovieExporter& exporter, const platform::Error& error)
{
    if (const auto record = exportWithIdentifier(exporter.exportIdentifier()))
        doneExporting(record, error);
}

void XRExportManagerInternal::movieExporterWillExportFrame(XRMovieExporter& exporter,
                                                           const platform::PixelBufferRef& frame)
{
    const auto record = exportWithIdentifier(exporter.exportIdentifier());
    if (!record)
        return;
    // A copy: the buffer is only valid for this call.
    const platform::Image image = NSImageFromCVPixelBuffer(frame, true);
    if (!image.isNull())
        forward_movieExport(record, image.representations().first());
}
