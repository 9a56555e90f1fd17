#include "foundation/MVStringPaths.h"

#include <QStringList>

namespace foundation {

namespace {

QStringList components(const QString& path)
{
    QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (path.startsWith(u'/'))
        parts.prepend(QStringLiteral("/"));
    return parts;
}

QString joined(const QStringList& parts)
{
    if (parts.isEmpty())
        return {};
    if (parts.first() == QLatin1String("/"))
        return u'/' + parts.mid(1).join(u'/');
    return parts.join(u'/');
}

// Matches `text` against `pattern` in which "*" stands for any run of characters and "?" for one, without
// regard to case. Greedy with one backtrack point, so it stays linear in practice.
bool like(const QString& text, const QString& pattern)
{
    const QString t = text.toCaseFolded();
    const QString p = pattern.toCaseFolded();
    qsizetype ti = 0, pi = 0, starPattern = -1, starText = 0;
    while (ti < t.size()) {
        if (pi < p.size() && (p[pi] == u'?' || p[pi] == t[ti])) {
            ++ti, ++pi;
        } else if (pi < p.size() && p[pi] == u'*') {
            starPattern = pi++;
            starText = ti;
        } else if (starPattern >= 0) {
            pi = starPattern + 1;
            ti = ++starText;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == u'*')
        ++pi;
    return pi == p.size();
}

}  // namespace

QString stringByAppendingStringBeforePathExtension(const QString& path, const QString& string)
{
    QString base = path;
    while (base.size() > 1 && base.endsWith(u'/'))
        base.chop(1);
    const qsizetype nameStart = base.lastIndexOf(u'/') + 1;
    const qsizetype dot = base.lastIndexOf(u'.');
    if (dot <= nameStart)
        return base + string;
    return base.left(dot) + string + base.mid(dot);
}

QString stringByMakingRelativeToPath(const QString& path, const QString& basePath)
{
    const QStringList mine = components(path);
    const QStringList base = components(basePath);
    qsizetype shared = 0;
    while (shared < mine.size() && shared < base.size() && like(mine[shared], base[shared]))
        ++shared;
    QStringList relative;
    for (qsizetype i = shared; i < base.size(); ++i)
        relative.append(QStringLiteral(".."));
    relative += mine.mid(shared);
    return joined(relative);
}

QString stringByMakingSubpathOfPath(const QString& path, const QString& basePath)
{
    if (basePath.isEmpty() || !path.contains(basePath))
        return path;
    return joined(components(path).mid(components(basePath).size()));
}

QString stringByDeletingLeadingPathSeparator(const QString& path)
{
    return path.startsWith(u'/') ? path.mid(1) : path;
}

QString stringByDeletingTrailingPathSeparator(const QString& path)
{
    return path.endsWith(u'/') ? path.chopped(1) : path;
}

QString stringByTrimmingPathSeparators(const QString& path)
{
    return stringByDeletingTrailingPathSeparator(stringByDeletingLeadingPathSeparator(path));
}

QString stringByAppendingPathSeparator(const QString& path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}

bool isEqualToPath(const QString& path, const QString& otherPath)
{
    return stringByDeletingTrailingPathSeparator(path) == stringByDeletingTrailingPathSeparator(otherPath);
}

bool isAnAncestorOfPath(const QString& path, const QString& otherPath)
{
    const QString ancestor = stringByAppendingPathSeparator(path);
    const QString descendant = stringByAppendingPathSeparator(otherPath);
    return descendant.startsWith(ancestor) && descendant != ancestor;
}

}  // namespace foundation
