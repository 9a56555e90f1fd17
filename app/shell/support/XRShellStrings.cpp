#include "app/shell/support/XRShellStrings.h"

#include <QHash>

namespace {

const QHash<QString, QString>& table()
{
    static const QHash<QString, QString> texts = {
        {QStringLiteral("XRMoviesFolderDoesNotExistTitle"), QStringLiteral("The movies folder could not be found.")},
        {QStringLiteral("XRMoviesFolderDoesNotExistMessage"),
         QStringLiteral("The folder \u201c%1\u201d does not exist. Tessaro will keep its recordings in the default "
                        "folder for now; choose another folder in the preferences.")},
        {QStringLiteral("XRConfirmToQuitDuringCompressionTitle"), QStringLiteral("Exports are still running.")},
        {QStringLiteral("XRConfirmToQuitDuringCompressionMessage"),
         QStringLiteral("If you quit now, the running exports are cancelled.")},
        {QStringLiteral("XRDontQuit"), QStringLiteral("Don\u2019t Quit")},
        {QStringLiteral("XRQuit"), QStringLiteral("Quit")},
        {QStringLiteral("XRPreferencesMenuItemTitle"), QStringLiteral("Preferences\u2026")},
        {QStringLiteral("XRStartRecordingMenuItemTitle"), QStringLiteral("Start Recording")},
        {QStringLiteral("XRStopRecordingMenuItemTitle"), QStringLiteral("Stop Recording")},
        {QStringLiteral("XRPauseRecordingMenuItemTitle"), QStringLiteral("Pause Recording")},
        {QStringLiteral("XRResumeRecordingMenuItemTitle"), QStringLiteral("Resume Recording")},
        {QStringLiteral("XRActivateTessaroMenuItemTitle"), QStringLiteral("Show Tessaro")},
        {QStringLiteral("XRAboutMenuItemTitle"), QStringLiteral("About Tessaro")},
        {QStringLiteral("XRQuitTessaroMenuItemTitle"), QStringLiteral("Quit Tessaro")},
        {QStringLiteral("TBItemViewRecordingLabel"), QStringLiteral("View")},
        {QStringLiteral("TBItemViewRecordingPaletteLabel"), QStringLiteral("View")},
    };
    return texts;
}

}  // namespace

QString shellString(const QString& key)
{
    if (const auto it = table().constFind(key); it != table().constEnd())
        return *it;
    if (key.startsWith(QLatin1String("XR")))
        return QString(QLatin1String(""));
    return key;
}
