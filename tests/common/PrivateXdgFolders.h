#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace testcommon {

// Settings, data, cache and state folders of this process alone, for as long as it lives. ctest runs the tests of
// one program side by side in one environment, and tests that point the standard settings at folders of their
// own (the movies folder, presets) would otherwise change each other's. Make it first in main(), before anything
// reads the settings.
class PrivateXdgFolders
{
public:
    PrivateXdgFolders()
    {
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            const QString folder = m_home.filePath(QString::fromLatin1(variable));
            QDir().mkpath(folder);
            qputenv(variable, QFile::encodeName(folder));
        }
    }

private:
    QTemporaryDir m_home;
};

}  // namespace testcommon
