#pragma once

// Named presets of options, one file per preset in a folder of its type inside the application's support
// folder. A preset file is the secure keyed archive of one record of its type's class; the preset's name is the
// file's name without the type's extension.
//
// Names reach this store from outside (the URL scheme and the intents), so every name is made a safe file name
// before it becomes a path, and only files directly inside the type's folder are ever read, written, renamed or
// removed. Main thread only; the file system is the only state.

#include "platform/Coding.h"
#include "platform/Error.h"

#include <QMap>
#include <QString>

inline const QString XRCapturedMovieOptionsPresetType = QStringLiteral("Movie");
inline const QString XRCameraOptionsPresetType = QStringLiteral("Camera");
inline const QString XRMouseOptionsPresetType = QStringLiteral("Mouse");
inline const QString XRKeyboardOptionsPresetType = QStringLiteral("Keyboard");
inline const QString XRVideoAudioOptionsPresetType = QStringLiteral("VideoAudio");
inline const QString XREmblemOptionsPresetType = QStringLiteral("Emblem");

inline const QString XRCustomPresetName = QStringLiteral("Custom");
inline const QString XRDefaultPresetName = QStringLiteral("Default");

class XRPresets
{
public:
    XRPresets() = delete;

    // The type of a record class (by its archive class name) and the class name of a type. A class or type
    // outside the table is a broken invariant.
    static QString presetTypeForClass(const QString& className);
    static QString classForPresetType(const QString& type);

    // The type's folder in the user's support folder ("Mouse Presets"), created only when asked, and the
    // extension of its files ("plmousepreset").
    static QString folderForPresetType(const QString& type, bool create);
    static QString extensionForPresetType(const QString& type);

    // Every readable preset of the type, by name; files that do not read or decode as the type's class, and
    // files whose extension differs (in letter case too), are left out. A missing folder gives none.
    static QMap<QString, platform::CodingPtr> presetsOfType(const QString& type);

    // No name or "Custom": the type's starting record (the export defaults for "VideoAudio", else a record with
    // the class's defaults). "Default": a record with the class's defaults. Any other name: the stored preset,
    // or a record with the class's defaults when there is none.
    static platform::CodingPtr optionsFromPreset(const QString& name, const QString& type);

    // Stores the record as the named preset, replacing one of the same name. False with *error when the name
    // makes no file name, the record cannot be archived or the file cannot be written.
    static bool saveOptions(const platform::CodingPtr& options, const QString& type, const QString& name,
                            platform::Error* error);

    // Moves a preset to a new name. Nothing happens (false) when either name makes no file name, the preset
    // does not exist, or a preset of the new name does.
    static bool renamePreset(const QString& oldName, const QString& newName, const QString& type);
    // Deletes a preset; false when the name makes no file name or there is no such preset.
    static bool removePreset(const QString& name, const QString& type);

private:
    // The preset file's path inside the type's folder, or empty when the name is not a safe file name.
    static QString presetPath(const QString& folder, const QString& name, const QString& type);
    static platform::CodingPtr newRecord(const QString& type);
};
