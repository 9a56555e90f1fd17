#include "app/shell/desktop/XRDesktopEntry.h"

#include "platform/FileWriting.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

namespace desktopentry {

QString quotedExec(const QString& executable)
{
    // Only an argument with a reserved character needs the quotes (and simple openers such as xdg-open's own
    // fallback read an unquoted one only).
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    if (std::none_of(executable.begin(), executable.end(), [](QChar c) { return reserved.contains(c); }))
        return executable;
    QString quoted;
    for (const QChar c : executable) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // A backslash is itself escaped once more in a desktop entry's string value.
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString entryText(const QString& executable)
{
    const QString exec = quotedExec(executable);
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Version=1.1\n");
    text += QStringLiteral("Name=Tessaro\n");
    text += QStringLiteral("GenericName=Screen Recorder\n");
    text += QStringLiteral("Comment=Record your screen, then edit and export the recording\n");
    text += QStringLiteral("Exec=%1 %u\n").arg(exec);
    text += QStringLiteral("Icon=org.tessaro.Tessaro\n");
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("Categories=AudioVideo;Video;Recorder;\n");
    text += QStringLiteral("MimeType=x-scheme-handler/tessaro;\n");
    text += QStringLiteral("DBusActivatable=false\n");
    text += QStringLiteral("StartupNotify=true\n");
    text += QStringLiteral("StartupWMClass=Tessaro\n");
    text += QStringLiteral("Actions=record;pause;\n");
    text += QStringLiteral("\n[Desktop Action record]\n");
    text += QStringLiteral("Name=Start or Stop Recording\n");
    text += QStringLiteral("Exec=%1 --action=record\n").arg(exec);
    text += QStringLiteral("\n[Desktop Action pause]\n");
    text += QStringLiteral("Name=Pause or Resume Recording\n");
    text += QStringLiteral("Exec=%1 --action=pause\n").arg(exec);
    return text;
}

QString entryPath(const QString& dataHome)
{
    return QDir(dataHome).filePath(QStringLiteral("applications/") + kFileName);
}

Outcome install(const QString& executable, const QString& dataHome, bool runTools, platform::Error* error)
{
    const QString path = entryPath(dataHome);
    const QByteArray wanted = entryText(executable).toUtf8();
    QFile current(path);
    Outcome outcome = Outcome::Unchanged;
    if (!current.open(QIODevice::ReadOnly) || current.read(wanted.size() + 1) != wanted) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!platform::writeFileAtomically(path, wanted, error)) {
            MVLog(kMVLogLevelError, "Could not write the desktop entry %s", qUtf8Printable(path));
            return Outcome::Failed;
        }
        outcome = Outcome::Written;
    }
    if (!runTools)
        return outcome;
    if (outcome == Outcome::Written)
        QProcess::execute(QStringLiteral("update-desktop-database"), {QFileInfo(path).absolutePath()});
    // Another program the user chose for tessaro: links keeps them.
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), kSchemeHandlerType});
    QString handler;
    if (query.waitForFinished(5000))
        handler = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    if (handler.isEmpty())
        QProcess::execute(QStringLiteral("xdg-mime"), {QStringLiteral("default"), kFileName, kSchemeHandlerType});
    return outcome;
}

}  // namespace desktopentry
