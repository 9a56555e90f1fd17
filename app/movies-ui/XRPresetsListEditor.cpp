#include "app/movies-ui/XRPresetsListEditor.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

XRPresetsListEditor::XRPresetsListEditor(const QString& title, const QStringList& names, QWidget* window)
    : QDialog(window), m_model(names), m_table(new QListWidget(this)), m_delete(new QPushButton(QStringLiteral("Delete"), this))
{
    setObjectName(QStringLiteral("XRPresetsListEditor"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(title, this));
    layout->addWidget(m_table);
    m_delete->setObjectName(QStringLiteral("deleteButton"));
    m_delete->setEnabled(false);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_delete, QDialogButtonBox::ActionRole);
    QPushButton* doneButton = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
    doneButton->setObjectName(QStringLiteral("doneButton"));
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cancelButton"));
    layout->addWidget(buttons);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    reload();
    connect(m_table, &QListWidget::itemSelectionChanged, this,
            [this] { m_delete->setEnabled(!m_table->selectedItems().isEmpty()); });
    connect(m_table, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int row = m_table->row(item);
        if (!m_model.rename(row, item->text())) {
            const QSignalBlocker block(m_table);
            item->setText(m_model.names().value(row));
        }
    });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        const auto selected = m_table->selectedItems();
        if (selected.isEmpty())
            return;
        m_model.remove(m_table->row(selected.first()));
        reload();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { done(1); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(0); });
    connect(this, &QDialog::finished, this, [this](int code) {
        if (auto handler = std::exchange(m_handler, nullptr))
            handler(code == 1 ? 1 : 0, m_model.deletes(), m_model.renames());
    });
}

void XRPresetsListEditor::beginSheet(Handler handler)
{
    m_handler = std::move(handler);
    open();
}

void XRPresetsListEditor::reload()
{
    const QSignalBlocker block(m_table);
    m_table->clear();
    for (const QString& name : m_model.names()) {
        auto* item = new QListWidgetItem(name, m_table);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    m_delete->setEnabled(false);
}
