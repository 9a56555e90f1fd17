#include "app/shell/url/XRURLParsing.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

bool isTessaroURLString(const QString& text)
{
    return text.startsWith(QLatin1String("tessaro://"));
}

std::optional<XRURLRequest> parseTessaroURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("tessaro"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    XRURLRequest request;
    // QUrl lower-cases the host; the command is compared as written, so it is read from the text itself.
    const qsizetype start = text.indexOf(QLatin1String("://"));
    if (start < 0)
        return std::nullopt;
    QString rest = text.mid(start + 3);
    const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    request.command = QUrl::fromPercentEncoding(rest.left(end < 0 ? rest.size() : end).toUtf8());
    // The first occurrence of a name counts, also when its value is empty (which reads as absent).
    QSet<QString> seen;
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        const QString key = name.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        if (!value.isEmpty())
            request.items.insert(key, value);
    }
    return request;
}

bool isKnownCommand(const QString& command)
{
    return command == XRStartRecordingCommand || command == XRStopRecordingCommand || command == XRExportRecordingCommand;
}

bool boolItem(const XRURLRequest& request, const QString& name, bool absent)
{
    if (!request.has(name))
        return absent;
    return request.item(name).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

int cameraModeFromItem(const QString& value)
{
    const std::pair<const char*, int> words[] = {{"fixed", 0}, {"relaxed", 2}, {"centered", 1}, {"lazy", 3}};
    for (const auto& [word, mode] : words)
        if (value.contains(QLatin1String(word), Qt::CaseInsensitive))
            return mode;
    return 0;
}

double captureScaleFromNumber(qint64 value)
{
    if (value == 100)
        return 1.0;
    if (value >= 1 && value <= 99)
        return value / 100.0;
    if (value == 720 || value == 1080)
        return static_cast<double>(value);
    return 1.0;
}

double captureScaleFromValue(const QString& value)
{
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok ? captureScaleFromNumber(number) : 1.0;
}

int captureRateFromNumber(qint64 value)
{
    for (const int rate : {1, 2, 5, 10, 15, 20, 30, 60})
        if (value == rate)
            return rate;
    return 30;
}

int captureRateFromValue(const QString& value)
{
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok ? captureRateFromNumber(number) : 30;
}

QString destinationProblem(const QString& folder, const QString& fileName)
{
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")
        || fileName.contains(QLatin1Char('/')) || fileName.contains(QChar(0)))
        return QStringLiteral("The destination file name is not valid.");
    if (!QDir::isAbsolutePath(folder))
        return QStringLiteral("The destination folder must be an absolute path.");
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("The destination folder does not exist.");
    if (QFileInfo(QDir(folder).filePath(fileName)).isDir())
        return QStringLiteral("A folder is in the way of the destination file.");
    return QString();
}

QString replyText(const QVariantMap& reply)
{
    return QString::fromUtf8(platform::writePropertyList(reply, platform::PropertyListFormat::Xml, nullptr));
}
