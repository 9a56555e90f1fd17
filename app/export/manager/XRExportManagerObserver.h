#pragma once

#include "platform/Error.h"

#include <QImage>
#include <QUrl>

#include <memory>

class XRExport;

// Told of every record the export manager holds. All calls on the main thread, synchronously, from within the
// manager's operations. The manager does not keep observers alive.
//
// No call says that an export began compressing: the exporter never reports it, in this process or in
// plexporter. The first movieExportDidProgress() is the first sign of a running export.
class XRExportManagerObserver
{
public:
    virtual ~XRExportManagerObserver() = default;

    // A record was queued.
    virtual void movieExportAdded(const std::shared_ptr<XRExport>& record) = 0;
    // A record left the manager (finished, or removed by cancelExport()).
    virtual void movieExportRemoved(const std::shared_ptr<XRExport>& record) = 0;
    // The record's state was replaced.
    virtual void movieExportDidProgress(const std::shared_ptr<XRExport>& record) = 0;
    // A picture of the frame being exported, at most one a second. Only for exports run in this process:
    // plexporter sends no pictures.
    virtual void movieExport(const std::shared_ptr<XRExport>& record, const QImage& frameImage) = 0;
    // The export ended. A null error means it succeeded or was cancelled (the record's isCancelled() tells).
    virtual void movieExportDidFinish(const std::shared_ptr<XRExport>& record, const QUrl& url,
                                      const platform::Error& error) = 0;
};
