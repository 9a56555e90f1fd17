#include "appkit/AlertAdditions.h"

#include "appkit/ResourceBundle.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

namespace appkit {
namespace {

const QKeySequence kDeleteKey(Qt::CTRL | Qt::Key_Backspace);

}  // namespace

QMessageBox* deleteConfirmationWithMessage(const QString& message, const QString& deleteTitle,
                                           const QString& cancelTitle, const QString& informativeText,
                                           QWidget* parent)
{
    auto* alert = new QMessageBox(parent);
    alert->setIcon(QMessageBox::Warning);
    QPushButton* deleteButton = alert->addButton(
        deleteTitle.isNull() ? localizedString(QStringLiteral("Delete")) : deleteTitle, QMessageBox::DestructiveRole);
    deleteButton->setShortcut(kDeleteKey);
    deleteButton->setAutoDefault(false);
    QPushButton* cancelButton = alert->addButton(
        cancelTitle.isNull() ? localizedString(QStringLiteral("Cancel")) : cancelTitle, QMessageBox::RejectRole);
    // Return cancels, and so does Escape.
    alert->setDefaultButton(cancelButton);
    alert->setEscapeButton(cancelButton);
    alert->setText(message);
    alert->setInformativeText(informativeText);
    return alert;
}

QAbstractButton* addDontSaveButtonWithTitle(QMessageBox* alert, const QString& title)
{
    QPushButton* button = alert->addButton(title, QMessageBox::DestructiveRole);
    button->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    return button;
}

QAbstractButton* addDeleteButtonWithTitle(QMessageBox* alert, const QString& title)
{
    QPushButton* button = alert->addButton(title, QMessageBox::DestructiveRole);
    button->setShortcut(kDeleteKey);
    return button;
}

QAbstractButton* addCancelButtonWithTitle(QMessageBox* alert, const QString& title)
{
    QPushButton* button = alert->addButton(title, QMessageBox::RejectRole);
    alert->setEscapeButton(button);
    return button;
}

QPlainTextEdit* addScrollingTextView(QMessageBox* alert)
{
    auto* text = new QPlainTextEdit(alert);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setFixedSize(600, 200);
    QFont font = text->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    text->setFont(font);
    if (auto* grid = qobject_cast<QGridLayout*>(alert->layout()))
        grid->addWidget(text, grid->rowCount(), 0, 1, grid->columnCount());
    return text;
}

}  // namespace appkit
