#pragma once

// Our stand-in for the platform's named pasteboards, which carry the URL scheme's replies to the automation
// programs: one file per name in $XDG_RUNTIME_DIR/tessaro/pasteboards/ (folder 0700, file 0600), an XML
// property list {"changeCount": integer, "items": [string]}. Every write raises the change count, so a reader
// sees a new reply by the count, not by the file's time. The file is replaced whole: after a kill or on a full
// disk a reader finds the old contents or the new ones, never a mix.
//
// Thread-safe; writers in several processes are serialized by a lock file beside the pasteboard.

#include "platform/Error.h"

#include <QString>
#include <QStringList>

namespace platform {

class NamedPasteboard
{
public:
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

    explicit NamedPasteboard(QString name, QString folder = defaultFolder());

    // $XDG_RUNTIME_DIR/tessaro/pasteboards.
    static QString defaultFolder();
    // A name becomes a file name: non-empty, no "/", not "." or "..".
    static bool isValidName(const QString& name);

    const QString& name() const { return m_name; }
    QString path() const;

    // Clears the pasteboard and puts `items` on it. False, with the old contents kept, when the file cannot be
    // written.
    bool setItems(const QStringList& items, Error* error = nullptr);
    bool setString(const QString& string, Error* error = nullptr) { return setItems({string}, error); }

    // What is on it now; an empty list and count 0 when nothing was ever written or the file is damaged.
    QStringList items() const;
    qint64 changeCount() const;

private:
    struct Contents
    {
        qint64 changeCount = 0;
        QStringList items;
    };
    Contents read() const;

    QString m_name;
    QString m_folder;
};

}  // namespace platform
