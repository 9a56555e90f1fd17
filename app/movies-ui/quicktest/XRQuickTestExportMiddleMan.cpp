#include "app/movies-ui/quicktest/XRQuickTestExportMiddleMan.h"

#include "app/export/manager/XRExport.h"
#include "app/export/manager/XRExportManager.h"
#include "app/movies-ui/quicktest/XRQuickTestViewController.h"
#include "platform/Assert.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

std::weak_ptr<XRQuickTestExportMiddleMan> XRQuickTestExportMiddleMan::create()
{
    std::shared_ptr<XRQuickTestExportMiddleMan> holder(new XRQuickTestExportMiddleMan);
    holder->m_self = holder;
    XRExportManager::sharedInstance()->addObserver(holder);
    return holder;
}

XRQuickTestExportMiddleMan::~XRQuickTestExportMiddleMan()
{
    MV_ASSERT(!m_quickTestViewController);
}

void XRQuickTestExportMiddleMan::use()
{
    ++m_useCount;
}

void XRQuickTestExportMiddleMan::unuse()
{
    if (m_useCount > 0 && --m_useCount == 0)
        letGoOfSelf();
}

void XRQuickTestExportMiddleMan::abandon()
{
    if (m_useCount == 0)
        letGoOfSelf();
}

void XRQuickTestExportMiddleMan::letGoOfSelf()
{
    XRExportManager::sharedInstance()->removeObserver(this);
    // The last statement: this may be the last owner.
    const auto self = std::move(m_self);
}

void XRQuickTestExportMiddleMan::movieExportDidProgress(const std::shared_ptr<XRExport>& record)
{
    if (record == m_quickTestExport && m_quickTestViewController)
        m_quickTestViewController->movieExportDidProgress(record);
}

void XRQuickTestExportMiddleMan::movieExportDidFinish(const std::shared_ptr<XRExport>& record, const QUrl& url,
                                                      const platform::Error& error)
{
    if (record != m_quickTestExport || m_finished)
        return;
    m_finished = true;
    const auto keepAlive = shared_from_this();
    if (m_quickTestViewController) {
        m_quickTestViewController->movieExportDidFinish(record, url, error);
    } else {
        // Nobody will show or delete what a cancelled or forgotten quick test wrote.
        const QString path = record->destinationURL().toLocalFile();
        if (!path.isEmpty()) {
            QFile::remove(path);
            QDir().rmdir(QFileInfo(path).absolutePath());
        }
    }
    unuse();
}
