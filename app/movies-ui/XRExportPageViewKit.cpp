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
