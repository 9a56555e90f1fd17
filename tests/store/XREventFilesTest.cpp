#include "app/store/events/XREventRecorder.h"
#include "app/store/events/XREventStreamer.h"
#include "app/store/support/XRHostTime.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Little-endian bytes written out by hand, so the expected files do not come from the code under test.
class Bytes
{
public:
    Bytes& tag(const char* four) { m_bytes.append(four, 4); return *this; }
    Bytes& u8(std::uint8_t v) { m_bytes.append(char(v)); return *this; }
    Bytes& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& u64(std::uint64_t v) { return u32(std::uint32_t(v)).u32(std::uint32_t(v >> 32)); }
    Bytes& f32(float v) { std::uint32_t b; std::memcpy(&b, &v, 4); return u32(b); }
    Bytes& f64(double v) { std::uint64_t b; std::memcpy(&b, &v, 8); return u64(b); }
    Bytes& str(const char* utf8) { const auto n = std::uint32_t(std::strlen(utf8)); u8(1).u32(n); m_bytes.append(utf8, n); return *this; }
    Bytes& nil() { return u8(0).u32(0); }
    Bytes& zeros(int n) { m_bytes.append(QByteArray(n, '\0')); return *this; }
    int size() const { return int(m_bytes.size()); }
    const QByteArray& data() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

Bytes dataHeader(std::uint32_t availability, std::uint32_t version = 2)
{
    Bytes b;
    b.tag("XRIS").tag("data").u32(version).u32(0).u32(availability).zeros(12);
    return b;
}

Bytes indexHeader(std::uint32_t version = 2)
{
    Bytes b;
    b.tag("XRIS").tag("indx").u32(version).u32(0).zeros(16);
    return b;
}

XREvent mouseDown()
{
    XREvent e;
    e.timestamp = 1.5;
    e.type = XREventTypeLeftMouseDown;
    e.modifierFlags = XREventModifierShift;
    e.absoluteLocation = QPointF(100.25, 200.5);
    e.buttonNumber = 1;
    return e;
}

XREvent keyDown()
{
    XREvent e;
    e.timestamp = 2.0;
    e.type = XREventTypeKeyDown;
    e.modifierFlags = XREventModifierCommand;
    e.keyCode = 0x00;  // the platform's "a"
    e.characters = QStringLiteral("å");
    e.charactersIgnoringModifiers = QStringLiteral("a");
    return e;
}

XREvent flagsChanged()
{
    XREvent e;
    e.timestamp = 2.25;
    e.type = XREventTypeFlagsChanged;
    e.modifierFlags = XREventModifierOption;
    return e;
}

class XREventFiles : public testing::Test
{
protected:
    QString dataPath() const { return m_dir.filePath(QStringLiteral("Events")); }
    QString indexPath() const { return m_dir.filePath(QStringLiteral("Events.index")); }

    void writeEvents(const std::vector<XREvent>& events, bool keys = true)
    {
        platform::Error error;
        auto writer = XREventStreamer::createForWriting(dataPath(), indexPath(), keys, true, &error);
        ASSERT_TRUE(writer) << error.description().toStdString();
        for (const XREvent& e : events)
            writer->writeEvent(e);
        ASSERT_TRUE(writer->finish(&error)) << error.description().toStdString();
    }

    std::unique_ptr<XREventStreamer> openForReading(platform::Error* error = nullptr)
    {
        return XREventStreamer::createForReading(dataPath(), indexPath(), error);
    }

    QTemporaryDir m_dir;
};

TEST_F(XREventFiles, WritesTheRecordsAndIndexByteForByte)
{
    writeEvents({mouseDown(), keyDown(), flagsChanged()});

    Bytes data = dataHeader(3);
    const int mouseOffset = data.size();
    data.f64(1.5).u32(1).u32(0x20000).f32(100.25f).f32(200.5f).u8(1).u8(0);
    const int keyOffset = data.size();
    data.f64(2.0).u32(10).u32(0x100000).u16(0).u8(0).str("å").str("a");
    const int flagsOffset = data.size();
    data.f64(2.25).u32(12).u32(0x80000);
    EXPECT_EQ(readAll(dataPath()).toHex(), data.data().toHex());
    EXPECT_EQ(keyOffset - mouseOffset, 26);
    EXPECT_EQ(data.size() - flagsOffset, 16);

    Bytes index = indexHeader();
    index.f64(1.5).u64(mouseOffset).u32(1);
    index.f64(2.0).u64(keyOffset).u32(10);
    index.f64(2.25).u64(flagsOffset).u32(12);
    EXPECT_EQ(readAll(indexPath()).toHex(), index.data().toHex());
}

TEST_F(XREventFiles, ReadsBackWhatWasWritten)
{
    writeEvents({mouseDown(), keyDown(), flagsChanged()});
    platform::Error error;
    auto reader = openForReading(&error);
    ASSERT_TRUE(reader) << error.description().toStdString();
    EXPECT_EQ(reader->numberOfRecords(), 3u);
    EXPECT_EQ(reader->eventAvailability(), 3u);
    EXPECT_EQ(reader->version(), 2u);

    const auto mouse = reader->readEvent();
    ASSERT_TRUE(mouse);
    EXPECT_EQ(mouse->type, XREventTypeLeftMouseDown);
    EXPECT_EQ(mouse->absoluteLocation, QPointF(100.25, 200.5));
    EXPECT_EQ(mouse->buttonNumber, 1);
    EXPECT_EQ(mouse->hostTimestamp, 0u);
    const auto key = reader->readEvent();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->characters, QStringLiteral("å"));
    EXPECT_EQ(key->charactersIgnoringModifiers, QStringLiteral("a"));
    EXPECT_EQ(key->modifierFlags, XREventModifierCommand);
    const auto flags = reader->readEvent();
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->type, XREventTypeFlagsChanged);
    EXPECT_TRUE(flags->characters.isNull());
    EXPECT_FALSE(reader->readEvent());
    EXPECT_EQ(reader->currentRecordNumber(), 3u);

    reader->goToRecordNumber(1);
    EXPECT_EQ(reader->currentRecordNumber(), 1u);
    EXPECT_EQ(reader->readEvent()->type, XREventTypeKeyDown);
    reader->goToRecordNumber(3);  // not below the count: nothing changes
    EXPECT_EQ(reader->currentRecordNumber(), 2u);

    reader->goToEventsStartingAt(1.9);
    EXPECT_EQ(reader->currentRecordNumber(), 1u);
    EXPECT_EQ(reader->readEvent()->timestamp, 2.0);
    reader->goToEventsStartingAt(99.0);
    EXPECT_FALSE(reader->readEvent());
}

// One event of every kind the files know, with the record written out by hand: mouse records for types 1 to 7,
// 22 and 25 to 27, key records for 10 and 11, the common fields only for 12 and for a type the files do not know.
struct RecordKind {
    std::uint64_t type;
    std::uint32_t modifiers;
    QPointF location;
    std::uint8_t button;
    std::uint8_t clicks;
    std::uint16_t keyCode;
    bool repeat;
    const char* characters;            // nullptr: none
    const char* charactersIgnoring;    // nullptr: none
};

const std::vector<RecordKind>& everyRecordKind()
{
    static const std::vector<RecordKind> kinds = {
        {XREventTypeLeftMouseDown, XREventModifierShift, {10.5, 20.25}, 1, 1, 0, false, nullptr, nullptr},
        {XREventTypeLeftMouseUp, 0, {10.5, 20.25}, 1, 1, 0, false, nullptr, nullptr},
        {XREventTypeRightMouseDown, XREventModifierControl, {-30, 40}, 2, 1, 0, false, nullptr, nullptr},
        {XREventTypeRightMouseUp, 0, {-30, 40}, 2, 1, 0, false, nullptr, nullptr},
        {XREventTypeMouseMoved, 0, {1e6, -0.125}, 0, 0, 0, false, nullptr, nullptr},
        {XREventTypeLeftMouseDragged, 0, {11, 21}, 1, 0, 0, false, nullptr, nullptr},
        {XREventTypeRightMouseDragged, 0, {-29, 41}, 2, 0, 0, false, nullptr, nullptr},
        {XREventTypeKeyDown, XREventModifierOption | XREventModifierShift, {}, 0, 0, 0x0E, true, "\u00C9", "e"},
        {XREventTypeKeyUp, 0, {}, 0, 0, 0x7A, false, "", nullptr},
        {XREventTypeFlagsChanged, XREventModifierCommand | XREventModifierCapsLock, {}, 0, 0, 0, false, nullptr, nullptr},
        {XREventTypeScrollWheel, 0, {5, 6}, 0, 0, 0, false, nullptr, nullptr},
        {XREventTypeOtherMouseDown, XREventModifierFunction, {7.75, 8}, 3, 2, 0, false, nullptr, nullptr},
        {XREventTypeOtherMouseUp, 0, {7.75, 8}, 5, 2, 0, false, nullptr, nullptr},
        {XREventTypeOtherMouseDragged, 0, {9, 10}, 3, 0, 0, false, nullptr, nullptr},
        {30, XREventModifierShift, {}, 0, 0, 0, false, nullptr, nullptr},
    };
    return kinds;
}

XREvent eventOfKind(const RecordKind& kind, std::size_t n)
{
    XREvent e;
    e.timestamp = 0.5 * double(n);
    e.type = kind.type;
    e.modifierFlags = kind.modifiers;
    e.absoluteLocation = kind.location;
    e.buttonNumber = kind.button;
    e.clickCount = kind.clicks;
    e.keyCode = kind.keyCode;
    e.isARepeat = kind.repeat;
    if (kind.characters)
        e.characters = QString::fromUtf8(kind.characters);
    if (kind.charactersIgnoring)
        e.charactersIgnoringModifiers = QString::fromUtf8(kind.charactersIgnoring);
    return e;
}

// The two files of every kind, and each record's offset.
std::pair<QByteArray, QByteArray> everyRecordKindFiles()
{
    Bytes data = dataHeader(3);
    Bytes index = indexHeader();
    const auto& kinds = everyRecordKind();
    for (std::size_t n = 0; n < kinds.size(); ++n) {
        const RecordKind& k = kinds[n];
        index.f64(0.5 * double(n)).u64(std::uint64_t(data.size())).u32(std::uint32_t(k.type));
        data.f64(0.5 * double(n)).u32(std::uint32_t(k.type)).u32(k.modifiers);
        if (XREvent::isMouseEventType(k.type)) {
            data.f32(float(k.location.x())).f32(float(k.location.y())).u8(k.button).u8(k.clicks);
        } else if (XREvent::isKeyEventType(k.type)) {
            data.u16(k.keyCode).u8(k.repeat ? 1 : 0);
            k.characters ? data.str(k.characters) : data.nil();
            k.charactersIgnoring ? data.str(k.charactersIgnoring) : data.nil();
        }
    }
    return {data.data(), index.data()};
}

TEST_F(XREventFiles, EveryRecordKindIsWrittenByteForByte)
{
    std::vector<XREvent> events;
    for (std::size_t n = 0; n < everyRecordKind().size(); ++n)
        events.push_back(eventOfKind(everyRecordKind()[n], n));
    writeEvents(events);
    const auto [data, index] = everyRecordKindFiles();
    EXPECT_EQ(readAll(dataPath()).toHex(), data.toHex());
    EXPECT_EQ(readAll(indexPath()).toHex(), index.toHex());
}

TEST_F(XREventFiles, HandMadeFileWithEveryRecordKindReadsBack)
{
    const auto [data, index] = everyRecordKindFiles();
    writeAll(dataPath(), data);
    writeAll(indexPath(), index);
    platform::Error error;
    auto reader = openForReading(&error);
    ASSERT_TRUE(reader) << error.description().toStdString();
    const auto& kinds = everyRecordKind();
    ASSERT_EQ(reader->numberOfRecords(), kinds.size());
    for (std::size_t n = 0; n < kinds.size(); ++n) {
        SCOPED_TRACE(kinds[n].type);
        const XREvent expected = eventOfKind(kinds[n], n);
        const bool mouse = XREvent::isMouseEventType(expected.type);
        const bool key = XREvent::isKeyEventType(expected.type);
        EXPECT_EQ(reader->index().at(n).type, expected.type);
        const auto e = reader->readEvent();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->timestamp, expected.timestamp);
        EXPECT_EQ(e->type, expected.type);
        EXPECT_EQ(e->modifierFlags, expected.modifierFlags);
        EXPECT_EQ(e->absoluteLocation, mouse ? expected.absoluteLocation : QPointF());
        EXPECT_EQ(e->buttonNumber, mouse ? expected.buttonNumber : 0);
        EXPECT_EQ(e->clickCount, mouse ? expected.clickCount : 0);
        EXPECT_EQ(e->keyCode, key ? expected.keyCode : 0);
        EXPECT_EQ(e->isARepeat, key && expected.isARepeat);
        EXPECT_EQ(e->characters, expected.characters);
        EXPECT_EQ(e->characters.isNull(), expected.characters.isNull());
        EXPECT_EQ(e->charactersIgnoringModifiers.isNull(), expected.charactersIgnoringModifiers.isNull());
        EXPECT_EQ(e->charactersIgnoringModifiers, expected.charactersIgnoringModifiers);
    }
    EXPECT_FALSE(reader->readEvent());
}

TEST_F(XREventFiles, EmptyRecordingHasOnlyHeaders)
{
    writeEvents({});
    EXPECT_EQ(QFileInfo(dataPath()).size(), 32);
    EXPECT_EQ(QFileInfo(indexPath()).size(), 32);
    auto reader = openForReading();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->numberOfRecords(), 0u);
    EXPECT_FALSE(reader->readEvent());
}

TEST_F(XREventFiles, IndexCountsOnlyWholeEntries)
{
    writeEvents({mouseDown()});
    EXPECT_EQ(QFileInfo(indexPath()).size(), 52);
    QByteArray index = readAll(indexPath());
    writeAll(indexPath(), index + QByteArray(7, '\x01'));
    auto reader = openForReading();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->numberOfRecords(), 1u);
    EXPECT_EQ(reader->index().at(0).offset, 32u);
    reader->goToRecordNumber(0);
    EXPECT_EQ(reader->readEvent()->type, XREventTypeLeftMouseDown);
}

TEST_F(XREventFiles, CutRecordEndsReadingWithoutRaising)
{
    writeEvents({mouseDown(), keyDown()});
    const QByteArray data = readAll(dataPath());
    for (int cut : {1, 5, 20}) {
        writeAll(dataPath(), data.left(data.size() - cut));
        auto reader = openForReading();
        ASSERT_TRUE(reader);
        ASSERT_TRUE(reader->readEvent());
        EXPECT_FALSE(reader->readEvent()) << "cut " << cut;
        EXPECT_FALSE(reader->readEvent()) << "cut " << cut;
        EXPECT_EQ(reader->currentRecordNumber(), 1u);
    }
}

struct BadHeaderCase {
    const char* name;
    QByteArray data;
    QByteArray index;
};

class XREventFilesBadHeader : public XREventFiles, public testing::WithParamInterface<BadHeaderCase> {};

TEST_P(XREventFilesBadHeader, FailsWithTheHeaderError)
{
    writeAll(dataPath(), GetParam().data);
    writeAll(indexPath(), GetParam().index);
    platform::Error error;
    EXPECT_FALSE(openForReading(&error));
    EXPECT_EQ(error.code(), 0);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Could not read header for data at path %1").arg(dataPath()));
    EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("Must have hit early end of file."));
}

INSTANTIATE_TEST_SUITE_P(
    Headers, XREventFilesBadHeader,
    testing::Values(
        BadHeaderCase{"WrongMagic", Bytes().tag("SIRX").tag("data").u32(2).zeros(20).data(), indexHeader().data()},
        // The tags are bytes in reading order, not a little-endian number.
        BadHeaderCase{"ReversedKind", Bytes().tag("XRIS").tag("atad").u32(2).zeros(20).data(), indexHeader().data()},
        BadHeaderCase{"IndexKindInDataFile", indexHeader().data(), indexHeader().data()},
        BadHeaderCase{"VersionsDiffer", dataHeader(1, 3).data(), indexHeader(2).data()},
        BadHeaderCase{"CutDataHeader", dataHeader(1).data().left(10), indexHeader().data()},
        BadHeaderCase{"CutIndexHeader", dataHeader(1).data(), indexHeader().data().left(20)},
        BadHeaderCase{"EmptyFiles", QByteArray(), QByteArray()}),
    [](const testing::TestParamInfo<BadHeaderCase>& info) { return std::string(info.param.name); });

TEST_F(XREventFiles, OpenFailuresNameTheFile)
{
    const QString missing = m_dir.filePath(QStringLiteral("no/such/folder/Events"));
    platform::Error error;
    EXPECT_FALSE(XREventStreamer::createForWriting(missing, indexPath(), true, true, &error));
    EXPECT_EQ(error.code(), XREventStreamer::kErrorCannotOpenFile);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("The indexed streamer data file could not be opened."));
    EXPECT_TRUE(error.localizedFailureReason().startsWith(QStringLiteral("An error occurred when opening the file. ")));
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->code(), ENOENT);
    EXPECT_FALSE(QFile::exists(indexPath()));

    EXPECT_FALSE(XREventStreamer::createForReading(dataPath(), missing, &error));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("The indexed streamer data file could not be opened."));
    writeEvents({});
    EXPECT_FALSE(XREventStreamer::createForReading(dataPath(), missing, &error));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("The indexed streamer index file could not be opened."));
}

TEST_F(XREventFiles, FullDiskShowsAtFinish)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    platform::Error error;
    auto writer = XREventStreamer::createForWriting(QStringLiteral("/dev/full"), indexPath(), true, true, &error);
    ASSERT_TRUE(writer);
    for (int i = 0; i < 1000; ++i)
        writer->writeEvent(mouseDown());
    EXPECT_FALSE(writer->finish(&error));
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->code(), ENOSPC);
}

TEST_F(XREventFiles, TheFirstFailedFlushIsReportedOnceWithItsFile)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    platform::Error error;
    auto writer = XREventStreamer::createForWriting(dataPath(), QStringLiteral("/dev/full"), true, true, &error);
    ASSERT_TRUE(writer);
    std::vector<std::pair<int, QString>> reports;
    writer->setWriteFailureHandler([&](int errnoValue, const QString& path) { reports.emplace_back(errnoValue, path); });
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 1000; ++i)
            writer->writeEvent(mouseDown());
        writer->flushWrittenData();
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, ENOSPC);
    EXPECT_EQ(reports[0].second, QStringLiteral("/dev/full"));
    EXPECT_FALSE(writer->finish(&error));
}

// The recorder with a clock that records from host time 1 s to 10 s with a pause from 4 s to 6 s.
class XREventRecorderTest : public testing::Test
{
protected:
    static std::uint64_t at(double seconds) { return XRConvertSecondsToHostTime(seconds); }

    void SetUp() override
    {
        m_saved = XREventRecorder::services();
        XREventRecorder::Services services;
        services.hasPermissionToMonitorEvents = [this] { return m_permission; };
        services.installMonitorHandler = [this](platform::Error* error) {
            ++m_installs;
            if (m_installFails)
                return platform::fail(error, platform::Error(QStringLiteral("Monitor"), 7));
            return true;
        };
        services.uninstallMonitorHandler = [this] { ++m_uninstalls; };
        services.recordingTimeForHostTime = [](std::uint64_t host) {
            const double s = XRConvertHostTimeToSeconds(host);
            return s < 4.0 ? s - 1.0 : s - 3.0;
        };
        services.isRecordingAtHostTime = [](std::uint64_t host) {
            const double s = XRConvertHostTimeToSeconds(host);
            return s >= 1.0 && s < 10.0 && !(s >= 4.0 && s < 6.0);
        };
        XREventRecorder::setServices(services);
    }
    void TearDown() override { XREventRecorder::setServices(m_saved); }

    std::vector<XREvent> readBack()
    {
        auto reader = XREventStreamer::createForReading(m_dir.filePath(QStringLiteral("Events")),
                                                        m_dir.filePath(QStringLiteral("Events.index")), nullptr);
        std::vector<XREvent> events;
        while (reader) {
            auto e = reader->readEvent();
            if (!e)
                break;
            events.push_back(*e);
        }
        return events;
    }

    QTemporaryDir m_dir;
    XREventRecorder::Services m_saved;
    bool m_permission = true;
    bool m_installFails = false;
    int m_installs = 0;
    int m_uninstalls = 0;
};

TEST_F(XREventRecorderTest, KeepsOnlyEventsWhileRecording)
{
    XREventRecorder recorder(m_dir.path());
    EXPECT_EQ(XREventRecorder::activeRecorder(), nullptr);
    ASSERT_TRUE(recorder.startRecordingAtHostTime(0, nullptr));
    EXPECT_EQ(XREventRecorder::activeRecorder(), &recorder);
    EXPECT_TRUE(recorder.isRecordingKeyboardEvents());
    for (double s : {0.5, 2.0, 4.5, 7.0, 11.0})
        recorder.mouseEvent(XREventTypeLeftMouseDown, 1, QPointF(s, s), 0, at(s));
    XRPlatformKeyEvent key;
    key.timestamp = 8.0;
    key.type = XREventTypeKeyDown;
    key.modifierFlags = 0x1'0010'0000ull;  // bits above the low 32 are dropped
    key.characters = QStringLiteral("x");
    recorder.keyboardEvent(key);
    XRPlatformKeyEvent flags = key;
    flags.type = XREventTypeFlagsChanged;
    recorder.keyboardEvent(flags);
    ASSERT_TRUE(recorder.stopRecording());
    EXPECT_EQ(XREventRecorder::activeRecorder(), nullptr);
    EXPECT_EQ(m_installs, 1);
    EXPECT_EQ(m_uninstalls, 1);

    const std::vector<XREvent> events = readBack();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_NEAR(events[0].timestamp, 1.0, 1e-6);
    EXPECT_NEAR(events[1].timestamp, 4.0, 1e-6);  // the pause is left out
    EXPECT_EQ(events[2].type, XREventTypeKeyDown);
    EXPECT_EQ(events[2].modifierFlags, 0x100000u);
    EXPECT_EQ(events[2].characters, QStringLiteral("x"));
    EXPECT_TRUE(events[3].characters.isNull());
}

TEST_F(XREventRecorderTest, WithoutPermissionKeepsMouseEventsOnly)
{
    m_permission = false;
    XREventRecorder recorder(m_dir.path());
    ASSERT_TRUE(recorder.startRecordingAtHostTime(0, nullptr));
    EXPECT_FALSE(recorder.isRecordingKeyboardEvents());
    EXPECT_TRUE(recorder.isRecordingMouseEvents());
    recorder.mouseEvent(XREventTypeRightMouseDown, 2, QPointF(1, 2), 0, at(2.0));
    XRPlatformKeyEvent key;
    key.timestamp = 3.0;
    key.type = XREventTypeKeyDown;
    key.characters = QStringLiteral("secret");
    recorder.keyboardEvent(key);
    recorder.stopRecording();
    const std::vector<XREvent> events = readBack();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].buttonNumber, 2);
    EXPECT_EQ(XREventStreamer::createForReading(m_dir.filePath(QStringLiteral("Events")),
                                                m_dir.filePath(QStringLiteral("Events.index")), nullptr)
                  ->eventAvailability(),
              1u);
}

TEST_F(XREventRecorderTest, StartFailsWithTheMonitorOrOpenError)
{
    m_installFails = true;
    XREventRecorder recorder(m_dir.path());
    platform::Error error;
    EXPECT_FALSE(recorder.startRecordingAtHostTime(0, &error));
    EXPECT_EQ(error.domain(), QStringLiteral("Monitor"));
    EXPECT_EQ(XREventRecorder::activeRecorder(), nullptr);

    m_installFails = false;
    XREventRecorder orphan(m_dir.filePath(QStringLiteral("gone")));
    ASSERT_TRUE(orphan.openError());
    EXPECT_FALSE(orphan.startRecordingAtHostTime(0, &error));
    EXPECT_EQ(error.code(), XREventStreamer::kErrorCannotOpenFile);
    EXPECT_EQ(XREventRecorder::activeRecorder(), nullptr);
    EXPECT_FALSE(orphan.isRecordingKeyboardEvents());
}

TEST_F(XREventRecorderTest, EventsLostToAFullDiskFailTheStop)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    // The data file of this package lands on a device that is always full.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), m_dir.filePath(QStringLiteral("Events"))));
    XREventRecorder recorder(m_dir.path());
    ASSERT_FALSE(recorder.openError());
    ASSERT_TRUE(recorder.startRecordingAtHostTime(0, nullptr));
    for (int i = 0; i < 1000; ++i)
        recorder.mouseEvent(XREventTypeLeftMouseDragged, 1, QPointF(i, i), 0, at(2.0));
    platform::Error error;
    EXPECT_FALSE(recorder.stopRecording(&error));
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->code(), ENOSPC);
    EXPECT_EQ(XREventRecorder::activeRecorder(), nullptr);
    EXPECT_EQ(m_uninstalls, 1);
}

TEST_F(XREventRecorderTest, AFullDiskIsReportedWhileRecordingNotOnlyAtTheStop)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), m_dir.filePath(QStringLiteral("Events"))));
    XREventRecorder recorder(m_dir.path());
    std::atomic<int> reports{0};
    std::atomic<int> reportedErrno{0};
    recorder.setWriteFailureHandler([&](int errnoValue, const QString&) {
        reportedErrno = errnoValue;
        ++reports;
    });
    ASSERT_TRUE(recorder.startRecordingAtHostTime(0, nullptr));
    for (int i = 0; i < 1000; ++i)
        recorder.mouseEvent(XREventTypeLeftMouseDragged, 1, QPointF(i, i), 0, at(2.0));
    // The events are handed to the kernel twice a second by the recorder's own flushing thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (reports == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(reportedErrno, ENOSPC);
    EXPECT_FALSE(recorder.stopRecording(nullptr));
    EXPECT_EQ(reports, 1);
}

}  // namespace
