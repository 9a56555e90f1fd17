#pragma once

// The export queue. Every export of a recording goes through the one shared manager: it turns a request into
// an XRExport record, files it under its recording, runs at most two at once in the order they were queued
// (across recordings), relays progress to observers and finishes each record with a notification. The work
// itself is done by a runner, a subclass filling the three hooks: the export-process runner
// (XRExportManagerExternal), or the in-process runner (XRExportManagerInternal) when the export process cannot
// be reached.
//
// Main thread only: callers, runners and observers all call in there.

#include "app/export/manager/XRExport.h"
#include "app/export/manager/XRExportManagerObserver.h"
#include "app/export/manager/XRExportsForCapturedMovie.h"
#include "platform/Error.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class XRCapturedMovie;
class XRCompositedMovieOptions;

// Posted on the default notification centre when a record finishes: the record as object, and only for a
// failure the error under "error".
inline const QString XRExportDidFinishNotificationName = QStringLiteral("XRExportDidFinishNotificationName");
inline const QString XRExportDidFinishErrorKey = QStringLiteral("error");

class XRExportManager : public std::enable_shared_from_this<XRExportManager>
{
public:
    static constexpr int kMaxActiveExports = 2;

    // The application's manager: the export-process runner while its connection is registered, else the
    // in-process runner for the rest of the run. A runner whose connection died is replaced by a new one; its
    // records end as failed and its observers move to the new one.
    static std::shared_ptr<XRExportManager> sharedInstance();
    // Tests: drops the shared manager so that the next sharedInstance() makes a new one.
    static void resetSharedInstance();

    XRExportManager();
    virtual ~XRExportManager();
    XRExportManager(const XRExportManager&) = delete;
    XRExportManager& operator=(const XRExportManager&) = delete;

    // The new record, queued; null with whatever setupExport() left in *error when the runner cannot take it.
    std::shared_ptr<XRExport> beginExportingMovie(const std::shared_ptr<XRCapturedMovie>& movie, const QUrl& url,
                                                  const std::shared_ptr<XRCompositedMovieOptions>& options,
                                                  platform::Error* error);
    // Queued: ends at once as cancelled (observers hear removed and finished, the notification is posted).
    // Exporting: the record is cancelled and its runner finishes it when the worker stops. Cancelling: nothing.
    // Done: removed.
    void cancelExport(const std::shared_ptr<XRExport>& record);
    void cancelAllExportsForMovie(const XRCapturedMovie& movie);

    // 2 when any record of the recording is exporting or cancelling, else 1 when any is queued, else 0.
    unsigned exportStatusForMovie(const XRCapturedMovie& movie) const;
    std::vector<std::shared_ptr<XRExport>> exportsForMovie(const XRCapturedMovie& movie) const;
    std::vector<std::shared_ptr<XRExport>> allExports() const;
    std::shared_ptr<XRExport> exportWithIdentifier(const QString& exportIdentifier) const;
    // Records (not recordings) not yet done, over all recordings.
    int numberOfMoviesBeingExported() const;

    // Not kept alive; an observer added twice is called twice, removing it removes every reference.
    void addObserver(const std::shared_ptr<XRExportManagerObserver>& observer);
    void removeObserver(const XRExportManagerObserver* observer);
    std::vector<std::weak_ptr<XRExportManagerObserver>> observers() const { return m_observers; }

    // Runner hooks. The base ones fail (setup, begin) or do nothing (finalize).
    virtual bool setupExport(const std::shared_ptr<XRExport>& record, platform::Error* error);
    virtual bool beginExport(const std::shared_ptr<XRExport>& record, platform::Error* error);
    virtual void finalizeMovieExport(const std::shared_ptr<XRExport>& record);
    // Whether this runner can go on serving exports; the export-process runner says no once its connection died.
    virtual bool isServerRunning() const { return true; }

    // The runners' finish entry: the export ended in any way; a null error for success or cancellation.
    // A record that is no longer current is ignored.
    void doneExporting(const std::shared_ptr<XRExport>& record, const platform::Error& error);

    // Observer fan-out, over the observers as they were when the call began.
    void forward_movieExportAdded(const std::shared_ptr<XRExport>& record);
    void forward_movieExportRemoved(const std::shared_ptr<XRExport>& record);
    void forward_movieExportDidProgress(const std::shared_ptr<XRExport>& record);
    void forward_movieExport(const std::shared_ptr<XRExport>& record, const QImage& frameImage);
    void forward_movieExportDidFinish(const std::shared_ptr<XRExport>& record, const QUrl& url,
                                      const platform::Error& error);

    // Ends every record still held (queued, running or cancelling) with `error`; the runner releases what it
    // started for them. Used when a runner is replaced.
    virtual void abandonAllExports(const platform::Error& error);

protected:
    // Records started and not yet finished, in start order.
    const std::vector<std::shared_ptr<XRExport>>& activeExports() const { return m_activeExports; }

private:
    void addExport(const std::shared_ptr<XRExport>& record);
    void removeExport(const std::shared_ptr<XRExport>& record);
    void startExport(const std::shared_ptr<XRExport>& record);
    void updateExportQueue();
    bool isCurrent(const std::shared_ptr<XRExport>& record) const;
    void forEachObserver(const std::function<void(XRExportManagerObserver&)>& call);

    QHash<QString, XRExportsForCapturedMovie> m_exportsForMovies;
    std::vector<std::shared_ptr<XRExport>> m_activeExports;
    std::vector<std::shared_ptr<XRExport>> m_enqueuedExports;
    std::vector<std::weak_ptr<XRExportManagerObserver>> m_observers;
    bool m_updatingQueue = false;
};
