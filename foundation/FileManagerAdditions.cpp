#include "foundation/FileManagerAdditions.h"

#include "foundation/FileTreeOperations.h"

#include <QFile>
#include <QProcess>
#include <QTextBoundaryFinder>

#include <sys/stat.h>

namespace foundation {

namespace {

// Linux's NAME_MAX: one name in a folder is at most this many bytes.
constexpr qsizetype kMaxFileNameBytes = 255;

// The platform's control characters: general categories Cc and Cf.
bool isControlCharacter(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

QString withoutControlCharacters(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t c = QChar::surrogateToUcs4(unit, text.at(i + 1));
            if (!isControlCharacter(c))
                result.append(unit).append(text.at(i + 1));
            ++i;
        } else if (!isControlCharacter(unit.unicode())) {
            result.append(unit);
        }
    }
    return result;
}

// The longest prefix whose UTF-8 form fits in `maxBytes`, ending on a user-perceived character boundary (a
// letter keeps its accents), or on a code-point boundary when one character alone is longer than that.
QString cutToUtf8Bytes(const QString& text, qsizetype maxBytes)
{
    if (text.toUtf8().size() <= maxBytes)
        return text;
    auto cutAt = [&](QTextBoundaryFinder::BoundaryType type) {
        QTextBoundaryFinder finder(type, text);
        qsizetype best = 0;
        for (qsizetype position = finder.toNextBoundary(); position > 0; position = finder.toNextBoundary()) {
            if (QStringView(text).left(position).toUtf8().size() > maxBytes)
                break;
            best = position;
        }
        return best;
    };
    qsizetype length = cutAt(QTextBoundaryFinder::Grapheme);
    if (length == 0) {
        length = 0;
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype step = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            if (QStringView(text).left(i + step).toUtf8().size() > maxBytes)
                break;
            i += step;
            length = i;
        }
    }
    return text.left(length);
}

struct PathParts
{
    QString folder;     // with its final "/", or empty for a bare name
    QString base;       // the last component without its extension
    QString extension;  // without the dot; empty when there is none
};

PathParts splitPath(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    PathParts parts;
    parts.folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot marks a hidden name, not an extension; a trailing dot has nothing after it.
    if (dot > 0 && dot < name.size() - 1) {
        parts.base = name.left(dot);
        parts.extension = name.mid(dot + 1);
    } else {
        parts.base = name;
    }
    return parts;
}

QString joinPath(const PathParts& parts, const QString& base)
{
    return parts.folder + base + (parts.extension.isEmpty() ? QString() : QLatin1Char('.') + parts.extension);
}

}  // namespace

QString validatedFileName(const QString& name)
{
    QString cleaned = withoutControlCharacters(name.normalized(QString::NormalizationForm_D));
    cleaned.replace(QLatin1Char('/'), QLatin1Char(':'));
    // What the file system will store: text that cannot be encoded (a lone surrogate) comes back replaced.
    cleaned = QFile::decodeName(QFile::encodeName(cleaned));
    cleaned = cutToUtf8Bytes(cleaned, kMaxFileNameBytes);
    if (cleaned.isEmpty() || cleaned == QLatin1String(".") || cleaned == QLatin1String(".."))
        return QString();
    return cleaned;
}

QString uniquePathForFileWithDesiredPath(const QString& path)
{
    if (!filetree::itemExists(path))
        return path;
    const PathParts parts = splitPath(path);
    for (qint64 n = 2;; ++n) {
        const QString candidate = joinPath(parts, QStringLiteral("%1 %2").arg(parts.base).arg(n));
        if (!filetree::itemExists(candidate))
            return candidate;
    }
}

QString pathForDuplicateOfFileAtPath(const QString& path)
{
    if (!filetree::itemExists(path))
        return path;
    const PathParts parts = splitPath(path);
    const QString first = joinPath(parts, parts.base + QLatin1String(" copy"));
    if (!filetree::itemExists(first))
        return first;
    for (qint64 n = 1;; ++n) {
        const QString candidate = joinPath(parts, QStringLiteral("%1 copy %2").arg(parts.base).arg(n));
        if (!filetree::itemExists(candidate))
            return candidate;
    }
}

QString duplicateFileAtPath(const QString& path, platform::Error* error)
{
    const QString destination = pathForDuplicateOfFileAtPath(path);
    if (!filetree::copyTree(path, destination, {}, error))
        return QString();
    return destination;
}

quint64 totalFileSizeOfItemAtPath(const QString& path)
{
    if (path.isEmpty())
        return 0;
    const QByteArray folder = QFile::encodeName(path);
    std::vector<QByteArray> names;
    if (!filetree::listDirectory(folder, &names, nullptr))
        return 0;
    quint64 total = 0;
    for (const QByteArray& name : names) {
        struct stat st {};
        if (::lstat(filetree::childPath(folder, name).constData(), &st) == 0 && S_ISREG(st.st_mode))
            total += static_cast<quint64>(st.st_size);
    }
    return total;
}

QString fileTypeForFileAtPath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    // "--" ends the options: a file named "-z" or "--help" stays a file.
    process.start(QStringLiteral("/usr/bin/file"), {QStringLiteral("-b"), QStringLiteral("--"), path});
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1))
        return QString();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    QString output = QString::fromUtf8(process.readAllStandardOutput());
    if (output.isEmpty())
        return QString();
    if (output.endsWith(QLatin1Char('\n')))
        output.chop(1);
    return output;
}

bool moveContentsOfDirectoryAtPath(const QString& sourceFolder, const QString& destinationFolder, bool replace,
                                   platform::Error* error)
{
    const QByteArray from = QFile::encodeName(sourceFolder);
    const QByteArray into = QFile::encodeName(destinationFolder);
    if (sourceFolder.isEmpty())
        return platform::fail(error, filetree::posixError(ENOENT, from));
    std::vector<QByteArray> names;
    if (!filetree::listDirectory(from, &names, error))
        return false;
    for (const QByteArray& name : names) {
        if (name.startsWith('.'))
            continue;
        const QByteArray destination = filetree::childPath(into, name);
        if (replace && filetree::itemExists(destination) && !filetree::removeTree(destination, error))
            return false;
        if (!filetree::itemExists(destination)
            && !filetree::moveItem(filetree::childPath(from, name), destination, true, {}, error))
            return false;
    }
    return true;
}

bool removeDirectoryAtPath(const QString& path, platform::Error* error)
{
    if (path.isEmpty())
        return platform::fail(error, filetree::posixError(ENOENT, {}));
    return filetree::removeTree(path, error);
}

}  // namespace foundation
