#pragma once

#include <QString>

class QAbstractButton;
class QMessageBox;
class QPlainTextEdit;
class QWidget;

// Alert additions: a delete confirmation on which Return and Escape cancel and Ctrl+Backspace deletes, buttons
// with fixed keys, and a scrolling text area. Main thread only.

namespace appkit {

// A new warning alert: the delete button (default title "Delete") first, the cancel button ("Cancel") second;
// Return and Escape choose Cancel, Ctrl+Backspace chooses Delete. The caller owns it.
QMessageBox* deleteConfirmationWithMessage(const QString& message, const QString& deleteTitle,
                                           const QString& cancelTitle, const QString& informativeText,
                                           QWidget* parent = nullptr);
// Buttons with fixed keys: Ctrl+D, Ctrl+Backspace, and Escape.
QAbstractButton* addDontSaveButtonWithTitle(QMessageBox* alert, const QString& title);
QAbstractButton* addDeleteButtonWithTitle(QMessageBox* alert, const QString& title);
QAbstractButton* addCancelButtonWithTitle(QMessageBox* alert, const QString& title);
// A read-only plain-text area of 600 × 200 points under the alert's texts, for the caller to fill.
QPlainTextEdit* addScrollingTextView(QMessageBox* alert);

}  // namespace appkit
