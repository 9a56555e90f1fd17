#pragma once

// The pieces every export page view is built from: a page header (the page's descriptions), labelled rows,
// pop-ups whose items carry their values, and the summary at the bottom.

#include "app/movies-ui/export/XRExporterViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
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

// The key-frame row of the pages whose encoders take one: "Automatic", or every so many seconds or frames. `Page`
// is any page model with the three key-frame setters.
struct KeyframeControls {
    QCheckBox* automatic = nullptr;
    QDoubleSpinBox* rate = nullptr;
    QComboBox* unit = nullptr;
};
template <class Page>
QWidget* keyframeRow(Page* page, QWidget* parent, KeyframeControls* controls)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    controls->automatic = new QCheckBox(QObject::tr("Automatic"), row);
    QObject::connect(controls->automatic, &QCheckBox::toggled, row,
                     [page](bool on) { page->setUseManualKeyframing(!on); });
    controls->rate = new QDoubleSpinBox(row);
    controls->rate->setRange(0, 3600);
    controls->rate->setDecimals(1);
    QObject::connect(controls->rate, &QDoubleSpinBox::valueChanged, row, [page](double v) { page->setKeyframeRate(v); });
    controls->unit = popup({{QObject::tr("seconds"), true}, {QObject::tr("frames"), false}}, row,
                           [page](const QVariant& v) { page->setKeyframeRateIsSeconds(v.toBool()); });
    layout->addWidget(controls->automatic);
    layout->addWidget(new QLabel(QObject::tr("every"), row));
    layout->addWidget(controls->rate);
    layout->addWidget(controls->unit);
    layout->addStretch();
    return row;
}

QLabel* descriptionLabel(const QString& text, bool secondary, QWidget* parent);
QLabel* summaryLabel(QWidget* parent);
QFormLayout* formLayout();

}  // namespace XRExportPageViewKit
