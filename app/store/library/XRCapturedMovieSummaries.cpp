#include "app/store/library/XRCapturedMovieSummaries.h"

#include "app/store/library/XRCapturedMoviePaths.h"
#include "platform/Log.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <zlib.h>

namespace {

constexpr char kMagic[4] = {'T', 'S', 'L', 'S'};
constexpr std::uint32_t kFormatVersion = 1;
constexpr int kHeaderBytes = 16;
// Far longer than any path a package can have; a longer one in the file is damage.
constexpr int kMaxPathChars = 8192;

XRCapturedMovieSummaries::FileStamp statFile(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true,
            std::uint64_t(st.st_dev),
            std::uint64_t(st.st_ino),
            std::int64_t(st.st_size),
            std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

void write(QDataStream& out, const XRCapturedMovieSummaries::FileStamp& stamp)
{
    out << quint8(stamp.exists) << quint64(stamp.device) << quint64(stamp.inode) << qint64(stamp.size)
        << qint64(stamp.modifiedNs) << qint64(stamp.changedNs);
}

void read(QDataStream& in, XRCapturedMovieSummaries::FileStamp& stamp)
{
    quint8 exists = 0;
    quint64 device = 0, inode = 0;
    qint64 size = 0, modified = 0, changed = 0;
    in >> exists >> device >> inode >> size >> modified >> changed;
    stamp = {exists != 0, device, inode, size, modified, changed};
}

std::uint32_t crcOf(const char* data, qint64 length)
{
    return std::uint32_t(::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data), uInt(length)));
}

void putUInt32(QByteArray& bytes, int offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xff);
}

std::uint32_t getUInt32(const QByteArray& bytes, int offset)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(std::uint8_t(bytes[offset + i])) << (8 * i);
    return value;
}

}  // namespace

XRCapturedMovieSummaries::Stamps XRCapturedMovieSummaries::stampsOfPackage(const QString& packagePath)
{
    const XRCapturedMoviePaths paths(packagePath);
    return {statFile(paths.video()), statFile(paths.videoIndex()), statFile(paths.cursor())};
}

XRCapturedMovieSummaries::FileStamp XRCapturedMovieSummaries::stampOfFile(const QString& path)
{
    return statFile(path);
}

QString XRCapturedMovieSummaries::defaultFilePath()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return cache.isEmpty() ? QString() : cache + QStringLiteral("/tessaro/library-summaries");
}

XRCapturedMovieSummaries::XRCapturedMovieSummaries(QString filePath) : m_filePath(std::move(filePath)) {}

void XRCapturedMovieSummaries::loadIfNeeded() const
{
    if (m_loaded)
        return;
    m_loaded = true;
    if (m_filePath.isEmpty())
        return;
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    if (file.size() > kMaxFileBytes) {
        MVLogString(kMVLogLevelWarning, QStringLiteral("The library's summaries %1 are too large; ignored").arg(m_filePath));
        return;
    }
    const QByteArray contents = file.read(kMaxFileBytes + 1);
    if (std::optional<Entries> entries = decode(contents))
        m_entries = std::move(*entries);
    else
        MVLogString(kMVLogLevelWarning, QStringLiteral("The library's summaries %1 are damaged; ignored").arg(m_filePath));
}

std::optional<XRCapturedMovieInfo::VideoFacts> XRCapturedMovieSummaries::facts(const QString& packagePath,
                                                                               const Stamps& stamps) const
{
    if (!stamps.video.exists || !stamps.videoIndex.exists)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    loadIfNeeded();
    const auto found = m_entries.constFind(packagePath);
    if (found == m_entries.constEnd() || !(found->stamps == stamps))
        return std::nullopt;
    return found->facts;
}

void XRCapturedMovieSummaries::remember(const QString& packagePath, const Stamps& stamps,
                                        const XRCapturedMovieInfo::VideoFacts& facts)
{
    if (!stamps.video.exists || !stamps.videoIndex.exists || packagePath.size() > kMaxPathChars)
        return;
    std::lock_guard lock(m_mutex);
    loadIfNeeded();
    auto found = m_entries.find(packagePath);
    if (found != m_entries.end()) {
        if (found->stamps == stamps && found->facts == facts)
            return;
        *found = {stamps, facts};
    } else if (m_entries.size() < kMaxEntries) {
        m_entries.insert(packagePath, {stamps, facts});
    } else {
        return;
    }
    m_changed = true;
}

void XRCapturedMovieSummaries::keepOnly(const QSet<QString>& packagePaths)
{
    std::lock_guard lock(m_mutex);
    loadIfNeeded();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (packagePaths.contains(it.key())) {
            ++it;
        } else {
            it = m_entries.erase(it);
            m_changed = true;
        }
    }
}

QByteArray XRCapturedMovieSummaries::takeChangedContents()
{
    std::lock_guard lock(m_mutex);
    if (!m_changed)
        return {};
    m_changed = false;
    return encode(m_entries);
}

QByteArray XRCapturedMovieSummaries::encode(const Entries& entries)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << quint32(entries.size());
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
            const XRCapturedMovieInfo::VideoFacts& facts = it->facts;
            out << it.key();
            write(out, it->stamps.video);
            write(out, it->stamps.videoIndex);
            write(out, it->stamps.cursor);
            out << qint32(facts.version) << facts.duration << quint64(facts.numberOfFrames) << qint32(facts.size.width)
                << qint32(facts.size.height) << quint32(facts.videoCodec);
        }
    }
    QByteArray contents(kHeaderBytes, '\0');
    std::copy(std::begin(kMagic), std::end(kMagic), contents.begin());
    putUInt32(contents, 4, kFormatVersion);
    putUInt32(contents, 8, std::uint32_t(payload.size()));
    putUInt32(contents, 12, crcOf(payload.constData(), payload.size()));
    return contents + payload;
}

std::optional<XRCapturedMovieSummaries::Entries> XRCapturedMovieSummaries::decode(const QByteArray& contents)
{
    if (contents.size() < kHeaderBytes || contents.size() > kMaxFileBytes ||
        !std::equal(std::begin(kMagic), std::end(kMagic), contents.constBegin()) ||
        getUInt32(contents, 4) != kFormatVersion || qint64(getUInt32(contents, 8)) != contents.size() - kHeaderBytes ||
        getUInt32(contents, 12) != crcOf(contents.constData() + kHeaderBytes, contents.size() - kHeaderBytes))
        return std::nullopt;
    const QByteArray payload = contents.mid(kHeaderBytes);
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 count = 0;
    in >> count;
    if (count > quint32(kMaxEntries))
        return std::nullopt;
    Entries entries;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString path;
        Entry entry;
        qint32 version = 0, width = 0, height = 0;
        quint64 frames = 0;
        quint32 codec = 0;
        in >> path;
        read(in, entry.stamps.video);
        read(in, entry.stamps.videoIndex);
        read(in, entry.stamps.cursor);
        in >> version >> entry.facts.duration >> frames >> width >> height >> codec;
        if (path.isEmpty() || path.size() > kMaxPathChars)
            return std::nullopt;
        entry.facts.version = version;
        entry.facts.numberOfFrames = frames;
        entry.facts.size = {width, height};
        entry.facts.videoCodec = codec;
        entries.insert(path, entry);
    }
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return entries;
}

bool XRCapturedMovieSummaries::writeFile(const QString& filePath, const QByteArray& contents, platform::Error* error)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder))
            return platform::fail(error, platform::Error::posix(errno ? errno : EACCES));
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QSaveFile file(filePath);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit()) {
        platform::Error cause = platform::Error::posix(errno ? errno : EIO);
        cause.setUserInfoValue(platform::NSFilePathErrorKey, filePath);
        return platform::fail(error, cause);
    }
    return true;
}
