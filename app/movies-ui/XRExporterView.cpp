#include "app/movies-ui/XRExporterView.h"

XRExporterView* XRExporterView::create(XRExporterViewController* page, QWidget* parent)
{
    return new XRExporterView(page, parent);
}

XRExporterView::XRExporterView(XRExporterViewController* page, QWidget* parent) : QWidget(parent), m_page(page)
{
    if (page)
        connect(page, &XRExporterViewController::valueChanged, this, [this](const QString& key) { refresh(key); });
}

void XRExporterView::refresh(const QString&) {}
