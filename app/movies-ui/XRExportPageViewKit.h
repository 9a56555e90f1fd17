#pragma once

// The pieces every export page view is built from: a page header (the page's descriptions), labelled rows,
// pop-ups whose items carry their values, and the summary at the bottom.

#include "app/movies-ui/export/XRExporterViewController.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace XRExportPageViewKit {

// A pop-up of (title, value) items; `changed` gets the chosen item's value.
QComboBox* popup(const QList<QPair<QString, QVariant>>& items, QWidget* parent, std::function<void(const QVariant&)> changed);
// Selects the item of `value` without announcing it; false when there is none.
bool select(QComboBox* popup, const QVariant& value);
void setItemEnabled(QComboBox* popup, int index, bool enabled);
// Replaces the items (keeping the pop-up quiet) and selects `value`.
void refill(QComboBox* popup, const QList<QPair<QString, QVariant>>& items, const QVariant& value);

// The export size: the recording's own, a share of it, or one of the fixed sizes (the options' size option).
QComboBox* videoSizePopup(XRExporterViewController* page, QWidget* parent);
void refreshVideoSizePopup(QComboBox* popup, const XRExporterViewController* page);

QLabel* descriptionLabel(const QString& text, bool secondary, QWidget* parent);
QLabel* summaryLabel(QWidget* parent);
QFormLayout* formLayout();

}  // namespace XRExportPageViewKit
