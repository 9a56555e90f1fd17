#pragma once

// What opening each package's `Video` told the library (its version, length, frame count, size and codec), kept in
// a file of the user's cache folder, so that a library of many recordings opens without checking every frame
// index again at each start; opening a `Video` costs far more than everything else a package needs.
//
// An entry counts only while the files it was learnt from are the same: `Video`, `Video.index` and `Cursor` with
// the device, inode, size, modification and change times they had before that opening. Anything else (a repair, a
// copy, a recording appended to) opens the video again. The file is replaced whole through QSaveFile, so a process
// killed while writing leaves the previous file; it holds at most kMaxEntries entries and is never read past
// kMaxFileBytes; a damaged, foreign or oversized file is ignored (the library then opens every package) and is
// replaced at the next save.
//
// Thread-safe: the library's reload asks and teaches it from several threads at once.

#include "app/store/library/XRCapturedMovieInfo.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>

class XRCapturedMovieSummaries
{
public:
    static constexpr int kMaxEntries = 50000;
    static constexpr qint64 kMaxFileBytes = qint64(32) << 20;

    struct FileStamp {
        bool exists = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedNs = 0;
        std::int64_t changedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    struct Stamps {
        FileStamp video;
        FileStamp videoIndex;
        FileStamp cursor;
        bool operator==(const Stamps&) const = default;
    };

    // The package's video files as they are now (links followed, as the video reader opens them).
    static Stamps stampsOfPackage(const QString& packagePath);
    static FileStamp stampOfFile(const QString& path);
    // "tessaro/library-summaries" in the user's cache folder ($XDG_CACHE_HOME).
    static QString defaultFilePath();

    // Reads `filePath` when first asked.
    explicit XRCapturedMovieSummaries(QString filePath);

    const QString& filePath() const { return m_filePath; }

    // What the package's `Video` told when it had these stamps; none when it has not been seen so.
    std::optional<XRCapturedMovieInfo::VideoFacts> facts(const QString& packagePath, const Stamps& stamps) const;
    // `stamps` must be taken before the opening that gave `facts`, so that a file changed meanwhile never
    // matches them.
    void remember(const QString& packagePath, const Stamps& stamps, const XRCapturedMovieInfo::VideoFacts& facts);
    // Forgets every package not in `packagePaths` (those no longer in the library).
    void keepOnly(const QSet<QString>& packagePaths);

    // The file's new contents when the entries changed since the last call; empty otherwise.
    QByteArray takeChangedContents();
    // Replaces the file atomically, making its folder (mode 0700) when missing.
    static bool writeFile(const QString& filePath, const QByteArray& contents, platform::Error* error);

    // The file's layout: a header (magic, format version, payload length, CRC-32 of the payload), then the
    // entries. decode() answers none for anything it cannot trust whole.
    struct Entry {
        Stamps stamps;
        XRCapturedMovieInfo::VideoFacts facts;
    };
    using Entries = QHash<QString, Entry>;
    static QByteArray encode(const Entries& entries);
    static std::optional<Entries> decode(const QByteArray& contents);

private:
    // Called with m_mutex held.
    void loadIfNeeded() const;

    const QString m_filePath;
    mutable std::mutex m_mutex;
    mutable bool m_loaded = false;  // guarded by m_mutex
    mutable Entries m_entries;      // guarded by m_mutex
    bool m_changed = false;         // guarded by m_mutex
};
