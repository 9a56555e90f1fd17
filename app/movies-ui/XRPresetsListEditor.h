#pragma once

#include "app/movies-ui/XRPresetsListEditorModel.h"

#include <QDialog>

#include <functional>

class QListWidget;
class QPushButton;

// The sheet that renames and deletes presets of one type. It edits only the list of names; Done hands the
// caller the deletes and the renames (1), Cancel hands 0 and the caller changes nothing.
class XRPresetsListEditor : public QDialog
{
    Q_OBJECT
public:
    using Handler = std::function<void(int code, const QStringList& deletes,
                                       const QList<XRPresetsListEditorModel::Rename>& renames)>;
    XRPresetsListEditor(const QString& title, const QStringList& names, QWidget* window);

    void beginSheet(Handler handler);
    XRPresetsListEditorModel& model() { return m_model; }
    QListWidget* tableView() const { return m_table; }
    QPushButton* deleteButton() const { return m_delete; }

private:
    void reload();

    XRPresetsListEditorModel m_model;
    QListWidget* m_table;
    QPushButton* m_delete;
    Handler m_handler;
};
