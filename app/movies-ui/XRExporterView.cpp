#include "app/movies-ui/XRExporterView.h"

#include "app/movies-ui/XRExportFormatViews.h"
#include "app/movies-ui/XRExportGeneralView.h"
#include "app/movies-ui/export/XRExportAudioOnlyViewController.h"
#include "app/movies-ui/export/XRExportCopiedMediaViewController.h"
#include "app/movies-ui/export/XRExportGIFViewController.h"
#include "app/movies-ui/export/XRExportServiceViewController.h"
#include "app/movies-ui/export/XRExportWebMViewController.h"

XRExporterView* XRExporterView::create(XRExporterViewController* page, QWidget* parent)
{
    if (auto* general = qobject_cast<XRExportGeneralViewController*>(page))
        return new XRExportGeneralView(general, parent);
    if (auto* service = qobject_cast<XRExportServiceViewController*>(page))
        return new XRExportServiceView(service, parent);
    if (auto* webm = qobject_cast<XRExportWebMViewController*>(page))
        return new XRExportWebMView(webm, parent);
    if (auto* gif = qobject_cast<XRExportGIFViewController*>(page))
        return new XRExportGIFView(gif, parent);
    if (auto* audio = qobject_cast<XRExportAudioOnlyViewController*>(page))
        return new XRExportAudioOnlyView(audio, parent);
    if (auto* copied = qobject_cast<XRExportCopiedMediaViewController*>(page))
        return new XRExportCopiedMediaView(copied, parent);
    return new XRExporterView(page, parent);
}

XRExporterView::XRExporterView(XRExporterViewController* page, QWidget* parent) : QWidget(parent), m_page(page)
{
    if (page)
        connect(page, &XRExporterViewController::valueChanged, this, [this](const QString& key) { refresh(key); });
}

void XRExporterView::refresh(const QString&) {}
