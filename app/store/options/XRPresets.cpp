#include "app/store/options/XRPresets.h"

#include "app/store/options/XRCameraOptions.h"
#include "app/store/options/XRCapturedMovieOptionsPreset.h"
#include "app/store/options/XREmblemOptions.h"
#include "app/store/options/XRKeyboardOptions.h"
#include "app/store/options/XRMouseOptions.h"
#include "app/store/options/XRMovieExportOptions.h"

#include "platform/Assert.h"
#include "platform/FileWriting.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include "foundation/FileManagerAdditions.h"
#include "foundation/SupportPathAdditions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace {

struct PresetType
{
    QString type;
    QString className;
    QString folder;
    QString extension;
    std::function<platform::CodingPtr()> make;
};

const std::vector<PresetType>& presetTypes()
{
    static const std::vector<PresetType> types = [] {
        platform::registerCodingClass<XRCapturedMovieOptionsPreset>();
        platform::registerCodingClass<XRCameraOptions>();
        platform::registerCodingClass<XRMouseOptions>();
        platform::registerCodingClass<XRKeyboardOptions>();
        platform::registerCodingClass<XRMovieExportOptions>();
        platform::registerCodingClass<XREmblemOptions>();
        return std::vector<PresetType>{
            {XRCapturedMovieOptionsPresetType, QStringLiteral("XRCapturedMovieOptionsPreset"),
             QStringLiteral("Movie Options Presets"), QStringLiteral("plmoviepreset"),
             [] { return std::make_shared<XRCapturedMovieOptionsPreset>(); }},
            {XRCameraOptionsPresetType, QStringLiteral("XRCameraOptions"), QStringLiteral("Camera Presets"),
             QStringLiteral("plcamerapreset"), [] { return std::make_shared<XRCameraOptions>(); }},
            {XRMouseOptionsPresetType, QStringLiteral("XRMouseOptions"), QStringLiteral("Mouse Presets"),
             QStringLiteral("plmousepreset"), [] { return std::make_shared<XRMouseOptions>(); }},
            {XRKeyboardOptionsPresetType, QStringLiteral("XRKeyboardOptions"), QStringLiteral("Keyboard Presets"),
             QStringLiteral("plkeyboardpreset"), [] { return std::make_shared<XRKeyboardOptions>(); }},
            {XRVideoAudioOptionsPresetType, QStringLiteral("XRMovieExportOptions"), QStringLiteral("AV Presets"),
             QStringLiteral("plavpreset"), [] { return std::make_shared<XRMovieExportOptions>(); }},
            {XREmblemOptionsPresetType, QStringLiteral("XREmblemOptions"), QStringLiteral("Emblem Presets"),
             QStringLiteral("plemblempreset"), [] { return std::make_shared<XREmblemOptions>(); }},
        };
    }();
    return types;
}

const PresetType& presetType(const QString& type)
{
    for (const PresetType& entry : presetTypes()) {
        if (entry.type == type)
            return entry;
    }
    MV_ASSERT(!"unknown preset type");
    return presetTypes().front();
}

platform::CodingPtr decodePreset(const QByteArray& data, const QString& className)
{
    platform::Error error;
    return platform::KeyedUnarchiver::unarchivedObjectOfClasses({className}, data, &error).value<platform::CodingPtr>();
}

}  // namespace

QString XRPresets::presetTypeForClass(const QString& className)
{
    for (const PresetType& entry : presetTypes()) {
        if (entry.className == className)
            return entry.type;
    }
    MV_ASSERT(!"no preset type for this class");
    return QString();
}

QString XRPresets::classForPresetType(const QString& type)
{
    return presetType(type).className;
}

QString XRPresets::folderForPresetType(const QString& type, bool create)
{
    return appkit::directoryInApplicationSupportDirectory(presetType(type).folder, appkit::NSUserDomainMask, create);
}

QString XRPresets::extensionForPresetType(const QString& type)
{
    return presetType(type).extension;
}

platform::CodingPtr XRPresets::newRecord(const QString& type)
{
    return presetType(type).make();
}

QString XRPresets::presetPath(const QString& folder, const QString& name, const QString& type)
{
    if (folder.isEmpty())
        return QString();
    // The same validation as saving, so a name given back from a listing or typed by hand names the file that
    // saving made; it turns "/" into ":" and refuses "", "." and "..".
    const QString fileName = foundation::validatedFileName(name);
    if (fileName.isNull() || fileName.contains(QLatin1Char('/')) || fileName == QLatin1String(".")
        || fileName == QLatin1String(".."))
        return QString();
    const QString path = QDir(folder).filePath(fileName + QLatin1Char('.') + extensionForPresetType(type));
    if (QFileInfo(path).absolutePath() != QFileInfo(folder).absoluteFilePath())
        return QString();
    return path;
}

QMap<QString, platform::CodingPtr> XRPresets::presetsOfType(const QString& type)
{
    const PresetType& entry = presetType(type);
    QMap<QString, platform::CodingPtr> presets;
    const QString folder = folderForPresetType(type, false);
    if (folder.isEmpty())
        return presets;
    const QDir dir(folder);
    const QString suffix = QLatin1Char('.') + entry.extension;
    for (const QString& fileName : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted)) {
        if (!fileName.endsWith(suffix, Qt::CaseSensitive))
            continue;
        QFile file(dir.filePath(fileName));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (platform::CodingPtr record = decodePreset(file.readAll(), entry.className))
            presets.insert(fileName.chopped(suffix.size()), record);
    }
    return presets;
}

platform::CodingPtr XRPresets::optionsFromPreset(const QString& name, const QString& type)
{
    if (name.isEmpty() || name == XRCustomPresetName) {
        if (type == XRVideoAudioOptionsPresetType)
            return XRMovieExportOptions::defaultOptions();
        return newRecord(type);
    }
    if (name == XRDefaultPresetName)
        return newRecord(type);

    const QString path = presetPath(folderForPresetType(type, false), name, type);
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            if (platform::CodingPtr record = decodePreset(file.readAll(), presetType(type).className))
                return record;
        }
    }
    return newRecord(type);
}

bool XRPresets::saveOptions(const platform::CodingPtr& options, const QString& type, const QString& name,
                            platform::Error* error)
{
    const PresetType& entry = presetType(type);
    const QString folder = folderForPresetType(type, false);
    const QString path = presetPath(folder, name, type);
    if (path.isEmpty()) {
        return platform::fail(error, platform::Error(QStringLiteral("NSCocoaErrorDomain"), 514 /* invalid file name */,
                                                     {{platform::NSLocalizedDescriptionKey,
                                                       QStringLiteral("“%1” cannot be used as a preset name.").arg(name)}}));
    }
    if (!options || options->className() != entry.className)
        return platform::fail(error, platform::Error(QStringLiteral("NSCocoaErrorDomain"), platform::kCoderInvalidValueError));

    platform::Error archiveError;
    const QByteArray data = platform::KeyedArchiver::archivedData(options, &archiveError);
    if (data.isEmpty())
        return platform::fail(error, archiveError);

    if (!QDir().mkpath(folder))
        return platform::fail(error, platform::Error::posix(errno));
    // Replaces the old preset in one step: a full disk leaves it as it was.
    return platform::writeFileAtomically(path, data, error);
}

bool XRPresets::renamePreset(const QString& oldName, const QString& newName, const QString& type)
{
    const QString folder = folderForPresetType(type, false);
    const QString from = presetPath(folder, oldName, type);
    const QString to = presetPath(folder, newName, type);
    if (from.isEmpty() || to.isEmpty() || !QFileInfo::exists(from))
        return false;
    // Refuses to replace an existing preset of the new name.
    return QFile::rename(from, to);
}

bool XRPresets::removePreset(const QString& name, const QString& type)
{
    const QString path = presetPath(folderForPresetType(type, false), name, type);
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return false;
    return QFile::remove(path);
}
