#pragma once

#include "app/export/manager/XRExportManagerObserver.h"

#include <QString>

#include <memory>

class XRExport;
class XRQuickTestViewController;

// The holder of one running quick-test export. It keeps itself alive from its creation until its use count
// returns to zero, so the export's finish always reaches it even after the page gave it up; it hears only its
// own export and passes it on to the page it is linked to. A holder whose page is gone removes what its export
// wrote when that export ends.
//
// GUI thread only. The page always unlinks a holder before it drops it: a holder that goes while still linked
// is a broken invariant.
class XRQuickTestExportMiddleMan : public XRExportManagerObserver,
                                   public std::enable_shared_from_this<XRQuickTestExportMiddleMan>
{
public:
    // A new holder owning itself and listening to the shared export manager.
    static std::weak_ptr<XRQuickTestExportMiddleMan> create();
    ~XRQuickTestExportMiddleMan() override;

    void use();
    // At zero the holder gives up its own ownership (and goes unless someone else still holds it).
    void unuse();
    // For a holder whose export was never queued: it is never used, so it lets go of itself here.
    void abandon();

    XRQuickTestViewController* quickTestViewController() const { return m_quickTestViewController; }
    void setQuickTestViewController(XRQuickTestViewController* page) { m_quickTestViewController = page; }
    std::shared_ptr<XRExport> quickTestExport() const { return m_quickTestExport; }
    void setQuickTestExport(std::shared_ptr<XRExport> record) { m_quickTestExport = std::move(record); }
    int useCount() const { return m_useCount; }

    void movieExportAdded(const std::shared_ptr<XRExport>&) override {}
    void movieExportRemoved(const std::shared_ptr<XRExport>&) override {}
    void movieExportDidProgress(const std::shared_ptr<XRExport>& record) override;
    void movieExport(const std::shared_ptr<XRExport>&, const QImage&) override {}
    void movieExportDidFinish(const std::shared_ptr<XRExport>& record, const QUrl& url,
                              const platform::Error& error) override;

private:
    XRQuickTestExportMiddleMan() = default;
    void letGoOfSelf();

    std::shared_ptr<XRQuickTestExportMiddleMan> m_self;
    XRQuickTestViewController* m_quickTestViewController = nullptr;
    std::shared_ptr<XRExport> m_quickTestExport;
    int m_useCount = 0;
    bool m_finished = false;
};
