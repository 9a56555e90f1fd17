#pragma once

#include "platform/Error.h"

#include <QImage>
#include <QUrl>

#include <memory>

class XRExport;

// Told of every record the export manager holds. All calls on the main thread, synchronously, from within the
// manager's operations. The manager does not keep observers alive.
class XRExportManagerObserver
{
public:
    virtual ~XRExportManagerObserver() = default;

    // A record was queued.
    virtual void movieExportAdded(const std::shared_ptr<XRExport>& record) = 0;
    // A record left the manager (finished, or removed by cancelExport()).
    virtual void movieExportRemoved(const std::shared_ptr<XRExport>& record) = 0;
    // The worker began compressing video.
    virtual void movieExportDidBegin(const std::shared_ptr<XRExport>& record) = 0;
    // The record's state was replaced.
    virtual void movieExportDidProgress(const std::shared_ptr<XRExport>& record) = 0;
    // A picture of the frame being exported.
    virtual void movieExport(const std::shared_ptr<XRExport>& record, const QImage& frameImage) = 0;
    // The export ended. A null error means it succeeded or was cancelled (the record's isCancelled() tells).
    virtual void movieExportDidFinish(const std::shared_ptr<XRExport>& record, const QUrl& url,
                                      const platform::Error& error) = 0;
};
