#include "app/shell/preferences/XRKeyboardVisualizerStyleOptionsViewController.h"

#include "app/shell/preferences/MVShortcutPickerView.h"
#include "app/shell/preferences/MVShortcutTableCell.h"

#include "app/compositing/visualizers/XRVisualizerStyle.h"
#include "app/compositing/visualizers/XRVisualizerStyleManager.h"
#include "appkit/TableAdditions.h"

#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

XRKeyboardVisualizerStyleOptionsViewController::XRKeyboardVisualizerStyleOptionsViewController(
    const std::shared_ptr<XRVisualizerStyleOptions>& options, QWidget* parent)
    : QWidget(parent),
      m_options(options ? options->copy() : std::make_shared<XRKeyboardVisualizerClassicStyleOptions>()),
      m_controls(new QWidget(this)),
      m_table(new QListWidget(this))
{
    setObjectName(QStringLiteral("keyboardStyleOptions"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_controls);
    layout->addWidget(new QLabel(tr("Never show these keystrokes:"), this));
    m_table->setObjectName(QStringLiteral("keyboardShortcutExceptionTable"));
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setItemDelegate(new MVShortcutTableCell(m_table));
    m_table->setMinimumHeight(90);
    layout->addWidget(m_table);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(tr("Add\u2026"), this);
    add->setObjectName(QStringLiteral("addShortcutExceptionButton"));
    auto* remove = new QPushButton(tr("Remove"), this);
    remove->setObjectName(QStringLiteral("removeShortcutExceptionButton"));
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, &XRKeyboardVisualizerStyleOptionsViewController::addShortcutException);
    connect(remove, &QPushButton::clicked, this, &XRKeyboardVisualizerStyleOptionsViewController::removeShortcutException);
    reloadTable();
}

std::vector<std::shared_ptr<MVShortcut>>* XRKeyboardVisualizerStyleOptionsViewController::mutableExceptions()
{
    if (auto* keys = dynamic_cast<XRKeyboardVisualizerKeysStyleOptions*>(m_options.get()))
        return &keys->exceptions;
    if (auto* classic = dynamic_cast<XRKeyboardVisualizerClassicStyleOptions*>(m_options.get()))
        return &classic->exceptions;
    return nullptr;
}

std::vector<std::shared_ptr<MVShortcut>> XRKeyboardVisualizerStyleOptionsViewController::exceptions() const
{
    auto* self = const_cast<XRKeyboardVisualizerStyleOptionsViewController*>(this);
    const auto* list = self->mutableExceptions();
    return list ? *list : std::vector<std::shared_ptr<MVShortcut>>{};
}

void XRKeyboardVisualizerStyleOptionsViewController::reloadTable()
{
    m_table->clear();
    for (const std::shared_ptr<MVShortcut>& shortcut : exceptions())
        m_table->addItem(shortcut ? shortcut->desktopDisplayString() : QString());
}

void XRKeyboardVisualizerStyleOptionsViewController::keyboardStyleOptionChanged()
{
    XRVisualizerStyleManager::shared().saveStyle(std::make_shared<XRVisualizerStyle>(
        XRVisualizerStyleDefaultID, XRVisualizerStyleKeyboardType, QStringLiteral("Default"), m_options->copy()));
}

void XRKeyboardVisualizerStyleOptionsViewController::addShortcutException()
{
    if (!m_sheet) {
        m_sheet = new QDialog(this);
        m_sheet->setObjectName(QStringLiteral("addShortcutExceptionSheet"));
        m_sheet->setWindowTitle(tr("Add Exception"));
        auto* layout = new QVBoxLayout(m_sheet);
        layout->addWidget(new QLabel(tr("Press the keystroke that should never be shown:"), m_sheet));
        m_sheetPicker = new MVShortcutPickerView(m_sheet);
        m_sheetPicker->setObjectName(QStringLiteral("addShortcutExceptionPickerView"));
        layout->addWidget(m_sheetPicker);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        auto* cancel = new QPushButton(tr("Cancel"), m_sheet);
        m_sheetAddButton = new QPushButton(tr("Add"), m_sheet);
        m_sheetAddButton->setObjectName(QStringLiteral("addShortcutExceptionSheetAddButton"));
        buttons->addWidget(cancel);
        buttons->addWidget(m_sheetAddButton);
        layout->addLayout(buttons);
        connect(cancel, &QPushButton::clicked, this, &XRKeyboardVisualizerStyleOptionsViewController::addShortcutExceptionSheetCancel);
        connect(m_sheetAddButton, &QPushButton::clicked, this, &XRKeyboardVisualizerStyleOptionsViewController::addShortcutExceptionSheetAdd);
        connect(m_sheetPicker, &MVShortcutPickerView::shortcutChanged, this,
                [this](MVShortcutPickerView* picker) { m_sheetAddButton->setEnabled(picker->shortcut() != nullptr); });
    }
    m_sheetPicker->setShortcut(nullptr);
    m_sheetAddButton->setEnabled(false);
    m_sheet->setWindowModality(Qt::WindowModal);
    m_sheet->open();
    m_sheetPicker->setFocus(Qt::OtherFocusReason);
}

void XRKeyboardVisualizerStyleOptionsViewController::addShortcutExceptionSheetAdd()
{
    if (!m_sheet)
        return;
    m_sheet->done(1);
    const std::shared_ptr<MVShortcut> shortcut = m_sheetPicker->shortcut();
    auto* list = mutableExceptions();
    if (!shortcut || !list)
        return;
    list->push_back(shortcut->copy());
    reloadTable();
    m_table->setCurrentRow(m_table->count() - 1);
    m_table->scrollToItem(m_table->currentItem());
    m_sheetPicker->setShortcut(nullptr);
    keyboardStyleOptionChanged();
}

void XRKeyboardVisualizerStyleOptionsViewController::addShortcutExceptionSheetCancel()
{
    if (m_sheet)
        m_sheet->done(0);
}

void XRKeyboardVisualizerStyleOptionsViewController::removeShortcutException()
{
    auto* list = mutableExceptions();
    if (!list)
        return;
    QList<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows.append(index.row());
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (const int row : rows) {
        if (row >= 0 && size_t(row) < list->size())
            list->erase(list->begin() + row);
    }
    reloadTable();
    keyboardStyleOptionChanged();
}

XRKeyboardVisualizerKeysStyleOptionsViewController::XRKeyboardVisualizerKeysStyleOptionsViewController(
    const std::shared_ptr<XRVisualizerStyleOptions>& options, QWidget* parent)
    : XRKeyboardVisualizerStyleOptionsViewController(options ? options : std::make_shared<XRKeyboardVisualizerKeysStyleOptions>(),
                                                     parent)
{
    auto* form = new QFormLayout(controlsArea());
    form->setContentsMargins(0, 0, 0, 0);
    auto* duration = new QDoubleSpinBox(controlsArea());
    duration->setObjectName(QStringLiteral("keysDuration"));
    duration->setRange(0.25, 10.0);
    duration->setSingleStep(0.25);
    duration->setSuffix(tr(" s"));
    if (auto* keys = dynamic_cast<XRKeyboardVisualizerKeysStyleOptions*>(keyboardStyleOptions().get()))
        duration->setValue(keys->duration);
    connect(duration, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        if (auto* keys = dynamic_cast<XRKeyboardVisualizerKeysStyleOptions*>(keyboardStyleOptions().get())) {
            keys->duration = seconds;
            keyboardStyleOptionChanged();
        }
    });
    form->addRow(tr("Show each keystroke for:"), duration);
}
