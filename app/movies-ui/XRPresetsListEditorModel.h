#pragma once

#include "platform/Error.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// What the presets list editor edits: the shown names, the stored names to delete and the renames, with a
// renamed preset keyed by its shown name exactly once (a chain of renames collapses into one). Nothing reaches
// the preset store until the caller applies the result.
class XRPresetsListEditorModel
{
public:
    struct Rename {
        QString from;  // the stored name
        QString to;    // the shown name
        bool operator==(const Rename&) const = default;
    };

    explicit XRPresetsListEditorModel(QStringList names) : m_names(std::move(names)) {}

    const QStringList& names() const { return m_names; }
    // False (the row keeps its name) for an empty text or a name already shown, the row's own included.
    bool rename(int row, const QString& name);
    void remove(int row);
    const QStringList& deletes() const { return m_deletes; }
    // In the order they were made.
    QList<Rename> renames() const;

    // Applies a result to the store of `type`: the deletes first, then the renames through temporary names, so
    // that a swap of two names works; a rename whose target is taken by a preset that is neither renamed away
    // nor deleted is refused before anything moves. False with the first failure's names in *error.
    static bool apply(const QStringList& deletes, const QList<Rename>& renames, const QString& type,
                      platform::Error* error);

private:
    QStringList m_names;
    QStringList m_deletes;
    QList<QPair<QString, QString>> m_renames;  // shown → stored, in insertion order
};
