#pragma once

// One snapshot of the library of recordings. Immutable: the library replaces its snapshot whole, so a caller
// that took a list keeps a stable one. Copying gives a snapshot with the same four values.

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class XRCapturedMovie;

class XRCapturedMovieManagerState
{
public:
    using Movies = std::vector<std::shared_ptr<XRCapturedMovie>>;
    using MoviesByIdentifier = QHash<QString, std::shared_ptr<XRCapturedMovie>>;

    XRCapturedMovieManagerState() = default;
    // Without an identifier dictionary the library builds one when it installs the snapshot.
    XRCapturedMovieManagerState(QStringList moviePathsToTrack, Movies capturedMovies,
                                QStringList pathsOfMoviesNeedingReindexing,
                                std::optional<MoviesByIdentifier> capturedMoviesByIdentifier = std::nullopt)
        : m_moviePathsToTrack(std::move(moviePathsToTrack)), m_capturedMovies(std::move(capturedMovies)),
          m_pathsOfMoviesNeedingReindexing(std::move(pathsOfMoviesNeedingReindexing)),
          m_capturedMoviesByIdentifier(std::move(capturedMoviesByIdentifier))
    {
    }

    // Packages outside the movies folder that the user opened, newest first; kept across reloads.
    const QStringList& moviePathsToTrack() const { return m_moviePathsToTrack; }
    // Newest first once installed.
    const Movies& capturedMovies() const { return m_capturedMovies; }
    // Packages that failed to open because their frame index must be rebuilt.
    const QStringList& pathsOfMoviesNeedingReindexing() const { return m_pathsOfMoviesNeedingReindexing; }
    // By "uuid"; of two recordings with one identifier the later in the list is kept.
    const std::optional<MoviesByIdentifier>& capturedMoviesByIdentifier() const { return m_capturedMoviesByIdentifier; }

private:
    QStringList m_moviePathsToTrack;
    Movies m_capturedMovies;
    QStringList m_pathsOfMoviesNeedingReindexing;
    std::optional<MoviesByIdentifier> m_capturedMoviesByIdentifier;
};
