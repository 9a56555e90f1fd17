#pragma once

// The in-process runner: used only when the export process's connection cannot be registered. Each record's
// worker is a movie exporter running inside the application, with this runner as its delegate. Main thread.

#include "app/export/exporter/XRMovieExporter.h"
#include "app/export/manager/XRExportManager.h"

class XRExportManagerInternal : public XRExportManager, public XRMovieExporterDelegate
{
public:
    bool setupExport(const std::shared_ptr<XRExport>& record, platform::Error* error) override;
    bool beginExport(const std::shared_ptr<XRExport>& record, platform::Error* error) override;

    // The movie exporter of a record this runner set up; null for others.
    static std::shared_ptr<XRMovieExporter> movieExporterOf(const std::shared_ptr<XRExport>& record);

    void movieExporterDidChangeStatus(XRMovieExporter& exporter, const QString& status) override;
    void movieExporterWillBeginVideoCompression(XRMovieExporter& exporter) override;
    void movieExporterVideoCompressionDidProgress(XRMovieExporter& exporter, double progress) override;
    void movieExporterWillBeginAudioCompression(XRMovieExporter& exporter) override;
    void movieExporterAudioCompressionDidProgress(XRMovieExporter& exporter, double progress) override;
    void movieExporterIsDoneCompressing(XRMovieExporter& exporter, const QString& movieFilePath) override;
    void movieExporterCompressionWasCancelled(XRMovieExporter& exporter) override;
    void movieExporterCompressionFailed(XRMovieExporter& exporter, const platform::Error& error) override;
    void movieExporterWillExportFrame(XRMovieExporter& exporter, const platform::PixelBufferRef& frame) override;

private:
    void progress(XRMovieExporter& exporter, double progress, const QString& status);
};
