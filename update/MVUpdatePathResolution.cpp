#include "update/MVUpdatePathResolution.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace SymlinksAndAliases {
namespace {

bool existsWithoutFollowing(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// The URL of a link entry, read line by line within its [Desktop Entry] group; empty for any other file.
QString linkEntryTarget(const QString& path)
{
    if (!path.endsWith(QLatin1String(".desktop")))
        return {};
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() > kMaximumAliasFileBytes)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    bool inEntry = false;
    bool isLink = false;
    QString url;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        if (line == QLatin1String("Type=Link"))
            isLink = true;
        else if (line.startsWith(QLatin1String("URL=")))
            url = line.mid(4);
    }
    if (!isLink)
        return {};
    // Only a file on this machine can stand in a path.
    const QUrl target(url);
    if (!target.isLocalFile())
        return {};
    const QString local = QDir::cleanPath(target.toLocalFile());
    return local.startsWith(QLatin1Char('/')) ? local : QString();
}

}  // namespace

QString stringByConditionallyResolvingSymlink(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return {};
    // The link's own text: QFileInfo would answer a dangling target as empty and a relative one already joined.
    QByteArray buffer(4096, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer.data(), buffer.size());
    const QString target = length > 0 ? QFile::decodeName(buffer.left(length)) : QString();
    if (target.isEmpty())
        return {};
    if (target.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(target);
    return QDir::cleanPath(QFileInfo(path).absolutePath() + QLatin1Char('/') + target);
}

QString stringByConditionallyResolvingAlias(const QString& path)
{
    return linkEntryTarget(path);
}

QString stringByResolvingSymlink(const QString& path)
{
    const QString resolved = stringByConditionallyResolvingSymlink(path);
    return resolved.isEmpty() ? path : resolved;
}

QString stringByResolvingAlias(const QString& path)
{
    const QString resolved = stringByConditionallyResolvingAlias(path);
    return resolved.isEmpty() ? path : resolved;
}

QString stringByIterativelyResolvingSymlinkOrAlias(const QString& path)
{
    QString current = path;
    if (!existsWithoutFollowing(current))
        return {};
    for (int step = 0; step <= kMaximumSteps; ++step) {
        const QFileInfo info(current);
        QString next;
        if (info.isSymLink())
            next = stringByConditionallyResolvingSymlink(current);
        else if (info.isDir())
            return current;
        else
            next = stringByConditionallyResolvingAlias(current);
        if (next.isEmpty())
            return info.isSymLink() ? QString() : current;
        if (!existsWithoutFollowing(next))
            return {};
        current = next;
    }
    // A loop of links or aliases: there is no answer.
    return {};
}

QString stringByResolvingSymlinksAndAliases(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    if (!clean.startsWith(QLatin1Char('/')))
        return {};
    QString resolved = QStringLiteral("/");
    for (const QString& component : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString joined = resolved == QLatin1String("/") ? resolved + component : resolved + QLatin1Char('/') + component;
        resolved = stringByIterativelyResolvingSymlinkOrAlias(joined);
        if (resolved.isEmpty())
            return {};
        resolved = QDir::cleanPath(resolved);
    }
    return resolved;
}

}  // namespace SymlinksAndAliases
