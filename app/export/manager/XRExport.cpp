#include "app/export/manager/XRExport.h"

#include "app/compositing/producer/XRCompositedMovieOptions.h"
#include "app/export/manager/XRCapturedMovieExporting.h"
#include "app/store/library/XRCapturedMovie.h"

#include <QDateTime>
#include <QUuid>

namespace {

constexpr double kReferenceDateUnixSeconds = 978307200.0;

}  // namespace

double XRExport::now()
{
    return QDateTime::currentMSecsSinceEpoch() / 1000.0 - kReferenceDateUnixSeconds;
}

std::shared_ptr<XRExport> XRExport::create(std::shared_ptr<XRCapturedMovie> movie,
                                           std::shared_ptr<XRCompositedMovieOptions> options,
                                           const QUrl& destinationURL)
{
    return std::shared_ptr<XRExport>(new XRExport(std::move(movie), std::move(options), destinationURL));
}

XRExport::XRExport(std::shared_ptr<XRCapturedMovie> movie, std::shared_ptr<XRCompositedMovieOptions> options,
                   const QUrl& destinationURL)
    : m_exportIdentifier(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()),
      m_movie(std::move(movie)),
      m_options(std::move(options)),
      m_destinationURL(destinationURL),
      m_creationTime(now())
{
}

QString XRExport::exportIdentifier() const
{
    return m_exportIdentifier;
}

std::shared_ptr<XRCapturedMovie> XRExport::movie() const
{
    return m_movie;
}

std::shared_ptr<XRCompositedMovieOptions> XRExport::options() const
{
    return m_options;
}

QUrl XRExport::destinationURL() const
{
    return m_destinationURL;
}

XRExport::Status XRExport::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

double XRExport::creationTime() const
{
    return m_creationTime;
}

double XRExport::startTime() const
{
    std::lock_guard lock(m_mutex);
    return m_startTime;
}

std::shared_ptr<const XRExportState> XRExport::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

void XRExport::updateState(std::shared_ptr<const XRExportState> state)
{
    std::lock_guard lock(m_mutex);
    m_state = std::move(state);
}

std::shared_ptr<XRExportWorker> XRExport::exporter() const
{
    std::lock_guard lock(m_mutex);
    return m_exporter;
}

void XRExport::setExporter(std::shared_ptr<XRExportWorker> exporter)
{
    std::lock_guard lock(m_mutex);
    m_exporter = std::move(exporter);
}

std::shared_ptr<QProcess> XRExport::task() const
{
    std::lock_guard lock(m_mutex);
    return m_task;
}

void XRExport::setTask(std::shared_ptr<QProcess> task)
{
    std::lock_guard lock(m_mutex);
    m_task = std::move(task);
}

bool XRExport::wasCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_wasCancelled;
}

bool XRExport::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_isCancelled;
}

void XRExport::started()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_status == StatusQueued) {
            m_startTime = now();
            m_status = StatusExporting;
        }
    }
    announceExportingStatus();
}

void XRExport::cancel()
{
    std::shared_ptr<XRExportWorker> worker;
    {
        std::lock_guard lock(m_mutex);
        if (m_status == StatusExporting) {
            m_status = StatusCancelling;
            m_isCancelled = true;
            worker = m_exporter;
        } else if (m_status == StatusQueued) {
            m_status = StatusCancelling;
            m_wasCancelled = true;
            m_isCancelled = true;
        }
    }
    // Outside the lock: the worker may report back synchronously.
    if (worker)
        worker->cancelExporting();
    announceExportingStatus();
}

void XRExport::done(const platform::Error&)
{
    {
        std::lock_guard lock(m_mutex);
        m_status = StatusDone;
    }
    announceExportingStatus();
}

void XRExport::announceExportingStatus() const
{
    if (m_movie)
        exporting::updateExportingStatus(*m_movie);
}
