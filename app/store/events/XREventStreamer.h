#pragma once

#include "app/store/model/XREvent.h"
#include "foundation/MVBinaryStream.h"
#include "platform/Error.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class XRPeriodicFlusher;

// The two event files of a recording package: `Events` (a 32-byte header, then one record per event) and
// `Events.index` (a 32-byte header, then one 20-byte entry per record: time, byte offset of the record, type).
// Both little-endian; the headers start with the bytes "XRIS" then "data" or "indx", version 2.
//
// A streamer either writes (the event recorder, on the main thread) or reads (the event provider's caller); one
// thread at a time either way. A writer also hands what it wrote to the kernel twice a second from a thread of
// its own, so that a killed recording keeps its events but the last moments.
class XREventStreamer
{
public:
    static constexpr qint64 kErrorCannotOpenFile = -1201;
    static constexpr std::uint32_t kVersion = 2;
    static constexpr qint64 kHeaderSize = 32;
    static constexpr qint64 kIndexEntrySize = 20;
    // The most index entries loaded: a larger file is damage, not that many events.
    static constexpr std::uint64_t kMaxIndexEntries = 32u << 20;
    // Bits of eventAvailability().
    static constexpr std::uint32_t kMouseEventsAvailable = 1u << 0;
    static constexpr std::uint32_t kKeyboardEventsAvailable = 1u << 1;

    struct IndexEntry {
        double time = 0.0;
        std::uint64_t offset = 0;
        std::uint32_t type = 0;
    };

    // Creates both files anew (truncating what is there) and writes their headers. Null with error -1201 when a
    // file cannot be opened; the index file is not touched when the data file fails.
    static std::unique_ptr<XREventStreamer> createForWriting(const QString& dataPath, const QString& indexPath,
                                                             bool includesKeyboardEvents, bool includesMouseEvents,
                                                             platform::Error* error);
    // Opens both files read-only, checks the headers and loads the index. Null with error -1201 when a file cannot
    // be opened, or with error 0 "Could not read header for data at path …" when a header is bad or cut.
    static std::unique_ptr<XREventStreamer> createForReading(const QString& dataPath, const QString& indexPath,
                                                             platform::Error* error);

    // Closes both files; a writer should call finish() first to learn about write errors.
    ~XREventStreamer();
    XREventStreamer(const XREventStreamer&) = delete;
    XREventStreamer& operator=(const XREventStreamer&) = delete;

    // Appends the index entry, then the record.
    void writeEvent(const XREvent& event);
    // Hands the records and index entries written so far to the kernel, records first (no sync); the writer's
    // own thread calls it. A failure shows at finish(), and at once to the write-failure handler.
    void flushWrittenData();
    // Called once, on the flushing thread, with the errno and the path of the first write or flush that failed
    // (a full disk): the recording then stops instead of going on without its events.
    void setWriteFailureHandler(std::function<void(int errnoValue, const QString& path)> handler);
    // The next record, or nothing at the end of the data. A record cut short (a recording that ended abnormally)
    // or damaged also ends reading with nothing.
    std::optional<XREvent> readEvent();

    // The in-memory index, loaded on first use. Entries naming a record past the end of `Events` (a recording
    // killed after an entry reached the disk and before its record did) are left out.
    const std::vector<IndexEntry>& index();
    // Moves to the record of that number; a number not below numberOfRecords() changes nothing.
    void goToRecordNumber(std::uint64_t recordNumber);
    // Moves to the first record whose time is not earlier than `time`, or to the end of the data.
    void goToEventsStartingAt(double time);

    std::uint64_t currentRecordNumber() const { return m_currentRecordNumber; }
    std::uint64_t numberOfRecords() const { return m_numberOfRecords; }
    std::uint32_t eventAvailability() const { return m_eventAvailability; }
    std::uint32_t version() const { return m_version; }

    // Flushes, syncs and closes both files; false with the first write error. The streamer is closed either way.
    bool finish(platform::Error* error);

private:
    XREventStreamer() = default;
    bool readHeaders(const QString& dataPath);
    void loadIndex();

    // While writing, m_writeLock guards both streams against the flusher's thread.
    std::mutex m_writeLock;
    std::shared_ptr<MVBinaryStream> m_data;
    std::shared_ptr<MVBinaryStream> m_index;
    QString m_dataPath;
    QString m_indexPath;
    std::function<void(int, const QString&)> m_writeFailureHandler;
    bool m_writeFailureReported = false;
    std::unique_ptr<XRPeriodicFlusher> m_flusher;
    std::uint32_t m_version = kVersion;
    std::uint64_t m_numberOfRecords = 0;
    std::uint64_t m_currentRecordNumber = 0;
    std::vector<IndexEntry> m_indexEntries;
    bool m_indexLoaded = false;
    bool m_writing = false;
    std::uint32_t m_eventAvailability = 0;
};
