#include "foundation/MVBinaryStream.h"

#include "platform/Exception.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <variant>

namespace {

using Value = std::variant<bool, std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t, std::uint32_t,
                           std::int64_t, std::uint64_t, float, double>;

void write(MVBinaryStream& stream, const Value& value)
{
    std::visit(
        [&](auto v) {
            using T = decltype(v);
            if constexpr (std::is_same_v<T, bool>) stream.writeBool(v);
            else if constexpr (std::is_same_v<T, std::int8_t>) stream.writeInt8(v);
            else if constexpr (std::is_same_v<T, std::uint8_t>) stream.writeUInt8(v);
            else if constexpr (std::is_same_v<T, std::int16_t>) stream.writeInt16(v);
            else if constexpr (std::is_same_v<T, std::uint16_t>) stream.writeUInt16(v);
            else if constexpr (std::is_same_v<T, std::int32_t>) stream.writeInt32(v);
            else if constexpr (std::is_same_v<T, std::uint32_t>) stream.writeUInt32(v);
            else if constexpr (std::is_same_v<T, std::int64_t>) stream.writeInt64(v);
            else if constexpr (std::is_same_v<T, std::uint64_t>) stream.writeUInt64(v);
            else if constexpr (std::is_same_v<T, float>) stream.writeFloat(v);
            else stream.writeDouble(v);
        },
        value);
}

// Reads a value of the same type as `like`.
Value read(MVBinaryStream& stream, const Value& like)
{
    return std::visit(
        [&](auto v) -> Value {
            using T = decltype(v);
            if constexpr (std::is_same_v<T, bool>) return stream.readBool();
            else if constexpr (std::is_same_v<T, std::int8_t>) return stream.readInt8();
            else if constexpr (std::is_same_v<T, std::uint8_t>) return stream.readUInt8();
            else if constexpr (std::is_same_v<T, std::int16_t>) return stream.readInt16();
            else if constexpr (std::is_same_v<T, std::uint16_t>) return stream.readUInt16();
            else if constexpr (std::is_same_v<T, std::int32_t>) return stream.readInt32();
            else if constexpr (std::is_same_v<T, std::uint32_t>) return stream.readUInt32();
            else if constexpr (std::is_same_v<T, std::int64_t>) return stream.readInt64();
            else if constexpr (std::is_same_v<T, std::uint64_t>) return stream.readUInt64();
            else if constexpr (std::is_same_v<T, float>) return stream.readFloat();
            else return stream.readDouble();
        },
        like);
}

struct ValueCase {
    const char* name;
    Value value;
    QByteArray little;
    QByteArray big;
};

void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.name;
}

const ValueCase kValueCases[] = {
    {"BoolTrue", true, QByteArray::fromHex("01"), QByteArray::fromHex("01")},
    {"BoolFalse", false, QByteArray::fromHex("00"), QByteArray::fromHex("00")},
    {"Int8", std::int8_t(-2), QByteArray::fromHex("fe"), QByteArray::fromHex("fe")},
    {"UInt8", std::uint8_t(0xab), QByteArray::fromHex("ab"), QByteArray::fromHex("ab")},
    {"Int16", std::int16_t(-2), QByteArray::fromHex("feff"), QByteArray::fromHex("fffe")},
    {"UInt16", std::uint16_t(0x0102), QByteArray::fromHex("0201"), QByteArray::fromHex("0102")},
    {"Int32", std::int32_t(-2), QByteArray::fromHex("feffffff"), QByteArray::fromHex("fffffffe")},
    {"UInt32", std::uint32_t(0x01020304), QByteArray::fromHex("04030201"), QByteArray::fromHex("01020304")},
    {"Int64", std::int64_t(-2), QByteArray::fromHex("feffffffffffffff"), QByteArray::fromHex("fffffffffffffffe")},
    {"UInt64", std::uint64_t(0x0102030405060708), QByteArray::fromHex("0807060504030201"),
     QByteArray::fromHex("0102030405060708")},
    {"Float", 1.0f, QByteArray::fromHex("0000803f"), QByteArray::fromHex("3f800000")},
    {"Double", -2.5, QByteArray::fromHex("00000000000004c0"), QByteArray::fromHex("c004000000000000")},
};

class MVBinaryStreamValues : public testing::TestWithParam<ValueCase> {};

TEST_P(MVBinaryStreamValues, EncodeInTheStreamsByteOrderAndReadBack)
{
    const ValueCase& c = GetParam();
    for (const bool little : {true, false}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        auto buffer = std::make_shared<QByteArray>();
        const auto stream = MVBinaryStream::createWithData(buffer);
        stream->open(MVBinaryStreamOpenWrite | (little ? MVBinaryStreamOpenLittleEndian : MVBinaryStreamOpenBigEndian),
                     nullptr);
        write(*stream, c.value);
        EXPECT_EQ(buffer->toHex(), (little ? c.little : c.big).toHex());
        stream->setPosition(0);
        EXPECT_EQ(read(*stream, c.value), c.value);
        EXPECT_TRUE(stream->isEndOfFile());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MVBinaryStreamValues, testing::ValuesIn(kValueCases),
                         [](const testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

struct StringCase {
    const char* name;
    QString string;
    QByteArray little;
};

class MVBinaryStreamStrings : public testing::TestWithParam<StringCase> {};

TEST_P(MVBinaryStreamStrings, WriteFlagCountAndUtf8AndReadBack)
{
    const StringCase& c = GetParam();
    auto buffer = std::make_shared<QByteArray>();
    const auto stream = MVBinaryStream::createWithData(buffer);
    stream->open(MVBinaryStreamOpenWrite, nullptr);
    stream->writeString(c.string);
    EXPECT_EQ(buffer->toHex(), c.little.toHex());
    stream->setPosition(0);
    const QString back = stream->readString();
    EXPECT_EQ(back.isNull(), c.string.isNull());
    EXPECT_EQ(back, c.string);
    EXPECT_EQ(stream->position(), qint64(c.little.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, MVBinaryStreamStrings,
    testing::Values(StringCase{"Absent", QString(), QByteArray::fromHex("0000000000")},
                    StringCase{"Empty", QStringLiteral(""), QByteArray::fromHex("0100000000")},
                    StringCase{"Ascii", QStringLiteral("abc"), QByteArray::fromHex("0103000000616263")},
                    StringCase{"Utf8", QString::fromUtf8("\xc3\xa9\xf0\x9f\x8e\xa5"),
                               QByteArray::fromHex("0106000000c3a9f09f8ea5")}),
    [](const testing::TestParamInfo<StringCase>& info) { return info.param.name; });

TEST(MVBinaryStream, StringsReadFromDamagedBytes)
{
    struct Case {
        QByteArray bytes;
        bool isNull;
        qint64 positionAfter;
    };
    const Case cases[] = {
        {QByteArray::fromHex("0102000000c328"), true, 7},  // not UTF-8
        {QByteArray::fromHex("0005000000ffffff"), true, 5},  // absent: the count is read and ignored
        {QByteArray::fromHex("0200000000"), false, 5},  // any non-zero flag is present
    };
    for (const Case& c : cases) {
        const auto stream = MVBinaryStream::createWithData(std::make_shared<const QByteArray>(c.bytes));
        stream->setLittleEndian(true);
        EXPECT_EQ(stream->readString().isNull(), c.isNull) << c.bytes.toHex().constData();
        EXPECT_EQ(stream->position(), c.positionAfter);
    }
}

template <typename F>
platform::Exception caught(F&& body)
{
    try {
        body();
    } catch (const platform::Exception& exception) {
        return exception;
    }
    ADD_FAILURE() << "nothing was raised";
    return platform::Exception(QString(), QString());
}

TEST(MVBinaryDataStream, ReadingPastTheEndRaisesAndLeavesThePositionAtTheLength)
{
    const auto stream = MVBinaryStream::createWithData(std::make_shared<const QByteArray>(6, '\x01'));
    stream->setPosition(4);
    const platform::Exception exception = caught([&] { stream->readUInt32(); });
    EXPECT_EQ(exception.name(), MVBinaryStreamEndOfStreamException);
    EXPECT_EQ(exception.reason(), QStringLiteral("MVBinaryStream reached EOF"));
    EXPECT_EQ(stream->position(), 6);
    EXPECT_TRUE(stream->isEndOfFile());
}

TEST(MVBinaryDataStream, WritesOverwriteInsideAndGrowAtTheEnd)
{
    auto buffer = std::make_shared<QByteArray>(8, '\xff');
    const auto stream = MVBinaryStream::createWithData(buffer);
    stream->open(MVBinaryStreamOpenWrite | MVBinaryStreamOpenLittleEndian, nullptr);
    stream->setPosition(4);
    stream->writeDouble(1.0);
    EXPECT_EQ(buffer->toHex(), QByteArray("ffffffff000000000000f03f"));
    EXPECT_EQ(stream->position(), 12);
    EXPECT_EQ(stream->length(), 12u);

    stream->setPosition(20);  // past the end: zero bytes up to it
    EXPECT_EQ(buffer->size(), 20);
    EXPECT_EQ(buffer->mid(12), QByteArray(8, '\0'));
    stream->setLength(22);
    EXPECT_EQ(buffer->mid(20), QByteArray(2, '\0'));
}

TEST(MVBinaryDataStream, SetPositionOnAnEmptyWritableBufferZeroFills)
{
    auto buffer = std::make_shared<QByteArray>();
    const auto stream = MVBinaryStream::createWithData(buffer);
    stream->open(MVBinaryStreamOpenWrite, nullptr);
    stream->setPosition(10);
    EXPECT_EQ(*buffer, QByteArray(10, '\0'));
}

TEST(MVBinaryDataStream, ReusedRecordBufferKeepsItsStorage)
{
    auto buffer = std::make_shared<QByteArray>();
    const auto stream = MVBinaryStream::createWithData(buffer);
    stream->open(MVBinaryStreamOpenWrite | MVBinaryStreamOpenLittleEndian, nullptr);
    const QByteArray record(4096, 'r');
    stream->writeData(record.constData(), record.size());
    const char* storage = buffer->constData();

    // The next frame: shorten and rewrite in place, no new allocation.
    stream->setLength(0);
    stream->setPosition(0);
    stream->writeData(record.constData(), 100);
    EXPECT_EQ(buffer->size(), 100);
    EXPECT_EQ(buffer->constData(), storage);
    EXPECT_EQ(stream->data().get(), buffer.get());
}

TEST(MVBinaryDataStream, ReadOnlyBufferBecomesACopyOnlyThroughAWriteOpen)
{
    const auto original = std::make_shared<const QByteArray>(QByteArray::fromHex("01020304"));
    const auto stream = MVBinaryStream::createWithData(original);
    // Not opened: big-endian, and no writes.
    EXPECT_EQ(stream->readUInt32(), 0x01020304u);
    EXPECT_EQ(caught([&] { stream->writeUInt8(9); }).name(), platform::NSInternalInconsistencyException);
    EXPECT_EQ(caught([&] { stream->setLength(1); }).name(), platform::NSInternalInconsistencyException);
    EXPECT_EQ(caught([&] { stream->setPosition(5); }).name(), platform::NSInternalInconsistencyException);
    EXPECT_EQ(stream->position(), 4);

    ASSERT_TRUE(stream->open(MVBinaryStreamOpenWrite | MVBinaryStreamOpenLittleEndian, nullptr));
    EXPECT_EQ(stream->position(), 4);  // open does not rewind
    stream->writeUInt8(9);
    EXPECT_EQ(stream->data()->toHex(), QByteArray("0102030409"));
    EXPECT_EQ(original->toHex(), QByteArray("01020304"));
}

TEST(MVBinaryDataStream, WithoutABufferEveryAccessRaises)
{
    const auto stream = MVBinaryStream::createWithData(nullptr);
    EXPECT_TRUE(stream->open(MVBinaryStreamOpenWrite, nullptr));
    EXPECT_EQ(stream->length(), 0u);
    EXPECT_TRUE(stream->isEndOfFile());
    EXPECT_EQ(stream->lastErrorCode(), 0);
    for (const auto& access : std::initializer_list<std::function<void()>>{[&] { stream->readUInt8(); },
                                                                            [&] { stream->writeUInt8(1); }}) {
        const platform::Exception exception = caught(access);
        EXPECT_EQ(exception.name(), platform::NSInternalInconsistencyException);
        EXPECT_EQ(exception.reason(), QStringLiteral("MVBinaryDataStream has no data"));
    }
}

class MVBinaryFileStreamTest : public testing::Test
{
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void put(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir m_dir;
};

TEST_F(MVBinaryFileStreamTest, WritesTheTableAndReadsItBack)
{
    for (const bool little : {true, false}) {
        const QString file = path(little ? "little" : "big");
        const auto stream = MVBinaryStream::createWithFilePath(file);
        ASSERT_TRUE(stream->open(little ? 12 : MVBinaryStreamOpenWrite | MVBinaryStreamOpenBigEndian, nullptr));
        QByteArray expected;
        for (const ValueCase& c : kValueCases) {
            write(*stream, c.value);
            expected += little ? c.little : c.big;
        }
        EXPECT_EQ(stream->lastErrorCode(), 0);
        EXPECT_EQ(stream->position(), expected.size());
        platform::Error error;
        ASSERT_TRUE(stream->finish(&error)) << error.description().toStdString();
        EXPECT_EQ(stream->file(), nullptr);
        EXPECT_EQ(contents(file).toHex(), expected.toHex());

        ASSERT_TRUE(stream->open(little ? 10 : 18, nullptr));
        EXPECT_EQ(stream->length(), std::uint64_t(expected.size()));
        for (const ValueCase& c : kValueCases)
            EXPECT_EQ(read(*stream, c.value), c.value) << c.name;
        EXPECT_TRUE(stream->isEndOfFile());
    }
}

TEST_F(MVBinaryFileStreamTest, NeverOpenedStreamAnswersClosedValues)
{
    const auto stream = MVBinaryStream::createWithFilePath(path("never"));
    EXPECT_TRUE(stream->isEndOfFile());
    EXPECT_EQ(stream->length(), 0u);
    EXPECT_EQ(stream->position(), 0);
    EXPECT_EQ(stream->lastErrorCode(), -1);
    EXPECT_EQ(stream->file(), nullptr);
    EXPECT_FALSE(stream->isLittleEndian());
    const platform::Exception exception = caught([&] { stream->readUInt32(); });
    EXPECT_EQ(exception.name(), platform::NSInternalInconsistencyException);
    EXPECT_EQ(exception.reason(), QStringLiteral("MVBinaryStream has no FILE"));
    EXPECT_EQ(caught([&] { stream->writeUInt32(1); }).reason(), QStringLiteral("MVBinaryStream has no FILE"));
    EXPECT_TRUE(stream->finish(nullptr));
}

TEST_F(MVBinaryFileStreamTest, ReopeningWithReadAndWriteTruncates)
{
    const QString file = path("data");
    put(file, "123456");
    const auto stream = MVBinaryStream::createWithFilePath(file);
    ASSERT_TRUE(stream->open(10, nullptr));
    EXPECT_EQ(stream->length(), 6u);
    ASSERT_TRUE(stream->open(6, nullptr));
    EXPECT_EQ(stream->length(), 0u);
    EXPECT_TRUE(stream->isLittleEndian());
    stream->writeUInt16(0x0102);
    stream->setPosition(0);
    EXPECT_EQ(stream->readUInt16(), 0x0102);
    stream->close();
    EXPECT_EQ(contents(file), QByteArray("\x02\x01", 2));
}

TEST_F(MVBinaryFileStreamTest, OpenFailuresCarryErrnoAndTexts)
{
    struct Case {
        QString file;
        qint64 options;
        int errnoValue;
    };
    const Case cases[] = {{path("any"), 0, EINVAL}, {path("missing"), 10, ENOENT}, {path("no/such/folder"), 12, ENOENT}};
    for (const Case& c : cases) {
        const auto stream = MVBinaryStream::createWithFilePath(c.file);
        platform::Error error;
        EXPECT_FALSE(stream->open(c.options, &error));
        EXPECT_EQ(error.domain(), platform::NSPOSIXErrorDomain);
        EXPECT_EQ(error.code(), c.errnoValue);
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Could not open file %1").arg(c.file));
        EXPECT_TRUE(error.localizedFailureReason().startsWith(
            QStringLiteral("MVBinaryStream: failed to open %1. Error (%2) ").arg(c.file).arg(c.errnoValue)));
        EXPECT_EQ(stream->file(), nullptr);
    }
}

TEST_F(MVBinaryFileStreamTest, ShortReadAtTheEndRaisesEndOfStream)
{
    const QString file = path("short");
    put(file, "ab");
    const auto stream = MVBinaryStream::createWithFilePath(file);
    ASSERT_TRUE(stream->open(10, nullptr));
    const platform::Exception exception = caught([&] { stream->readUInt32(); });
    EXPECT_EQ(exception.name(), MVBinaryStreamEndOfStreamException);
    EXPECT_EQ(exception.reason(), QStringLiteral("MVBinaryStream reached EOF"));
    EXPECT_TRUE(exception.userInfo().isEmpty());
    EXPECT_TRUE(stream->isEndOfFile());
    EXPECT_EQ(stream->position(), 2);  // the bytes of the short read stay consumed
}

TEST_F(MVBinaryFileStreamTest, ReadFailureRaisesReadErrorWithErrno)
{
    // This process's memory file is a regular file whose first page is never mapped: reading it fails with EIO,
    // a real read error, not an end of file.
    const auto stream = MVBinaryStream::createWithFilePath(QStringLiteral("/proc/self/mem"));
    ASSERT_TRUE(stream->open(MVBinaryStreamOpenRead, nullptr));
    const platform::Exception exception = caught([&] { stream->readUInt32(); });
    EXPECT_EQ(exception.name(), MVBinaryStreamReadErrorException);
    EXPECT_EQ(exception.reason(), QStringLiteral("Error %1 when reading").arg(EIO));
    EXPECT_EQ(exception.userInfo().value(QStringLiteral("errno")).toInt(), EIO);
    EXPECT_EQ(stream->lastErrorCode(), EIO);
}

// Files are read only when they are regular files: a folder, a device or a FIFO in their place is refused at the
// open, before anything is read or waited for.
TEST_F(MVBinaryFileStreamTest, ReadingRefusesAnythingButARegularFile)
{
    const QString fifo = path("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& notAFile : {m_dir.path(), QStringLiteral("/dev/zero"), fifo}) {
        SCOPED_TRACE(notAFile.toStdString());
        const auto stream = MVBinaryStream::createWithFilePath(notAFile);
        platform::Error error;
        EXPECT_FALSE(stream->open(MVBinaryStreamOpenRead, &error));
        EXPECT_EQ(error.domain(), platform::NSPOSIXErrorDomain);
        EXPECT_EQ(error.code(), EINVAL);
    }
}

TEST_F(MVBinaryFileStreamTest, BogusStringCountEndsInEndOfStreamWithoutAHugeBuffer)
{
    const QString file = path("bogus");
    put(file, QByteArray::fromHex("01ffffffff616263"));
    const auto stream = MVBinaryStream::createWithFilePath(file);
    ASSERT_TRUE(stream->open(10, nullptr));
    EXPECT_EQ(caught([&] { stream->readString(); }).name(), MVBinaryStreamEndOfStreamException);
}

TEST_F(MVBinaryFileStreamTest, SetLengthIsNotSupported)
{
    const auto stream = MVBinaryStream::createWithFilePath(path("x"));
    ASSERT_TRUE(stream->open(12, nullptr));
    EXPECT_EQ(caught([&] { stream->setLength(4); }).name(), platform::NSInvalidArgumentException);
}

TEST(MVBinaryFileStreamFullDisk, ShortWriteSetsLastErrorCode)
{
    const auto stream = MVBinaryStream::createWithFilePath(QStringLiteral("/dev/full"));
    ASSERT_TRUE(stream->open(12, nullptr));
    const QByteArray big(1 << 20, 'x');  // beyond stdio's buffer, so it reaches the device now
    EXPECT_LT(stream->writeData(big.constData(), big.size()), std::uint64_t(big.size()));
    EXPECT_EQ(stream->lastErrorCode(), ENOSPC);
}

TEST(MVBinaryFileStreamFullDisk, FinishReportsTheBufferedWritesThatWereLost)
{
    const auto stream = MVBinaryStream::createWithFilePath(QStringLiteral("/dev/full"));
    ASSERT_TRUE(stream->open(12, nullptr));
    stream->writeUInt32(1);  // sits in stdio's buffer: nothing reported yet
    EXPECT_EQ(stream->lastErrorCode(), 0);
    platform::Error error;
    EXPECT_FALSE(stream->finish(&error));
    EXPECT_EQ(stream->file(), nullptr);
    EXPECT_EQ(error.domain(), platform::NSCocoaErrorDomain);
    EXPECT_EQ(error.code(), 640);
    ASSERT_TRUE(error.underlyingError().has_value());
    EXPECT_EQ(error.underlyingError()->domain(), platform::NSPOSIXErrorDomain);
    EXPECT_EQ(error.underlyingError()->code(), ENOSPC);
    EXPECT_EQ(error.userInfo().value(platform::NSFilePathErrorKey).toString(), QStringLiteral("/dev/full"));
}

TEST(MVBinaryFileStreamDeathTest, NullPathIsABrokenInvariant)
{
    EXPECT_DEATH(MVBinaryStream::createWithFilePath(QString()), "filePath != nil");
}

}  // namespace
