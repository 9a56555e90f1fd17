#pragma once

// The widgets of one export page: a thin view over its model (XRExporterViewController), refreshed from the
// model's change signals and writing the user's choices straight into it. XRExporterView::create() makes the
// view of any page the panel lists.

#include "app/movies-ui/export/XRExporterViewController.h"

#include <QPointer>
#include <QWidget>

class XRExporterView : public QWidget
{
    Q_OBJECT

public:
    // The view of the page's kind, or a plain view for a page without widgets of its own.
    static XRExporterView* create(XRExporterViewController* page, QWidget* parent = nullptr);

    explicit XRExporterView(XRExporterViewController* page, QWidget* parent = nullptr);

    XRExporterViewController* page() const { return m_page; }

protected:
    // Brings the widgets in line with the model; called once when shown and after each change of the model.
    virtual void refresh(const QString& key);

private:
    QPointer<XRExporterViewController> m_page;
};
