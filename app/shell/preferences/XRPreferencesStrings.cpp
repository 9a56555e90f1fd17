#include "app/shell/preferences/XRPreferencesStrings.h"

#include "app/shell/support/XRShellStrings.h"

#include <QHash>

namespace {

const QHash<QString, QString>& table()
{
    static const QHash<QString, QString> texts = {
        {QStringLiteral("XRConfirmRelaunchForDockTileTitle"), QStringLiteral("Tessaro needs to restart.")},
        {QStringLiteral("XRConfirmRelaunchForDockTileMessage"),
         QStringLiteral("The taskbar entry goes away when Tessaro starts again. Restart now?")},
        {QStringLiteral("XRRelaunchNow"), QStringLiteral("Restart Now")},
        {QStringLiteral("XRRelaunchLater"), QStringLiteral("Later")},
        {QStringLiteral("XRNotInDockOrMenubarTitle"), QStringLiteral("Tessaro will be hidden.")},
        {QStringLiteral("XRNotInDockOrMenubarMessage"),
         QStringLiteral("With neither a taskbar entry nor a panel icon, press the activation shortcut%@ to bring "
                        "Tessaro back.")},
        {QStringLiteral("XRCannotChangeMoviesFolderDuringCompressionTitle"),
         QStringLiteral("The movies folder cannot be changed right now.")},
        {QStringLiteral("XRCannotChangeMoviesFolderDuringCompressionMessage"),
         QStringLiteral("Wait until every recording and export has finished, then try again.")},
        {QStringLiteral("XRConfirmReplaceNewMovieFolderFilesTitle"),
         QStringLiteral("The new folder already holds recordings of the same names.")},
        {QStringLiteral("XRConfirmReplaceNewMovieFolderFilesMessage"),
         QStringLiteral("Replacing them overwrites the recordings in the new folder with the ones being moved.")},
    };
    return texts;
}

}  // namespace

QString preferencesString(const QString& key)
{
    if (const auto it = table().constFind(key); it != table().constEnd())
        return *it;
    return shellString(key);
}
