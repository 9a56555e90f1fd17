#pragma once

// A keystroke visualizer's options sub-pane: the options being edited (a copy of the stored default style's) and
// the list of exception shortcuts, keystrokes the visualizer never shows, edited through a small sheet with a
// shortcut picker. Every change saves the whole options object as the default keyboard style.
//
// This base serves the "classic" kind, whose own controls belong to the movies window; the "keys" kind adds its
// duration.

#include "app/compositing/visualizers/XRVisualizerStyleOptions.h"

#include <QWidget>

#include <memory>

class MVShortcutPickerView;
class QDialog;
class QListWidget;
class QPushButton;

class XRKeyboardVisualizerStyleOptionsViewController : public QWidget
{
    Q_OBJECT

public:
    // Takes a copy of `options`; null gives new options of the sub-pane's kind.
    explicit XRKeyboardVisualizerStyleOptionsViewController(const std::shared_ptr<XRVisualizerStyleOptions>& options,
                                                            QWidget* parent = nullptr);

    std::shared_ptr<XRVisualizerStyleOptions> keyboardStyleOptions() const { return m_options; }
    std::vector<std::shared_ptr<MVShortcut>> exceptions() const;

    // The action of every option control: saves the options as the default keyboard style.
    void keyboardStyleOptionChanged();
    void addShortcutException();
    void addShortcutExceptionSheetAdd();
    void addShortcutExceptionSheetCancel();
    void removeShortcutException();

    QListWidget* keyboardShortcutExceptionTable() const { return m_table; }
    QDialog* addShortcutExceptionSheet() const { return m_sheet; }
    QPushButton* addShortcutExceptionSheetAddButton() const { return m_sheetAddButton; }
    MVShortcutPickerView* addShortcutExceptionPickerView() const { return m_sheetPicker; }

protected:
    // For subclasses: their controls above the exception list.
    QWidget* controlsArea() const { return m_controls; }
    std::vector<std::shared_ptr<MVShortcut>>* mutableExceptions();

private:
    void reloadTable();

    std::shared_ptr<XRVisualizerStyleOptions> m_options;
    QWidget* m_controls;
    QListWidget* m_table;
    QDialog* m_sheet = nullptr;
    QPushButton* m_sheetAddButton = nullptr;
    MVShortcutPickerView* m_sheetPicker = nullptr;
};

class XRKeyboardVisualizerKeysStyleOptionsViewController : public XRKeyboardVisualizerStyleOptionsViewController
{
    Q_OBJECT

public:
    explicit XRKeyboardVisualizerKeysStyleOptionsViewController(const std::shared_ptr<XRVisualizerStyleOptions>& options,
                                                                QWidget* parent = nullptr);
};
