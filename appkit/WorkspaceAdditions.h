#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// Workspace additions: file icons by extension, file labels, visibility, opening in the background, and image
// encodings. File labels are kept in the extended attribute "user.org.tessaro.label" (a decimal number 0 to 7).
// Main thread only, except representationOfType() and the label colours, which are thread-safe.

namespace appkit {

inline constexpr char kFileLabelAttribute[] = "user.org.tessaro.label";

// The icon for the path's extension, the first one found for it kept for the life of the process.
QIcon cachedIconForFile(const QString& path);
// The label colours: 1 gray, 2 green, 3 purple, 4 blue, 5 yellow, 6 red, 7 orange; none for 0 or above 7.
std::optional<QColor> FinderLabelColorAtIndex(int index);
// Errors are ignored.
void setFinderLabelColorIndex(int index, const QString& path);
// 0 when the label cannot be read.
int FinderLabelColorIndexForFile(const QString& path);
// The colour of the file's label number.
std::optional<QColor> FinderLabelColorForFile(const QString& path);
// False only for a file whose name begins with ".".
bool isFileVisibleAtPath(const QString& path);
// Opens the URL with the desktop's opener (xdg-open, given the URL as an argument, never through a shell)
// without waiting for it. False when the opener could not be started.
bool openURLInBackground(const QUrl& url);
// The program openURLInBackground() starts; tests put a stand-in here.
void setURLOpenerProgram(const QString& program);

// The image encoded as `type` (a uniform type identifier such as "public.png", or a format name such as "png");
// options: "quality" (0 to 1). Empty when the type cannot be written.
QByteArray representationOfType(const QImage& image, const QString& type, const QVariantMap& options = {});

}  // namespace appkit
