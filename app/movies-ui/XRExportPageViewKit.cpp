#include "app/movies-ui/XRExportPageViewKit.h"

#include <QSignalBlocker>
#include <QStandardItemModel>

namespace XRExportPageViewKit {

QComboBox* popup(const QList<QPair<QString, QVariant>>& items, QWidget* parent, std::function<void(const QVariant&)> changed)
{
    auto* box = new QComboBox(parent);
    for (const auto& [title, value] : items)
        box->addItem(title, value);
    QObject::connect(box, &QComboBox::activated, box, [box, changed](int index) { changed(box->itemData(index)); });
    return box;
}

bool select(QComboBox* popup, const QVariant& value)
{
    const QSignalBlocker quiet(popup);
    for (int i = 0; i < popup->count(); ++i) {
        if (popup->itemData(i) == value) {
            popup->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

void setItemEnabled(QComboBox* popup, int index, bool enabled)
{
    if (auto* model = qobject_cast<QStandardItemModel*>(popup->model())) {
        if (QStandardItem* item = model->item(index))
            item->setEnabled(enabled);
    }
}

void refill(QComboBox* popup, const QList<QPair<QString, QVariant>>& items, const QVariant& value)
{
    const QSignalBlocker quiet(popup);
    bool same = popup->count() == items.size();
    for (int i = 0; same && i < items.size(); ++i)
        same = popup->itemData(i) == items[i].second && popup->itemText(i) == items[i].first;
    if (!same) {
        popup->clear();
        for (const auto& [title, data] : items)
            popup->addItem(title, data);
    }
    select(popup, value);
}

QComboBox* videoSizePopup(XRExporterViewController* page, QWidget* parent)
{
    const QList<QPair<QString, QVariant>> items = {
        {QObject::tr("Original size"), XRMovieExportOptions::kVideoSizeOptionSource},
        {QObject::tr("75 %"), 75},
        {QObject::tr("50 %"), 50},
        {QObject::tr("33 %"), 33},
        {QObject::tr("25 %"), 25},
        {QStringLiteral("1280 × 720"), 1007},
        {QStringLiteral("1920 × 1080"), 1008},
    };
    return popup(items, parent, [page](const QVariant& v) {
        if (page->exportOptions())
            page->exportOptions()->setVideoSizeOption(v.toInt());
    });
}

void refreshVideoSizePopup(QComboBox* popup, const XRExporterViewController* page)
{
    const qint32 option = page->exportOptions() ? page->exportOptions()->videoSizeOption() : XRMovieExportOptions::kVideoSizeOptionSource;
    if (!select(popup, option)) {
        // A custom or older size: shown as it is, chosen again from the list.
        const QSignalBlocker quiet(popup);
        popup->setCurrentIndex(-1);
    }
}

QLabel* descriptionLabel(const QString& text, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (secondary) {
        label->setForegroundRole(QPalette::PlaceholderText);
    } else {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    label->setVisible(!text.isEmpty());
    return label;
}

QLabel* summaryLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QFormLayout* formLayout()
{
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setHorizontalSpacing(10);
    form->setVerticalSpacing(8);
    return form;
}

}  // namespace XRExportPageViewKit
