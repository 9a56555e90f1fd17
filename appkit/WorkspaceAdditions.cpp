#include "appkit/WorkspaceAdditions.h"

#include <QBuffer>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QImageWriter>
#include <QMutex>
#include <QProcess>

#include <sys/xattr.h>

#include <array>

namespace appkit {
namespace {

QString& openerProgram()
{
    static QString program = QStringLiteral("xdg-open");
    return program;
}

QByteArray writerFormat(const QString& type)
{
    static const QHash<QString, QByteArray> byType = {
        {QStringLiteral("public.png"), "png"},   {QStringLiteral("public.jpeg"), "jpeg"},
        {QStringLiteral("public.tiff"), "tiff"}, {QStringLiteral("com.compuserve.gif"), "gif"},
        {QStringLiteral("com.microsoft.bmp"), "bmp"},
    };
    if (auto it = byType.constFind(type); it != byType.constEnd())
        return *it;
    return type.toLatin1().toLower();
}

}  // namespace

QIcon cachedIconForFile(const QString& path)
{
    static QHash<QString, QIcon> cache;
    const QString extension = QFileInfo(path).suffix();
    if (auto it = cache.constFind(extension); it != cache.constEnd())
        return *it;
    static QFileIconProvider provider;
    const QIcon icon = provider.icon(QFileInfo(path));
    cache.insert(extension, icon);
    return icon;
}

std::optional<QColor> FinderLabelColorAtIndex(int index)
{
    static const std::array<std::optional<QColor>, 8> colours = {
        std::nullopt,          QColor(185, 185, 185), QColor(196, 224, 107), QColor(205, 164, 224),
        QColor(127, 186, 255), QColor(245, 232, 107), QColor(251, 126, 118), QColor(248, 186, 100),
    };
    if (index < 0 || index >= static_cast<int>(colours.size()))
        return std::nullopt;
    return colours[static_cast<size_t>(index)];
}

void setFinderLabelColorIndex(int index, const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    if (index <= 0) {
        ::removexattr(file.constData(), kFileLabelAttribute);
        return;
    }
    const QByteArray value = QByteArray::number(index);
    ::setxattr(file.constData(), kFileLabelAttribute, value.constData(), static_cast<size_t>(value.size()), 0);
}

int FinderLabelColorIndexForFile(const QString& path)
{
    char buffer[16] = {};
    const ssize_t length = ::getxattr(QFile::encodeName(path).constData(), kFileLabelAttribute, buffer, sizeof buffer - 1);
    if (length <= 0)
        return 0;
    bool ok = false;
    const int index = QByteArray(buffer, static_cast<qsizetype>(length)).trimmed().toInt(&ok);
    return ok && index >= 0 && index <= 7 ? index : 0;
}

std::optional<QColor> FinderLabelColorForFile(const QString& path)
{
    return FinderLabelColorAtIndex(FinderLabelColorIndexForFile(path));
}

bool isFileVisibleAtPath(const QString& path)
{
    return !QFileInfo(path).fileName().startsWith(QLatin1Char('.'));
}

void setURLOpenerProgram(const QString& program)
{
    openerProgram() = program;
}

bool openURLInBackground(const QUrl& url)
{
    // Only absolute URLs: anything else could be read by the opener as an option.
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    return QProcess::startDetached(openerProgram(), {url.toString(QUrl::FullyEncoded)});
}

QByteArray representationOfType(const QImage& image, const QString& type, const QVariantMap& options)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, writerFormat(type));
    if (!writer.canWrite())
        return {};
    if (options.contains(QStringLiteral("quality")))
        writer.setQuality(static_cast<int>(options.value(QStringLiteral("quality")).toDouble() * 100));
    writer.write(image);
    return data;
}

}  // namespace appkit
