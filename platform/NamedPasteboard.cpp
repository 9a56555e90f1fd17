#include "platform/NamedPasteboard.h"

#include "platform/FileWriting.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QLockFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

NamedPasteboard::NamedPasteboard(QString name, QString folder) : m_name(std::move(name)), m_folder(std::move(folder)) {}

QString NamedPasteboard::defaultFolder()
{
    return QDir(runtimeDir()).filePath(QStringLiteral("tessaro/pasteboards"));
}

bool NamedPasteboard::isValidName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
           && name != QLatin1String("..") && !name.contains(QChar(0));
}

QString NamedPasteboard::path() const
{
    return QDir(m_folder).filePath(m_name);
}

NamedPasteboard::Contents NamedPasteboard::read() const
{
    Contents contents;
    QByteArray data;
    if (!readRegularFile(path(), kMaxFileBytes, &data, nullptr))
        return contents;
    const QVariantMap plist = readPropertyList(data, nullptr, nullptr).toMap();
    contents.changeCount = plist.value(QStringLiteral("changeCount")).toLongLong();
    for (const QVariant& item : plist.value(QStringLiteral("items")).toList())
        if (item.typeId() == QMetaType::QString)
            contents.items += item.toString();
    return contents;
}

QStringList NamedPasteboard::items() const
{
    return read().items;
}

qint64 NamedPasteboard::changeCount() const
{
    return read().changeCount;
}

bool NamedPasteboard::setItems(const QStringList& items, Error* error)
{
    if (!isValidName(m_name))
        return fail(error, Error(NSCocoaErrorDomain, 4, {{NSLocalizedDescriptionKey, QStringLiteral("The pasteboard name is not valid.")}}));
    const QByteArray folder = QFile::encodeName(m_folder);
    QDir().mkpath(m_folder);
    ::chmod(folder.constData(), 0700);

    QLockFile lock(path() + QStringLiteral(".lock"));
    lock.setStaleLockTime(5000);
    if (!lock.tryLock(5000))
        return fail(error, Error(NSCocoaErrorDomain, 512, {{NSLocalizedDescriptionKey, QStringLiteral("The pasteboard is locked.")}}));

    // The first write makes the file 0600; a replaced file keeps its mode.
    const QByteArray file = QFile::encodeName(path());
    if (const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0)
        ::close(fd);

    const qint64 next = read().changeCount + 1;
    QVariantList list;
    for (const QString& item : items)
        list += item;
    const QVariantMap plist{{QStringLiteral("changeCount"), next}, {QStringLiteral("items"), list}};
    const QByteArray data = writePropertyList(plist, PropertyListFormat::Xml, error);
    if (data.isEmpty())
        return false;
    return writeFileAtomically(path(), data, error);
}

}  // namespace platform
