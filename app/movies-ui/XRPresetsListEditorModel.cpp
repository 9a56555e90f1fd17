#include "app/movies-ui/XRPresetsListEditorModel.h"

#include "app/store/options/XRPresets.h"
#include "platform/Bundle.h"

#include <QSet>
#include <QUuid>

namespace {

int indexOfShown(const QList<QPair<QString, QString>>& renames, const QString& shown)
{
    for (int i = 0; i < renames.size(); ++i) {
        if (renames[i].first == shown)
            return i;
    }
    return -1;
}

platform::Error renameError(const QString& from, const QString& to, const QString& reason)
{
    return platform::Error(platform::kApplicationErrorDomain, 0,
                           {{platform::NSLocalizedDescriptionKey,
                             QStringLiteral("The preset \"%1\" could not be renamed to \"%2\".").arg(from, to)},
                            {platform::NSLocalizedFailureReasonErrorKey, reason}});
}

}  // namespace

bool XRPresetsListEditorModel::rename(int row, const QString& name)
{
    if (row < 0 || row >= m_names.size() || name.isEmpty() || m_names.contains(name))
        return false;
    const QString old = m_names[row];
    const int existing = indexOfShown(m_renames, old);
    if (existing < 0) {
        m_renames.append({name, old});
    } else {
        const QString stored = m_renames[existing].second;
        m_renames.removeAt(existing);
        m_renames.append({name, stored});
    }
    m_names[row] = name;
    return true;
}

void XRPresetsListEditorModel::remove(int row)
{
    if (row < 0 || row >= m_names.size())
        return;
    const QString shown = m_names[row];
    const int existing = indexOfShown(m_renames, shown);
    if (existing >= 0) {
        m_deletes.append(m_renames[existing].second);
        m_renames.removeAt(existing);
    } else {
        m_deletes.append(shown);
    }
    m_names.removeAt(row);
}

QList<XRPresetsListEditorModel::Rename> XRPresetsListEditorModel::renames() const
{
    QList<Rename> result;
    for (const auto& [shown, stored] : m_renames) {
        if (shown != stored)
            result.append({stored, shown});
    }
    return result;
}

bool XRPresetsListEditorModel::apply(const QStringList& deletes, const QList<Rename>& renames, const QString& type,
                                     platform::Error* error)
{
    const QStringList existing = XRPresets::presetsOfType(type).keys();
    QSet<QString> staying(existing.begin(), existing.end());
    for (const QString& name : deletes)
        staying.remove(name);
    for (const Rename& r : renames)
        staying.remove(r.from);
    QSet<QString> targets;
    for (const Rename& r : renames) {
        if (staying.contains(r.to) || targets.contains(r.to))
            return platform::fail(error, renameError(r.from, r.to, QStringLiteral("A preset of that name exists.")));
        targets.insert(r.to);
    }

    bool ok = true;
    for (const QString& name : deletes) {
        if (!XRPresets::removePreset(name, type) && ok) {
            ok = false;
            platform::fail(error, platform::Error(platform::kApplicationErrorDomain, 0,
                                                  {{platform::NSLocalizedDescriptionKey,
                                                    QStringLiteral("The preset \"%1\" could not be deleted.").arg(name)}}));
        }
    }
    // Every preset first moves to a name of its own, then to its new name, so no move meets another's file.
    struct Moved {
        QString temporary, from, to;
    };
    QList<Moved> moved;
    for (const Rename& r : renames) {
        const QString temporary = QStringLiteral("rename-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (!XRPresets::renamePreset(r.from, temporary, type)) {
            if (ok) {
                ok = false;
                platform::fail(error, renameError(r.from, r.to, QStringLiteral("The preset could not be moved.")));
            }
            continue;
        }
        moved.append({temporary, r.from, r.to});
    }
    for (const Moved& m : moved) {
        if (XRPresets::renamePreset(m.temporary, m.to, type))
            continue;
        // A preset that cannot take its new name keeps its old one rather than the temporary one.
        XRPresets::renamePreset(m.temporary, m.from, type);
        if (ok) {
            ok = false;
            platform::fail(error, renameError(m.from, m.to, QStringLiteral("The preset could not be moved.")));
        }
    }
    return ok;
}
