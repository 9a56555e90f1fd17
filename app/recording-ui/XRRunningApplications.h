#pragma once

// The applications with windows on this X display, by their application ids: a window's _GTK_APPLICATION_ID,
// else the class part of its WM_CLASS. Named and drawn from their .desktop entries.

#include <QIcon>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace XRRunningApplications {

// The ids of the top-level clients (_NET_CLIENT_LIST, else the root's children), each once, in the order the
// window manager lists them. Blocking and thread-safe (a connection of its own); empty without an X display.
QStringList applicationIdentifiers();

// Gathers applicationIdentifiers() on a worker and hands them to `done` on the main thread. Tests and programs
// without X11 replace the source.
void gatherApplicationIdentifiers(QObject* context, std::function<void(const QStringList&)> done);
void setIdentifierSource(std::function<QStringList()> source);

// An installed application: the .desktop entry named by the id (any case), else one whose StartupWMClass is it.
struct DesktopApplication
{
    QString desktopFilePath;
    QString name;      // Name=, else the entry's file name without extension
    QString iconName;  // Icon=
};
std::optional<DesktopApplication> applicationForIdentifier(const QString& identifier);
// The entry's icon, or the generic application icon.
QIcon iconForApplication(const std::optional<DesktopApplication>& application);

}  // namespace XRRunningApplications
