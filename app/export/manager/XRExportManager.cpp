#include "app/export/manager/XRExportManager.h"

#include "app/export/manager/XRCapturedMovieExporting.h"
#include "app/store/library/XRCapturedMovie.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace {

// Below every level the application uses, so the line is always written.
constexpr int kExportTimeLogLevel = -1;

}  // namespace

XRExportManager::XRExportManager() = default;
XRExportManager::~XRExportManager() = default;

std::shared_ptr<XRExport> XRExportManager::beginExportingMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                                                               const QUrl& url,
                                                               const std::shared_ptr<XRCompositedMovieOptions>& options,
                                                               platform::Error* error)
{
    auto record = XRExport::create(movie, options, url);
    if (!setupExport(record, error))
        return nullptr;
    addExport(record);
    return record;
}

void XRExportManager::addExport(const std::shared_ptr<XRExport>& record)
{
    m_exportsForMovies[record->movie()->identifier()].addExport(record);
    m_enqueuedExports.push_back(record);
    exporting::updateExportingStatus(*record->movie());
    forward_movieExportAdded(record);
    updateExportQueue();
}

void XRExportManager::updateExportQueue()
{
    // A record that finishes while another starts (a failed begin) advances the queue from inside this loop;
    // the outer pass picks up where it is.
    if (m_updatingQueue)
        return;
    m_updatingQueue = true;
    while (!m_enqueuedExports.empty() && int(m_activeExports.size()) < kMaxActiveExports) {
        auto record = m_enqueuedExports.front();
        m_enqueuedExports.erase(m_enqueuedExports.begin());
        // Cancelled while it waited (the export list cancels records directly): it must not write its
        // destination now; it ends as cancelled.
        if (record->status() == XRExport::StatusCancelling) {
            m_updatingQueue = false;
            doneExporting(record, {});
            return;
        }
        startExport(record);
    }
    m_updatingQueue = false;
}

void XRExportManager::startExport(const std::shared_ptr<XRExport>& record)
{
    m_activeExports.push_back(record);
    record->started();
    platform::Error error;
    if (!beginExport(record, &error)) {
        m_updatingQueue = false;
        doneExporting(record, error);
        m_updatingQueue = true;
    }
}

bool XRExportManager::isCurrent(const std::shared_ptr<XRExport>& record) const
{
    if (!record || !record->movie())
        return false;
    const auto it = m_exportsForMovies.constFind(record->movie()->identifier());
    if (it == m_exportsForMovies.cend())
        return false;
    const auto& exports = it->exports();
    return std::find(exports.begin(), exports.end(), record) != exports.end();
}

void XRExportManager::doneExporting(const std::shared_ptr<XRExport>& record, const platform::Error& error)
{
    // A second end of the same export (its process exits after reporting) finds nothing to do.
    if (!isCurrent(record))
        return;
    auto keepAlive = shared_from_this();
    finalizeMovieExport(record);
    record->done(error);
    removeExport(record);

    platform::NotificationCenter::defaultCenter().post(platform::Notification(
        XRExportDidFinishNotificationName, record,
        error.isNull() ? QVariantMap() : QVariantMap{{XRExportDidFinishErrorKey, QVariant::fromValue(error)}}));
    forward_movieExportDidFinish(record, record->destinationURL(), error);
    if (error.isNull() && record->startTime() > 0.0)
        MVLog(kExportTimeLogLevel, "Movie export took: %.1f seconds", XRExport::now() - record->startTime());
    updateExportQueue();
}

void XRExportManager::removeExport(const std::shared_ptr<XRExport>& record)
{
    for (auto& group : m_exportsForMovies)
        group.removeExport(record);
    std::erase(m_enqueuedExports, record);
    std::erase(m_activeExports, record);
    forward_movieExportRemoved(record);
}

void XRExportManager::cancelExport(const std::shared_ptr<XRExport>& record)
{
    if (!record)
        return;
    switch (record->status()) {
    case XRExport::StatusQueued:
        // Waiters on the finish notification (URL commands, intents) must hear of it.
        record->cancel();
        doneExporting(record, {});
        break;
    case XRExport::StatusDone:
        if (isCurrent(record))
            removeExport(record);
        break;
    case XRExport::StatusExporting:
        record->cancel();
        break;
    case XRExport::StatusCancelling:
        break;
    }
}

void XRExportManager::cancelAllExportsForMovie(const XRCapturedMovie& movie)
{
    for (const auto& record : exportsForMovie(movie))
        cancelExport(record);
}

unsigned XRExportManager::exportStatusForMovie(const XRCapturedMovie& movie) const
{
    unsigned status = 0;
    for (const auto& record : exportsForMovie(movie)) {
        const auto s = record->status();
        if (s == XRExport::StatusExporting || s == XRExport::StatusCancelling)
            return 2;
        if (s == XRExport::StatusQueued)
            status = 1;
    }
    return status;
}

std::vector<std::shared_ptr<XRExport>> XRExportManager::exportsForMovie(const XRCapturedMovie& movie) const
{
    const auto it = m_exportsForMovies.constFind(movie.identifier());
    return it == m_exportsForMovies.cend() ? std::vector<std::shared_ptr<XRExport>>() : it->exports();
}

std::vector<std::shared_ptr<XRExport>> XRExportManager::allExports() const
{
    std::vector<std::shared_ptr<XRExport>> all;
    for (const auto& group : m_exportsForMovies)
        all.insert(all.end(), group.exports().begin(), group.exports().end());
    return all;
}

std::shared_ptr<XRExport> XRExportManager::exportWithIdentifier(const QString& exportIdentifier) const
{
    for (const auto& group : m_exportsForMovies)
        for (const auto& record : group.exports())
            if (record->exportIdentifier() == exportIdentifier)
                return record;
    return nullptr;
}

int XRExportManager::numberOfMoviesBeingExported() const
{
    int count = 0;
    for (const auto& group : m_exportsForMovies)
        for (const auto& record : group.exports())
            if (record->status() < XRExport::StatusDone)
                ++count;
    return count;
}

void XRExportManager::addObserver(const std::shared_ptr<XRExportManagerObserver>& observer)
{
    auto copy = m_observers;
    copy.push_back(observer);
    m_observers = std::move(copy);
}

void XRExportManager::removeObserver(const XRExportManagerObserver* observer)
{
    auto copy = m_observers;
    std::erase_if(copy, [observer](const std::weak_ptr<XRExportManagerObserver>& entry) {
        const auto locked = entry.lock();
        return !locked || locked.get() == observer;
    });
    m_observers = std::move(copy);
}

void XRExportManager::forEachObserver(const std::function<void(XRExportManagerObserver&)>& call)
{
    const auto observers = m_observers;
    for (const auto& entry : observers)
        if (const auto observer = entry.lock())
            call(*observer);
}

void XRExportManager::forward_movieExportAdded(const std::shared_ptr<XRExport>& record)
{
    forEachObserver([&](XRExportManagerObserver& o) { o.movieExportAdded(record); });
}

void XRExportManager::forward_movieExportRemoved(const std::shared_ptr<XRExport>& record)
{
    forEachObserver([&](XRExportManagerObserver& o) { o.movieExportRemoved(record); });
}

void XRExportManager::forward_movieExportDidProgress(const std::shared_ptr<XRExport>& record)
{
    forEachObserver([&](XRExportManagerObserver& o) { o.movieExportDidProgress(record); });
}

void XRExportManager::forward_movieExport(const std::shared_ptr<XRExport>& record, const QImage& frameImage)
{
    forEachObserver([&](XRExportManagerObserver& o) { o.movieExport(record, frameImage); });
}

void XRExportManager::forward_movieExportDidFinish(const std::shared_ptr<XRExport>& record, const QUrl& url,
                                                   const platform::Error& error)
{
    forEachObserver([&](XRExportManagerObserver& o) { o.movieExportDidFinish(record, url, error); });
}

bool XRExportManager::setupExport(const std::shared_ptr<XRExport>&, platform::Error*)
{
    return false;
}

bool XRExportManager::beginExport(const std::shared_ptr<XRExport>&, platform::Error*)
{
    return false;
}

void XRExportManager::finalizeMovieExport(const std::shared_ptr<XRExport>&)
{
}

void XRExportManager::abandonAllExports(const platform::Error& error)
{
    // Running ones first, so that none of the queued ones starts while the others end.
    auto waiting = m_enqueuedExports;
    m_enqueuedExports.clear();
    for (const auto& record : std::vector(m_activeExports))
        doneExporting(record, error);
    for (const auto& record : waiting)
        doneExporting(record, error);
}
