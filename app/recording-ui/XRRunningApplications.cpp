#include "app/recording-ui/XRRunningApplications.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QStyle>
#include <QtConcurrent>

#include <xcb/xcb.h>

#include <memory>
#include <mutex>

namespace XRRunningApplications {

namespace {

std::mutex gSourceMutex;
std::function<QStringList()>& sourceOverride()
{
    static std::function<QStringList()> source;
    return source;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QByteArray property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, 1024), nullptr),
        &std::free);
    if (!reply || reply->format != 8)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

std::vector<xcb_window_t> clients(xcb_connection_t* connection, xcb_window_t root)
{
    std::vector<xcb_window_t> windows;
    const xcb_atom_t list = atom(connection, "_NET_CLIENT_LIST");
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, root, list, XCB_ATOM_WINDOW, 0, 4096), nullptr),
        &std::free);
    if (reply && reply->format == 32 && reply->value_len > 0) {
        const auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
        windows.assign(values, values + reply->value_len);
        return windows;
    }
    // No window manager: the root's mapped children are the clients.
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &std::free);
    if (!tree)
        return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
    return windows;
}

// The keys of a .desktop entry's [Desktop Entry] group, unlocalized ("Name", not "Name[de]").
QHash<QString, QString> desktopEntry(const QString& path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1 << 20)
        return keys;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inGroup || equals <= 0 || line.startsWith(QLatin1Char('#')))
            continue;
        const QString key = line.left(equals).trimmed();
        if (!keys.contains(key))
            keys.insert(key, line.mid(equals + 1).trimmed());
    }
    return keys;
}

}  // namespace

QStringList applicationIdentifiers()
{
    {
        std::lock_guard lock(gSourceMutex);
        if (sourceOverride())
            return sourceOverride()();
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> owner(connection, &xcb_disconnect);
    if (!connection || xcb_connection_has_error(connection))
        return {};
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return {};
    const xcb_atom_t gtkId = atom(connection, "_GTK_APPLICATION_ID");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    QStringList identifiers;
    for (const xcb_window_t window : clients(connection, screens.data->root)) {
        QString identifier = QString::fromUtf8(property(connection, window, gtkId, utf8)).trimmed();
        if (identifier.isEmpty()) {
            // WM_CLASS is "instance\0class\0".
            const QList<QByteArray> parts = property(connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
            if (parts.size() >= 2)
                identifier = QString::fromLatin1(parts.at(1)).trimmed();
        }
        if (!identifier.isEmpty() && !identifiers.contains(identifier))
            identifiers << identifier;
    }
    return identifiers;
}

void gatherApplicationIdentifiers(QObject* context, std::function<void(const QStringList&)> done)
{
    auto* watcher = new QFutureWatcher<QStringList>(context);
    QObject::connect(watcher, &QFutureWatcher<QStringList>::finished, context, [watcher, done = std::move(done)] {
        done(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run([] { return applicationIdentifiers(); }));
}

void setIdentifierSource(std::function<QStringList()> source)
{
    std::lock_guard lock(gSourceMutex);
    sourceOverride() = std::move(source);
}

std::optional<DesktopApplication> applicationForIdentifier(const QString& identifier)
{
    if (identifier.isEmpty() || identifier.contains(QLatin1Char('/')))
        return std::nullopt;
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    const auto read = [](const QString& path, const QHash<QString, QString>& entry) {
        DesktopApplication application;
        application.desktopFilePath = path;
        application.name = entry.value(QStringLiteral("Name"));
        if (application.name.isEmpty())
            application.name = QFileInfo(path).completeBaseName();
        application.iconName = entry.value(QStringLiteral("Icon"));
        return application;
    };
    const QString fileName = identifier + QStringLiteral(".desktop");
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& entry : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files)) {
            if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
                return read(dir.filePath(entry), desktopEntry(dir.filePath(entry)));
        }
    }
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& entry : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files)) {
            const QHash<QString, QString> keys = desktopEntry(dir.filePath(entry));
            if (keys.value(QStringLiteral("StartupWMClass")).compare(identifier, Qt::CaseInsensitive) == 0)
                return read(dir.filePath(entry), keys);
        }
    }
    return std::nullopt;
}

QIcon iconForApplication(const std::optional<DesktopApplication>& application)
{
    QIcon icon;
    if (application && !application->iconName.isEmpty()) {
        icon = QFileInfo(application->iconName).isAbsolute() ? QIcon(application->iconName) : QIcon::fromTheme(application->iconName);
    }
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (icon.isNull() && qApp)
        icon = QApplication::style()->standardIcon(QStyle::SP_DesktopIcon);
    return icon;
}

}  // namespace XRRunningApplications
