#pragma once

#include "platform/Error.h"

#include <QString>
#include <QUrl>
#include <QVariantList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class MVBinaryStream;

inline const QString XRAtomicTrackStartFinderErrorDomain = QStringLiteral("AtomicTrackStartFinder");

// One slot of the parse stack: where an atom starts, its whole size (header included), its four-character
// type and the slot of the atom that encloses it.
struct XRQTMovieAtom {
    std::uint64_t fileOffset = 0;
    std::uint64_t size = 0;
    std::uint32_t type = 0;
    XRQTMovieAtom* parent = nullptr;
};

// Finds, for every track of a QuickTime movie, where its media starts: reads the atom structure directly
// (big-endian) and reports per track a map with
//   "mediaType" (QString, the handler subtype such as "soun" or "vide"),
//   "timescale" (quint32, the media time scale),
//   "start"     (quint64, the media time of the first non-empty edit, 0 without an edit list),
//   "duration"  (quint64, the media duration in the media time scale).
// Version-1 media headers and edit lists (64-bit times) are read with their own layout.
//
// The movie is outside input: an atom smaller than its header, an atom that does not fit inside its parent,
// or a leaf too short for its fields stops the parse with the "parsing error" and the tracks found before it.
// One thread at a time; a run makes no use of earlier runs.
class XRAtomicTrackStartFinder
{
public:
    static constexpr int kStackDepth = 10;

    XRAtomicTrackStartFinder();
    ~XRAtomicTrackStartFinder();
    XRAtomicTrackStartFinder(const XRAtomicTrackStartFinder&) = delete;
    XRAtomicTrackStartFinder& operator=(const XRAtomicTrackStartFinder&) = delete;

    // Makes a finder and runs it.
    static std::optional<QVariantList> findStartTimesInAssetURL(const QUrl& url, platform::Error* error);

    // Nothing when the file cannot be opened or does not begin with an "ftyp" atom; otherwise the tracks found,
    // together with the parsing error when an atom could not be read.
    std::optional<QVariantList> findStartTimes(const QUrl& url, platform::Error* error);

private:
    bool readAtomHeader(XRQTMovieAtom& atom);
    bool parseAtom(XRQTMovieAtom& atom);
    bool parseChildAtoms(XRQTMovieAtom& atom);
    bool parseAtom_moov(XRQTMovieAtom& atom);
    bool parseAtom_trak(XRQTMovieAtom& atom);
    bool parseAtom_mdia(XRQTMovieAtom& atom);
    bool parseAtom_mdhd(XRQTMovieAtom& atom);
    bool parseAtom_hdlr(XRQTMovieAtom& atom);
    bool parseAtom_edts(XRQTMovieAtom& atom);
    bool parseAtom_elst(XRQTMovieAtom& atom);

    std::uint64_t bytesLeftInAtom(const XRQTMovieAtom& atom);
    void logParseFailure(const QString& reason);

    std::shared_ptr<MVBinaryStream> m_stream;
    std::uint64_t m_fileLength = 0;
    std::array<XRQTMovieAtom, kStackDepth> m_atomStack;
    int m_stackIndex = 0;
    QVariantList m_results;
    std::uint32_t m_trackMediaType = 0;
    std::uint32_t m_mediaTimeScale = 0;
    std::uint64_t m_mediaStart = 0;
    std::uint64_t m_mediaDuration = 0;
};
