#include "app/store/events/XREventStreamer.h"

#include "app/store/support/XRPeriodicFlusher.h"
#include "foundation/MVErrorAdditions.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Bundle.h"
#include "platform/Exception.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kMagic[4] = {'X', 'R', 'I', 'S'};
constexpr char kDataKind[4] = {'d', 'a', 't', 'a'};
constexpr char kIndexKind[4] = {'i', 'n', 'd', 'x'};

platform::Error openError(const QString& description, const platform::Error& cause)
{
    return MVMakeError([&](MVNSErrorBuilder& builder) {
        builder.setDomain(platform::kApplicationErrorDomain);
        builder.setCode(XREventStreamer::kErrorCannotOpenFile);
        builder.setLocalizedDescription(description);
        builder.setLocalizedFailureReason(QStringLiteral("An error occurred when opening the file. %1")
                                              .arg(foundation::localizedDescriptionFailureReasonAndSuggestion(cause)));
        builder.setUnderlyingError(cause);
    });
}

bool openStream(const QString& path, qint64 options, const QString& failureDescription,
                std::shared_ptr<MVBinaryStream>* stream, platform::Error* error)
{
    *stream = MVBinaryStream::createWithFilePath(path);
    platform::Error cause;
    if ((*stream)->open(options | MVBinaryStreamOpenLittleEndian, &cause))
        return true;
    return platform::fail(error, openError(failureDescription, cause));
}

// The four bytes, in this order, whatever the stream's byte order.
bool readTag(MVBinaryStream& stream, const char (&expected)[4])
{
    char tag[4];
    stream.readData(tag, 4);
    return std::memcmp(tag, expected, 4) == 0;
}

void writeHeader(MVBinaryStream& stream, const char (&kind)[4], std::uint32_t availability, bool withAvailability)
{
    stream.writeData(kMagic, 4);
    stream.writeData(kind, 4);
    stream.writeUInt32(XREventStreamer::kVersion);
    stream.writeUInt32(0);  // record count: never kept up to date, readers count the index entries
    if (withAvailability)
        stream.writeUInt32(availability);
    else
        stream.writeUInt32(0);
    for (int i = 0; i < 3; ++i)
        stream.writeUInt32(0);
}

}  // namespace

XREventStreamer::~XREventStreamer()
{
    m_flusher.reset();
    if (m_data)
        m_data->close();
    if (m_index)
        m_index->close();
}

std::unique_ptr<XREventStreamer> XREventStreamer::createForWriting(const QString& dataPath, const QString& indexPath,
                                                                   bool includesKeyboardEvents,
                                                                   bool includesMouseEvents, platform::Error* error)
{
    std::unique_ptr<XREventStreamer> streamer(new XREventStreamer);
    const qint64 options = MVBinaryStreamOpenRead | MVBinaryStreamOpenWrite;
    if (!openStream(dataPath, options, QStringLiteral("The indexed streamer data file could not be opened."),
                    &streamer->m_data, error))
        return nullptr;
    if (!openStream(indexPath, options, QStringLiteral("The indexed streamer index file could not be opened."),
                    &streamer->m_index, error))
        return nullptr;
    streamer->m_writing = true;
    streamer->m_indexLoaded = true;
    streamer->m_dataPath = dataPath;
    streamer->m_indexPath = indexPath;
    streamer->m_eventAvailability =
        (includesMouseEvents ? kMouseEventsAvailable : 0) | (includesKeyboardEvents ? kKeyboardEventsAvailable : 0);
    writeHeader(*streamer->m_data, kDataKind, streamer->m_eventAvailability, true);
    writeHeader(*streamer->m_index, kIndexKind, 0, false);
    // The headers at once: files cut before them would not open at all.
    streamer->flushWrittenData();
    XREventStreamer* writer = streamer.get();
    streamer->m_flusher = std::make_unique<XRPeriodicFlusher>("XREventsFlush", [writer] { writer->flushWrittenData(); });
    return streamer;
}

std::unique_ptr<XREventStreamer> XREventStreamer::createForReading(const QString& dataPath, const QString& indexPath,
                                                                   platform::Error* error)
{
    std::unique_ptr<XREventStreamer> streamer(new XREventStreamer);
    if (!openStream(dataPath, MVBinaryStreamOpenRead, QStringLiteral("The indexed streamer data file could not be opened."),
                    &streamer->m_data, error))
        return nullptr;
    if (!openStream(indexPath, MVBinaryStreamOpenRead,
                    QStringLiteral("The indexed streamer index file could not be opened."), &streamer->m_index,
                    error))
        return nullptr;
    if (!streamer->readHeaders(dataPath)) {
        platform::fail(error, MVMakeError([&](MVNSErrorBuilder& builder) {
                           builder.setDomain(platform::kApplicationErrorDomain);
                           builder.setCode(0);
                           builder.setLocalizedDescription(
                               QStringLiteral("Could not read header for data at path %1").arg(dataPath));
                           builder.setLocalizedFailureReason(QStringLiteral("Must have hit early end of file."));
                       }));
        return nullptr;
    }
    return streamer;
}

bool XREventStreamer::readHeaders(const QString&)
{
    try {
        m_data->setPosition(0);
        if (!readTag(*m_data, kMagic) || !readTag(*m_data, kDataKind))
            return false;
        const std::uint32_t dataVersion = m_data->readUInt32();
        m_data->readUInt32();  // record count, never kept up to date
        m_eventAvailability = m_data->readUInt32();
        m_data->setPosition(kHeaderSize);

        m_index->setPosition(0);
        if (!readTag(*m_index, kMagic) || !readTag(*m_index, kIndexKind))
            return false;
        const std::uint32_t indexVersion = m_index->readUInt32();
        m_index->readUInt32();
        m_index->setPosition(kHeaderSize);

        if (dataVersion != indexVersion)
            return false;
        m_version = dataVersion;
        // A header that ends early (the setPosition past a cut header does not read) shows when the data file
        // is shorter than its header.
        if (m_data->length() < std::uint64_t(kHeaderSize) || m_index->length() < std::uint64_t(kHeaderSize))
            return false;
        loadIndex();
    } catch (const platform::Exception&) {
        return false;
    }
    return true;
}

void XREventStreamer::loadIndex()
{
    if (m_indexLoaded)
        return;
    m_indexLoaded = true;
    const std::uint64_t length = m_index->length();
    const std::uint64_t wholeEntries = std::min<std::uint64_t>(
        length > std::uint64_t(kHeaderSize) ? (length - kHeaderSize) / kIndexEntrySize : 0, kMaxIndexEntries);
    m_indexEntries.clear();
    m_indexEntries.reserve(wholeEntries);
    const qint64 position = m_index->position();
    m_index->setPosition(kHeaderSize);
    try {
        for (std::uint64_t i = 0; i < wholeEntries; ++i) {
            IndexEntry entry;
            entry.time = m_index->readDouble();
            entry.offset = m_index->readUInt64();
            entry.type = m_index->readUInt32();
            m_indexEntries.push_back(entry);
        }
    } catch (const platform::Exception&) {
        // The index ended early: what was read stands.
    }
    m_index->setPosition(position);
    const std::uint64_t dataLength = m_data->length();
    while (!m_indexEntries.empty() && m_indexEntries.back().offset >= dataLength)
        m_indexEntries.pop_back();
    m_numberOfRecords = m_indexEntries.size();
}

const std::vector<XREventStreamer::IndexEntry>& XREventStreamer::index()
{
    loadIndex();
    return m_indexEntries;
}

void XREventStreamer::flushWrittenData()
{
    std::function<void(int, const QString&)> report;
    int failure = 0;
    QString failedPath;
    {
        std::lock_guard lock(m_writeLock);
        if (m_data) {
            m_data->flush();
            if ((failure = m_data->firstWriteError()) != 0)
                failedPath = m_dataPath;
        }
        if (m_index) {
            m_index->flush();
            if (failure == 0 && (failure = m_index->firstWriteError()) != 0)
                failedPath = m_indexPath;
        }
        if (failure == 0 || m_writeFailureReported || !m_writeFailureHandler)
            return;
        m_writeFailureReported = true;
        report = m_writeFailureHandler;
    }
    report(failure, failedPath);
}

void XREventStreamer::setWriteFailureHandler(std::function<void(int errnoValue, const QString& path)> handler)
{
    std::lock_guard lock(m_writeLock);
    m_writeFailureHandler = std::move(handler);
}

void XREventStreamer::writeEvent(const XREvent& event)
{
    std::lock_guard lock(m_writeLock);
    const qint64 offset = m_data->position();
    m_index->writeDouble(event.timestamp);
    m_index->writeUInt64(std::uint64_t(offset));
    m_index->writeUInt32(std::uint32_t(event.type));
    if (m_writing)
        m_indexEntries.push_back({event.timestamp, std::uint64_t(offset), std::uint32_t(event.type)});

    MVBinaryStream& data = *m_data;
    data.writeDouble(event.timestamp);
    data.writeUInt32(std::uint32_t(event.type));
    data.writeUInt32(event.modifierFlags);
    if (XREvent::isMouseEventType(event.type)) {
        data.writeFloat(static_cast<float>(event.absoluteLocation.x()));
        data.writeFloat(static_cast<float>(event.absoluteLocation.y()));
        data.writeUInt8(event.buttonNumber);
        data.writeUInt8(event.clickCount);
    } else if (XREvent::isKeyEventType(event.type)) {
        data.writeUInt16(event.keyCode);
        data.writeBool(event.isARepeat);
        data.writeString(event.characters);
        data.writeString(event.charactersIgnoringModifiers);
    }
    ++m_currentRecordNumber;
    if (m_writing)
        m_numberOfRecords = m_currentRecordNumber;
}

std::optional<XREvent> XREventStreamer::readEvent()
{
    if (m_data->isEndOfFile())
        return std::nullopt;
    const qint64 start = m_data->position();
    XREvent event;
    try {
        MVBinaryStream& data = *m_data;
        event.timestamp = data.readDouble();
        event.type = data.readUInt32();
        event.modifierFlags = data.readUInt32();
        if (XREvent::isMouseEventType(event.type)) {
            const double x = data.readFloat();
            const double y = data.readFloat();
            event.absoluteLocation = QPointF(x, y);
            event.buttonNumber = data.readUInt8();
            event.clickCount = data.readUInt8();
        } else if (XREvent::isKeyEventType(event.type)) {
            event.keyCode = data.readUInt16();
            event.isARepeat = data.readBool();
            event.characters = data.readString();
            event.charactersIgnoringModifiers = data.readString();
        }
    } catch (const platform::Exception&) {
        // A cut record: no more events. Stay before it so that every later read answers the same.
        m_data->setPosition(start);
        return std::nullopt;
    }
    ++m_currentRecordNumber;
    return event;
}

void XREventStreamer::goToRecordNumber(std::uint64_t recordNumber)
{
    const std::vector<IndexEntry>& entries = index();
    if (recordNumber >= m_numberOfRecords || recordNumber >= entries.size())
        return;
    m_data->setPosition(qint64(entries[recordNumber].offset));
    m_currentRecordNumber = recordNumber;
}

void XREventStreamer::goToEventsStartingAt(double time)
{
    m_data->setPosition(kHeaderSize);
    m_currentRecordNumber = 0;
    qint64 position = kHeaderSize;
    std::uint64_t recordsRead = 0;
    for (;;) {
        position = m_data->position();
        const std::optional<XREvent> event = readEvent();
        if (!event)
            break;
        ++recordsRead;
        if (event->timestamp >= time)
            break;
    }
    // One less than the records read, also when the end was reached: then it names the last record while the
    // stream stands at the end.
    m_currentRecordNumber = recordsRead > 0 ? recordsRead - 1 : 0;
    m_data->setPosition(position);
}

bool XREventStreamer::finish(platform::Error* error)
{
    m_flusher.reset();
    platform::Error dataError;
    platform::Error indexError;
    const bool dataOk = m_data ? m_data->finish(&dataError) : true;
    const bool indexOk = m_index ? m_index->finish(&indexError) : true;
    if (!dataOk)
        return platform::fail(error, dataError);
    if (!indexOk)
        return platform::fail(error, indexError);
    return true;
}
