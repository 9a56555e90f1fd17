#pragma once

#include "platform/Image.h"

#include <QByteArray>
#include <QString>

#include <memory>

// Named images, sounds and interface texts of a bundle: a resource folder (a Qt resource prefix such as
// ":/appkit", or a folder on disk) with an identifier. Images live under "images/<name>.png" (a picture twice
// the size in points is taken at double density: "<name>@2x.png", or a 32-pixel picture of a 16-point image
// named so by its size), sounds under "sounds/<name>.<extension>", texts in "strings/Localizable.strings.json"
// (an object of key to English text).
//
// Images and sounds are read once and kept under "<identifier>:<name>", so the same name in two bundles gives two
// objects. Thread-safe.

namespace appkit {

struct ResourceBundle
{
    QString identifier;
    QString root;
};

// The kit's own bundle, compiled into the library.
const ResourceBundle& kitBundle();

// The image of that name, or a null image when the bundle has none.
platform::Image imageNamed(const QString& name, const ResourceBundle& bundle);
// The kit's images: the picture is twice the size in points.
platform::Image kitImageNamed(const QString& name);

// A sound's bytes as read from its file, kept in memory.
class Sound
{
public:
    Sound(QString name, QString path, QByteArray data) : m_name(std::move(name)), m_path(std::move(path)), m_data(std::move(data)) {}
    const QString& name() const { return m_name; }
    const QString& path() const { return m_path; }
    const QByteArray& data() const { return m_data; }

private:
    QString m_name;
    QString m_path;
    QByteArray m_data;
};
std::shared_ptr<const Sound> soundNamed(const QString& name, const ResourceBundle& bundle);

// The English text for a key of the kit's string table; the empty string for a key it lacks, as the platform's
// lookup with an empty default gives.
QString localizedString(const QString& key);
// Every key of the kit's string table.
QStringList localizedStringKeys();

}  // namespace appkit
