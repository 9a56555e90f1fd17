#pragma once

// The export process's driver: serves the application's calls (the tool side of the export protocol), runs the
// one export it is given, and relays the movie exporter's reports to the application. Main thread only; every
// call to the application goes through safelySend().

#include "app/export/exporter/XRMovieExporter.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>

namespace platform {
class NamedConnection;
}

class PLExporter : public XRMovieExporterDelegate
{
public:
    // Seconds between reporting a finished export and ending, while the application asks for the last values.
    static constexpr int kQuitAfterDoneMs = 2000;

    PLExporter(std::shared_ptr<platform::NamedConnection> connection, QString exportIdentifier);
    ~PLExporter() override;
    PLExporter(const PLExporter&) = delete;
    PLExporter& operator=(const PLExporter&) = delete;

    // The driver made last; null before.
    static PLExporter* sharedInstance();

    // Announces readiness; the application begins the export from inside this call. false with the status to
    // end with: 105 when the application does not know the identifier, 1 when the call could not be made,
    // 0 when the connection closed.
    bool announceReady(int* exitStatus);
    bool hasBegunExport() const { return m_exporter != nullptr; }

    // PLExporterTool.
    bool beginExportingMovie(const QUrl& movieFolderURL, const QUrl& destinationURL, const QByteArray& options,
                             platform::Error* error);
    void cancelExporting();
    QString statusMessage() const;
    std::uint64_t estimatedFileSize() const;
    double estimatedTimeRemaining() const;

    // XRMovieExporterDelegate: the relays.
    void movieExporterDidChangeStatus(XRMovieExporter& exporter, const QString& status) override;
    void movieExporterWillBeginVideoCompression(XRMovieExporter& exporter) override;
    void movieExporterVideoCompressionDidProgress(XRMovieExporter& exporter, double progress) override;
    void movieExporterWillBeginAudioCompression(XRMovieExporter& exporter) override;
    void movieExporterAudioCompressionDidProgress(XRMovieExporter& exporter, double progress) override;
    void movieExporterIsDoneCompressing(XRMovieExporter& exporter, const QString& movieFilePath) override;
    void movieExporterCompressionWasCancelled(XRMovieExporter& exporter) override;
    void movieExporterCompressionFailed(XRMovieExporter& exporter, const platform::Error& error) override;
    void movieExporterWillExportFrame(XRMovieExporter& exporter, const platform::PixelBufferRef& frame) override;

    // The connection to the application is gone: the export is cancelled and the process ends.
    void connectionDidDie();

private:
    QVariant handleCall(const QString& method, const QVariantList& arguments);
    // Sends one message. When the application does not take it, the process ends with status 1 once the
    // export (if any) has stopped; when the connection is gone, as connectionDidDie().
    bool safelySend(const QString& method, const QVariantList& arguments, QVariant* result = nullptr);
    void sendProgress(XRMovieExporter& exporter, double progress, const QString& status);
    // Leaves the main loop after the current relay returned.
    void terminate(int status);

    std::shared_ptr<platform::NamedConnection> m_connection;
    // Cleared when the connection died or a send failed: nothing more is sent.
    bool m_canSend = true;
    const QString m_exportIdentifier;
    std::shared_ptr<XRMovieExporter> m_exporter;
    bool m_exportEnded = false;
    bool m_lostConnection = false;
    int m_exitStatus = 0;
};
