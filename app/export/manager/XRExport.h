#pragma once

// One export request: a recording, its destination and the options to export it with, its place in the queue
// (status) and its latest progress. Made by the export manager; the export list and the URL commands keep
// records of their own after they finish and may go on reading them.
//
// Every property is read and written whole under the record's lock, so any thread may read; the status only
// moves on the main thread (queued → exporting → cancelling → done, or queued → cancelling → done).

#include "app/export/manager/XRExportState.h"
#include "platform/Error.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>

class QProcess;
class XRCapturedMovie;
class XRCompositedMovieOptions;

// What a record's worker answers to: the in-process movie exporter, or the export process's tool object.
class XRExportWorker
{
public:
    virtual ~XRExportWorker() = default;
    // Asks the running export to stop; it then ends through its runner as cancelled.
    virtual void cancelExporting() = 0;
};

class XRExport : public std::enable_shared_from_this<XRExport>
{
public:
    enum Status : unsigned {
        StatusQueued = 0,
        StatusExporting = 1,
        StatusCancelling = 2,  // or cancelled while queued
        StatusDone = 3,
    };

    // Status queued, a new upper-case UUID as its identifier, created now.
    static std::shared_ptr<XRExport> create(std::shared_ptr<XRCapturedMovie> movie,
                                            std::shared_ptr<XRCompositedMovieOptions> options,
                                            const QUrl& destinationURL);
    XRExport(const XRExport&) = delete;
    XRExport& operator=(const XRExport&) = delete;

    QString exportIdentifier() const;
    std::shared_ptr<XRCapturedMovie> movie() const;
    std::shared_ptr<XRCompositedMovieOptions> options() const;
    QUrl destinationURL() const;
    Status status() const;
    // Seconds since 1 January 2001 UTC.
    double creationTime() const;
    // When the record started exporting; 0 until then.
    double startTime() const;
    std::shared_ptr<const XRExportState> state() const;
    void updateState(std::shared_ptr<const XRExportState> state);

    std::shared_ptr<XRExportWorker> exporter() const;
    void setExporter(std::shared_ptr<XRExportWorker> exporter);
    // The export process of the record (export-process runner only); owned by the runner.
    std::shared_ptr<QProcess> task() const;
    void setTask(std::shared_ptr<QProcess> task);

    // Set only when the record was cancelled while still queued.
    bool wasCancelled() const;
    // Set by every cancel, queued or running: a record that ends without an error after this was cancelled,
    // not done. The export list and the waiting URL commands read it.
    bool isCancelled() const;

    // Main thread. Queued → exporting with the start time stamped; announces "isExporting" on the movie.
    void started();
    // Main thread. Exporting → cancelling, and the worker is told; queued → cancelling with wasCancelled;
    // announces "isExporting" on the movie.
    void cancel();
    // Main thread. Status done; announces "isExporting" on the movie. The error is not kept.
    void done(const platform::Error& error);

    // Seconds since 1 January 2001 UTC on the wall clock.
    static double now();

private:
    XRExport(std::shared_ptr<XRCapturedMovie> movie, std::shared_ptr<XRCompositedMovieOptions> options,
             const QUrl& destinationURL);
    void announceExportingStatus() const;

    mutable std::mutex m_mutex;  // guards every field below
    const QString m_exportIdentifier;
    const std::shared_ptr<XRCapturedMovie> m_movie;
    const std::shared_ptr<XRCompositedMovieOptions> m_options;
    const QUrl m_destinationURL;
    const double m_creationTime;
    Status m_status = StatusQueued;
    double m_startTime = 0.0;
    std::shared_ptr<const XRExportState> m_state;
    std::shared_ptr<XRExportWorker> m_exporter;
    std::shared_ptr<QProcess> m_task;
    bool m_wasCancelled = false;
    bool m_isCancelled = false;
};
