#include "appkit/ResourceBundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

namespace appkit {
namespace {

struct Registry
{
    QMutex mutex;
    QHash<QString, platform::Image> images;
    QHash<QString, std::shared_ptr<const Sound>> sounds;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

QString key(const ResourceBundle& bundle, const QString& name)
{
    return bundle.identifier + QLatin1Char(':') + name;
}

// Names come from callers and may come from files: only a plain file name is looked up.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && name != QLatin1String(".") && name != QLatin1String("..");
}

QImage readImage(const QString& path)
{
    QImageReader reader(path);
    return reader.read();
}

}  // namespace

const ResourceBundle& kitBundle()
{
    static const ResourceBundle bundle{QStringLiteral("org.tessaro.MorvaneAppKit"), QStringLiteral(":/appkit")};
    return bundle;
}

platform::Image imageNamed(const QString& name, const ResourceBundle& bundle)
{
    if (!isPlainName(name))
        return {};
    Registry& all = registry();
    const QString cacheKey = key(bundle, name);
    {
        QMutexLocker lock(&all.mutex);
        if (auto it = all.images.constFind(cacheKey); it != all.images.constEnd())
            return *it;
    }
    const QDir folder(bundle.root + QStringLiteral("/images"));
    platform::Image image;
    const QImage single = readImage(folder.filePath(name + QStringLiteral(".png")));
    const QImage doubled = readImage(folder.filePath(name + QStringLiteral("@2x.png")));
    if (!single.isNull()) {
        image = platform::Image::withRepresentation(single);
        if (!doubled.isNull())
            image.addRepresentation(doubled);
    } else if (!doubled.isNull()) {
        image = platform::Image(QSizeF(doubled.width() / 2.0, doubled.height() / 2.0));
        image.addRepresentation(doubled);
    }
    if (image.isNull())
        return {};
    QMutexLocker lock(&all.mutex);
    return *all.images.insert(cacheKey, image);
}

platform::Image kitImageNamed(const QString& name)
{
    platform::Image image = imageNamed(name, kitBundle());
    // The kit's pictures are drawn at double density.
    if (!image.isNull() && image.representations().size() == 1 && image.size() == QSizeF(image.representations()[0].size()))
        image.setSize(image.size() / 2.0);
    return image;
}

std::shared_ptr<const Sound> soundNamed(const QString& name, const ResourceBundle& bundle)
{
    if (!isPlainName(name))
        return nullptr;
    Registry& all = registry();
    const QString cacheKey = key(bundle, name);
    {
        QMutexLocker lock(&all.mutex);
        if (auto it = all.sounds.constFind(cacheKey); it != all.sounds.constEnd())
            return *it;
    }
    const QDir folder(bundle.root + QStringLiteral("/sounds"));
    QString path;
    const QFileInfo plain(folder.filePath(name));
    if (plain.isFile()) {
        path = plain.filePath();
    } else {
        for (const char* extension : {".aiff", ".aif", ".wav", ".caf", ".mp3", ".m4a", ".ogg", ".oga", ".flac"}) {
            const QFileInfo candidate(folder.filePath(name + QLatin1String(extension)));
            if (candidate.isFile()) {
                path = candidate.filePath();
                break;
            }
        }
    }
    if (path.isEmpty())
        return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    auto sound = std::make_shared<const Sound>(name, path, file.readAll());
    QMutexLocker lock(&all.mutex);
    return *all.sounds.insert(cacheKey, sound);
}

namespace {

const QJsonObject& stringTable()
{
    static const QJsonObject table = [] {
        QFile file(QStringLiteral(":/appkit/strings/Localizable.strings.json"));
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return table;
}

}  // namespace

QString localizedString(const QString& key)
{
    return stringTable().value(key).toString();
}

QStringList localizedStringKeys()
{
    return stringTable().keys();
}

}  // namespace appkit
