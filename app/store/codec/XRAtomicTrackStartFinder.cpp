#include "app/store/codec/XRAtomicTrackStartFinder.h"

#include "foundation/MVBinaryStream.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Exception.h"
#include "platform/Log.h"

#include <limits>

namespace {

constexpr std::uint32_t fourCC(const char (&code)[5])
{
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

QString fourCCString(std::uint32_t type)
{
    const char bytes[4] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type)};
    return QString::fromLatin1(bytes, 4);
}

const QString kParseMovieDescription = QStringLiteral("Couldn't parse the movie file.");
const QString kParseAtomsDescription = QStringLiteral("Couldn't parse the atoms in the movie file.");

platform::Error finderError(const QString& description, const QString& reason,
                            const std::optional<platform::Error>& underlying = std::nullopt)
{
    return MVMakeError([&](MVNSErrorBuilder& builder) {
        builder.setDomain(XRAtomicTrackStartFinderErrorDomain);
        builder.setCode(0);
        builder.setLocalizedDescription(description);
        builder.setLocalizedFailureReason(reason);
        builder.setUnderlyingError(underlying);
    });
}

}  // namespace

XRAtomicTrackStartFinder::XRAtomicTrackStartFinder() = default;
XRAtomicTrackStartFinder::~XRAtomicTrackStartFinder() = default;

std::optional<QVariantList> XRAtomicTrackStartFinder::findStartTimesInAssetURL(const QUrl& url, platform::Error* error)
{
    XRAtomicTrackStartFinder finder;
    return finder.findStartTimes(url, error);
}

std::optional<QVariantList> XRAtomicTrackStartFinder::findStartTimes(const QUrl& url, platform::Error* error)
{
    struct StreamRelease {
        XRAtomicTrackStartFinder* finder;
        ~StreamRelease()
        {
            if (finder->m_stream)
                finder->m_stream->close();
            finder->m_stream.reset();
        }
    } release{this};

    m_results.clear();
    m_stream = MVBinaryStream::createWithFilePath(url.isLocalFile() ? url.toLocalFile() : url.path());
    platform::Error openError;
    if (!m_stream->open(MVBinaryStreamOpenRead | MVBinaryStreamOpenBigEndian, &openError)) {
        platform::fail(error, finderError(kParseMovieDescription, QStringLiteral("The file couldn't be opened."),
                                          openError));
        return std::nullopt;
    }
    m_fileLength = m_stream->length();

    m_stackIndex = 0;
    m_atomStack[0] = XRQTMovieAtom{};
    for (int i = 1; i < kStackDepth; ++i) {
        m_atomStack[i] = XRQTMovieAtom{};
        m_atomStack[i].parent = &m_atomStack[i - 1];
    }

    bool haveFileType = false;
    try {
        haveFileType = readAtomHeader(m_atomStack[0]) && m_atomStack[0].type == fourCC("ftyp");
    } catch (const platform::Exception&) {
        haveFileType = false;  // too short for an atom header
    }
    if (!haveFileType) {
        platform::fail(error,
                       finderError(kParseMovieDescription, QStringLiteral("It's not a compatible file format.")));
        return std::nullopt;
    }
    m_stream->setPosition(qint64(m_atomStack[0].fileOffset + m_atomStack[0].size));

    for (;;) {
        if (!parseAtom(m_atomStack[0])) {
            platform::fail(error, finderError(kParseAtomsDescription, QStringLiteral("A parsing error occurred.")));
            return m_results;
        }
        if (std::uint64_t(m_stream->position()) >= m_fileLength)
            return m_results;
    }
}

// Fills the slot from the header at the current position. A size below the header's own length would put the
// stream back on the same atom for ever, and a size past what a file position can hold cannot be honoured:
// both are refused, so every accepted atom moves the parse forward.
bool XRAtomicTrackStartFinder::readAtomHeader(XRQTMovieAtom& atom)
{
    const qint64 position = m_stream->position();
    if (position < 0 || std::uint64_t(position) >= m_fileLength)
        return false;

    atom.fileOffset = std::uint64_t(position);
    std::uint64_t size = m_stream->readUInt32();
    atom.type = m_stream->readUInt32();
    std::uint64_t headerLength = 8;
    if (size == 1) {
        size = m_stream->readUInt64();
        headerLength = 16;
    } else if (size == 0) {
        size = m_fileLength - atom.fileOffset;
    }
    if (size < headerLength) {
        logParseFailure(QStringLiteral("The atom '%1' at offset %2 is smaller than its header.")
                            .arg(fourCCString(atom.type))
                            .arg(atom.fileOffset));
        return false;
    }
    if (size > std::uint64_t(std::numeric_limits<qint64>::max()) - atom.fileOffset) {
        logParseFailure(QStringLiteral("The atom '%1' at offset %2 is too large.")
                            .arg(fourCCString(atom.type))
                            .arg(atom.fileOffset));
        return false;
    }
    atom.size = size;
    return true;
}

bool XRAtomicTrackStartFinder::parseAtom(XRQTMovieAtom& atom)
{
    try {
        if (!readAtomHeader(atom))
            return false;

        // A child must lie wholly inside its parent; otherwise the parent's children and its siblings would
        // be read from the wrong bytes.
        if (atom.parent && atom.parent->size != 0) {
            const std::uint64_t parentEnd = atom.parent->fileOffset + atom.parent->size;
            if (atom.fileOffset + atom.size > parentEnd) {
                logParseFailure(QStringLiteral("The atom '%1' at offset %2 runs past the end of its parent.")
                                    .arg(fourCCString(atom.type))
                                    .arg(atom.fileOffset));
                return false;
            }
        }

        bool handled = true;
        switch (atom.type) {
        case fourCC("moov"): handled = parseAtom_moov(atom); break;
        case fourCC("trak"): handled = parseAtom_trak(atom); break;
        case fourCC("mdia"): handled = parseAtom_mdia(atom); break;
        case fourCC("mdhd"): handled = parseAtom_mdhd(atom); break;
        case fourCC("hdlr"): handled = parseAtom_hdlr(atom); break;
        case fourCC("edts"): handled = parseAtom_edts(atom); break;
        case fourCC("elst"): handled = parseAtom_elst(atom); break;
        default: break;
        }
        if (!handled)
            return false;
        m_stream->setPosition(qint64(atom.fileOffset + atom.size));
        return true;
    } catch (const platform::Exception& exception) {
        logParseFailure(QStringLiteral("Hit an exception while reading from the file."));
        MVLog(6, "%s: %s", qUtf8Printable(exception.name()), qUtf8Printable(exception.reason()));
        return false;
    }
}

bool XRAtomicTrackStartFinder::parseChildAtoms(XRQTMovieAtom& atom)
{
    if (m_stackIndex >= kStackDepth - 1) {
        logParseFailure(QStringLiteral("The stack isn't deep enough."));
        return false;
    }
    ++m_stackIndex;
    XRQTMovieAtom& child = m_atomStack[m_stackIndex];
    const std::uint64_t end = atom.fileOffset + atom.size;
    bool succeeded = true;
    while (std::uint64_t(m_stream->position()) < end) {
        if (!parseAtom(child)) {
            succeeded = false;
            break;
        }
    }
    --m_stackIndex;
    return succeeded;
}

bool XRAtomicTrackStartFinder::parseAtom_moov(XRQTMovieAtom& atom)
{
    return parseChildAtoms(atom);
}

bool XRAtomicTrackStartFinder::parseAtom_trak(XRQTMovieAtom& atom)
{
    m_trackMediaType = 0;
    m_mediaTimeScale = 0;
    m_mediaStart = 0;
    m_mediaDuration = 0;
    const bool succeeded = parseChildAtoms(atom);
    if (succeeded && m_trackMediaType != 0) {
        m_results.append(QVariantMap{
            {QStringLiteral("mediaType"), fourCCString(m_trackMediaType)},
            {QStringLiteral("timescale"), QVariant::fromValue<quint32>(m_mediaTimeScale)},
            {QStringLiteral("start"), QVariant::fromValue<quint64>(m_mediaStart)},
            {QStringLiteral("duration"), QVariant::fromValue<quint64>(m_mediaDuration)},
        });
    }
    return succeeded;
}

bool XRAtomicTrackStartFinder::parseAtom_mdia(XRQTMovieAtom& atom)
{
    return parseChildAtoms(atom);
}

// Version 0 keeps 32-bit times; version 1 (written for long tracks) keeps 64-bit creation, modification and
// duration fields around the same 32-bit time scale.
bool XRAtomicTrackStartFinder::parseAtom_mdhd(XRQTMovieAtom& atom)
{
    const std::uint8_t version = m_stream->readUInt8();
    m_stream->offsetPosition(3);  // flags
    const std::uint64_t needed = version == 1 ? 8 + 8 + 4 + 8 : 4 + 4 + 4 + 4;
    if (bytesLeftInAtom(atom) < needed) {
        logParseFailure(QStringLiteral("The media header is too short."));
        return false;
    }
    if (version == 1) {
        m_stream->offsetPosition(16);  // creation and modification times
        m_mediaTimeScale = m_stream->readUInt32();
        m_mediaDuration = m_stream->readUInt64();
    } else {
        m_stream->offsetPosition(8);
        m_mediaTimeScale = m_stream->readUInt32();
        m_mediaDuration = m_stream->readUInt32();
    }
    return true;
}

// Only the media handler (inside "mdia") names the track's media type; the name that closes the atom is
// not needed and is left unread, since writers differ in how they store it.
bool XRAtomicTrackStartFinder::parseAtom_hdlr(XRQTMovieAtom& atom)
{
    if (!atom.parent || atom.parent->type != fourCC("mdia"))
        return true;
    if (bytesLeftInAtom(atom) < 12) {
        logParseFailure(QStringLiteral("The handler reference is too short."));
        return false;
    }
    m_stream->offsetPosition(4);  // version and flags
    m_stream->readUInt32();       // component type
    m_trackMediaType = m_stream->readUInt32();
    return true;
}

bool XRAtomicTrackStartFinder::parseAtom_edts(XRQTMovieAtom& atom)
{
    return parseChildAtoms(atom);
}

// The first edit with a media time (empty edits carry -1) gives where the track's media starts. Version 1
// entries hold 64-bit durations and media times. The entry count is checked against the atom's bytes.
bool XRAtomicTrackStartFinder::parseAtom_elst(XRQTMovieAtom& atom)
{
    if (bytesLeftInAtom(atom) < 8) {
        logParseFailure(QStringLiteral("The edit list is too short."));
        return false;
    }
    const std::uint8_t version = m_stream->readUInt8();
    m_stream->offsetPosition(3);  // flags
    const std::uint32_t count = m_stream->readUInt32();
    const std::uint64_t entryLength = version == 1 ? 20 : 12;
    if (std::uint64_t(count) > bytesLeftInAtom(atom) / entryLength) {
        logParseFailure(QStringLiteral("The edit list holds fewer entries than it claims."));
        return false;
    }
    if (m_mediaStart != 0)
        return true;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::int64_t mediaTime = 0;
        if (version == 1) {
            m_stream->readInt64();  // segment duration
            mediaTime = m_stream->readInt64();
        } else {
            m_stream->readInt32();
            mediaTime = m_stream->readInt32();
        }
        m_stream->readInt32();  // media rate
        if (mediaTime >= 0) {
            m_mediaStart = std::uint64_t(mediaTime);
            break;
        }
    }
    return true;
}

std::uint64_t XRAtomicTrackStartFinder::bytesLeftInAtom(const XRQTMovieAtom& atom)
{
    const std::uint64_t end = atom.fileOffset + atom.size;
    const std::uint64_t position = std::uint64_t(m_stream->position());
    return position < end ? end - position : 0;
}

void XRAtomicTrackStartFinder::logParseFailure(const QString& reason)
{
    MVLog(1, "%s %s", qUtf8Printable(kParseAtomsDescription), qUtf8Printable(reason));
}
