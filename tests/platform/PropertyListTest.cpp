#include "platform/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

#include <limits>

using platform::Error;
using platform::PlistUid;
using platform::PropertyListFormat;

namespace {

QString fixturePath(const char* name)
{
    return QStringLiteral(TESSARO_TEST_DATA_DIR "/fixtures/plist/") + QString::fromLatin1(name);
}

QByteArray fixture(const char* name)
{
    QFile file(fixturePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), QTimeZone::utc());
}

// What types.xml holds (and types.bplist, which plistutil made from it).
QVariantMap expectedTypes()
{
    return {
        {QStringLiteral("string"), QStringLiteral("Grüße & 日本 <tag>")},
        {QStringLiteral("empty string"), QString()},
        {QStringLiteral("integer"), qint64(42)},
        {QStringLiteral("negative"), qint64(-7)},
        {QStringLiteral("int64 max"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("int64 min"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("uint64 max"), std::numeric_limits<quint64>::max()},
        {QStringLiteral("real"), 2.5},
        {QStringLiteral("true"), true},
        {QStringLiteral("false"), false},
        {QStringLiteral("data"), QByteArray("\x00\x01\x02\xff", 4)},
        {QStringLiteral("date"), utc(2023, 5, 17, 8, 30, 15)},
        {QStringLiteral("reference date"), utc(2001, 1, 1)},
        {QStringLiteral("distant future"), utc(4001, 1, 1)},
        {QStringLiteral("array"), QVariantList{qint64(1), QStringLiteral("two"), QVariantList(), QVariantMap()}},
        {QStringLiteral("nested"),
         QVariantMap{{QStringLiteral("inner"), QVariantMap{{QStringLiteral("leaf"), QStringLiteral("deep")}}}}},
    };
}

// QVariant's == converts between numeric types; a property list must keep qint64 and quint64 apart.
void expectSameTree(const QVariant& actual, const QVariant& expected, const QString& path = QStringLiteral("/"))
{
    ASSERT_EQ(actual.metaType(), expected.metaType()) << qPrintable(path);
    if (expected.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap a = actual.toMap();
        const QVariantMap e = expected.toMap();
        ASSERT_EQ(a.keys(), e.keys()) << qPrintable(path);
        for (auto it = e.cbegin(); it != e.cend(); ++it)
            expectSameTree(a.value(it.key()), it.value(), path + it.key() + QLatin1Char('/'));
    } else if (expected.metaType().id() == QMetaType::QVariantList) {
        const QVariantList a = actual.toList();
        const QVariantList e = expected.toList();
        ASSERT_EQ(a.size(), e.size()) << qPrintable(path);
        for (qsizetype i = 0; i < e.size(); ++i)
            expectSameTree(a[i], e[i], path + QString::number(i) + QLatin1Char('/'));
    } else {
        EXPECT_EQ(actual, expected) << qPrintable(path) << " " << qPrintable(actual.toString()) << " vs "
                                    << qPrintable(expected.toString());
    }
}

}  // namespace

struct FixtureCase
{
    const char* file;
    PropertyListFormat format;
};

class PropertyListFixture : public testing::TestWithParam<FixtureCase> {};

TEST_P(PropertyListFixture, ReadsEveryTypeFromFilesOfThePlatformsTools)
{
    Error error;
    PropertyListFormat format{};
    const QVariant value = platform::readPropertyList(fixture(GetParam().file), &format, &error);
    ASSERT_TRUE(value.isValid()) << qPrintable(error.description());
    EXPECT_EQ(format, GetParam().format);
    expectSameTree(value, expectedTypes());
}

INSTANTIATE_TEST_SUITE_P(Formats, PropertyListFixture,
                         testing::Values(FixtureCase{"types.xml", PropertyListFormat::Xml},
                                         FixtureCase{"types.bplist", PropertyListFormat::Binary}));

class PropertyListRoundTrip : public testing::TestWithParam<PropertyListFormat> {};

TEST_P(PropertyListRoundTrip, KeepsTypesAndValuesAtTheirLimits)
{
    QVariantMap tree = expectedTypes();
    tree.insert(QStringLiteral("uid"), QVariant::fromValue(PlistUid{7}));
    tree.insert(QStringLiteral("distant past"), utc(1, 1, 1));
    tree.insert(QStringLiteral("before the reference date"), utc(1999, 12, 31, 23, 59, 59));
    if (GetParam() == PropertyListFormat::Binary) {
        // XML dates are whole seconds.
        tree.insert(QStringLiteral("milliseconds before the reference date"), utc(1999, 12, 31, 23, 59, 59, 250));
        tree.insert(QStringLiteral("milliseconds"), utc(2020, 2, 29, 12, 0, 0, 125));
        tree.insert(QStringLiteral("milliseconds in the distant future"), utc(3000, 2, 1, 12, 0, 0, 5));
    }
    tree.insert(QStringLiteral("uint64 just above int64"), quint64(std::numeric_limits<qint64>::max()) + 1);
    tree.insert(QStringLiteral("empty data"), QByteArray());
    tree.insert(QStringLiteral("small real"), 1.0e-300);

    Error error;
    const QByteArray bytes = platform::writePropertyList(tree, GetParam(), &error);
    ASSERT_FALSE(bytes.isEmpty()) << qPrintable(error.description());
    PropertyListFormat format{};
    const QVariant back = platform::readPropertyList(bytes, &format, &error);
    ASSERT_TRUE(back.isValid()) << qPrintable(error.description());
    EXPECT_EQ(format, GetParam());
    expectSameTree(back, tree);
}

TEST_P(PropertyListRoundTrip, WritesCommonQtScalarsAsPropertyListTypes)
{
    const QVariantMap input{
        {QStringLiteral("int"), int(-3)},
        {QStringLiteral("uint"), uint(4000000000u)},
        {QStringLiteral("float"), 0.5f},
        {QStringLiteral("string list"), QStringList{QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("hash"), QVariantHash{{QStringLiteral("k"), short(5)}}},
    };
    const QVariantMap expected{
        {QStringLiteral("int"), qint64(-3)},
        {QStringLiteral("uint"), qint64(4000000000)},
        {QStringLiteral("float"), 0.5},
        {QStringLiteral("string list"), QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("hash"), QVariantMap{{QStringLiteral("k"), qint64(5)}}},
    };
    Error error;
    const QVariant back = platform::readPropertyList(platform::writePropertyList(input, GetParam(), &error), nullptr, &error);
    ASSERT_TRUE(back.isValid()) << qPrintable(error.description());
    expectSameTree(back, expected);
}

TEST_P(PropertyListRoundTrip, ScalarsStandAtTheTop)
{
    for (const QVariant& value : {QVariant(QStringLiteral("alone")), QVariant(qint64(-1)), QVariant(true)}) {
        Error error;
        const QVariant back = platform::readPropertyList(platform::writePropertyList(value, GetParam(), &error), nullptr, &error);
        expectSameTree(back, value);
    }
}

// What counts as a number is the one answer every reader of property lists, archives and defaults shares: it must
// agree with what the writer writes as a number, and what a number reads back as.
struct NumberCase {
    const char* name;
    QVariant value;
    bool number;
    bool real;
};

class PropertyListNumbers : public testing::TestWithParam<NumberCase> {};

TEST_P(PropertyListNumbers, CountAsNumbersExactlyWhenWrittenAsNumbers)
{
    const NumberCase& c = GetParam();
    EXPECT_EQ(platform::isPropertyListNumber(c.value), c.number);
    EXPECT_EQ(platform::isPropertyListReal(c.value), c.real);

    Error error;
    const QByteArray data = platform::writePropertyList(QVariantList{c.value}, PropertyListFormat::Binary, &error);
    if (data.isEmpty()) {
        EXPECT_FALSE(c.number) << "a number the writer refuses";
        return;
    }
    const QVariant back = platform::readPropertyList(data, nullptr, &error).toList().value(0);
    EXPECT_EQ(platform::isPropertyListNumber(back), c.number);
    EXPECT_EQ(platform::isPropertyListReal(back), c.real);
}

INSTANTIATE_TEST_SUITE_P(
    Types, PropertyListNumbers,
    testing::Values(NumberCase{"bool", QVariant(true), true, false}, NumberCase{"int", QVariant(int(-1)), true, false},
                    NumberCase{"uint", QVariant(uint(1)), true, false}, NumberCase{"short", QVariant::fromValue(short(2)), true, false},
                    NumberCase{"ushort", QVariant::fromValue(ushort(2)), true, false},
                    NumberCase{"long", QVariant::fromValue(long(3)), true, false},
                    NumberCase{"ulong", QVariant::fromValue(ulong(3)), true, false},
                    NumberCase{"longlong", QVariant(qint64(-4)), true, false},
                    NumberCase{"ulonglong", QVariant(quint64(4)), true, false},
                    NumberCase{"schar", QVariant::fromValue<signed char>(-5), true, false},
                    NumberCase{"uchar", QVariant::fromValue<uchar>(5), true, false},
                    NumberCase{"float", QVariant(0.5f), true, true}, NumberCase{"double", QVariant(0.25), true, true},
                    NumberCase{"char", QVariant::fromValue('c'), false, false},
                    NumberCase{"string", QVariant(QStringLiteral("1")), false, false},
                    NumberCase{"data", QVariant(QByteArray("1")), false, false},
                    NumberCase{"null", QVariant(), false, false}),
    [](const testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

TEST(PropertyList, XmlDatesKeepTheSecondTheyFallIn)
{
    const QVariantList dates{utc(1999, 12, 31, 23, 59, 59, 250), utc(2020, 2, 29, 12, 0, 0, 999)};
    Error error;
    const QVariant back =
        platform::readPropertyList(platform::writePropertyList(dates, PropertyListFormat::Xml, &error), nullptr, &error);
    expectSameTree(back, QVariantList{utc(1999, 12, 31, 23, 59, 59), utc(2020, 2, 29, 12, 0, 0)});
}

INSTANTIATE_TEST_SUITE_P(Formats, PropertyListRoundTrip, testing::Values(PropertyListFormat::Xml, PropertyListFormat::Binary));

struct RefusedValue
{
    const char* name;
    QVariant value;
};

class PropertyListWriteRefuses : public testing::TestWithParam<RefusedValue> {};

TEST_P(PropertyListWriteRefuses, ValuesAPropertyListCannotHold)
{
    for (const PropertyListFormat format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
        Error error;
        const QVariantMap tree{{QStringLiteral("outer"), QVariantList{GetParam().value}}};
        EXPECT_TRUE(platform::writePropertyList(tree, format, &error).isEmpty());
        EXPECT_EQ(error.domain(), platform::NSCocoaErrorDomain);
        EXPECT_EQ(error.code(), platform::kPropertyListWriteInvalidError);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PropertyListWriteRefuses,
    testing::Values(RefusedValue{"null", QVariant()},
                    RefusedValue{"url", QVariant(QUrl(QStringLiteral("file:///tmp")))},
                    RefusedValue{"point", QVariant(QPoint(1, 2))},
                    RefusedValue{"invalid date", QVariant(QDateTime())},
                    RefusedValue{"nul in string", QVariant(QString(QStringLiteral("a%1b")).arg(QChar(0)))},
                    RefusedValue{"nul in key", QVariant(QVariantMap{{QString(QChar(0)), 1}})}),
    [](const testing::TestParamInfo<RefusedValue>& info) {
        return QString::fromLatin1(info.param.name).replace(QLatin1Char(' '), QLatin1Char('_')).toStdString();
    });

struct MalformedInput
{
    const char* name;
    QByteArray data;
};

class PropertyListReadRefuses : public testing::TestWithParam<MalformedInput> {};

TEST_P(PropertyListReadRefuses, MalformedDataWithAnError)
{
    Error error;
    const QVariant value = platform::readPropertyList(GetParam().data, nullptr, &error);
    EXPECT_FALSE(value.isValid());
    EXPECT_EQ(error.domain(), platform::NSCocoaErrorDomain);
    EXPECT_EQ(error.code(), platform::kPropertyListReadCorruptError);
}

// A binary property list of `arrays` arrays, array i holding `refsPerArray` references to array i + 1 (the
// last array to itself when `cycle`, else to a final `false`).
static QByteArray chainedArrays(int arrays, int refsPerArray, bool cycle = false)
{
    QByteArray body("bplist00");
    QList<quint16> offsets;
    for (int i = 0; i < arrays; ++i) {
        offsets.append(quint16(body.size()));
        body.append(char(0xA0 | refsPerArray));
        const int next = (cycle && i == arrays - 1) ? i : i + 1;
        for (int r = 0; r < refsPerArray; ++r) {
            body.append(char(next >> 8));
            body.append(char(next & 0xff));
        }
    }
    offsets.append(quint16(body.size()));
    body.append(char(0x08));
    const quint64 tableOffset = quint64(body.size());
    for (const quint16 offset : offsets) {
        body.append(char(offset >> 8));
        body.append(char(offset & 0xff));
    }
    QByteArray trailer(32, '\0');
    trailer[6] = 2;
    trailer[7] = 2;
    qToBigEndian<quint64>(quint64(offsets.size()), trailer.data() + 8);
    qToBigEndian<quint64>(tableOffset, trailer.data() + 24);
    return body + trailer;
}

// {"a\0b": 1}: libplist keeps keys NUL-terminated and asserts on this one.
static QByteArray binaryKeyWithNul()
{
    QByteArray body = QByteArray::fromHex("62706c6973743030" "d10102" "53610062" "1001" "080b0f");
    QByteArray trailer(32, '\0');
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = 3;
    trailer[31] = 17;
    return body + trailer;
}

static QByteArray truncatedBinary()
{
    QFile file(fixturePath("types.bplist"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().chopped(10);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PropertyListReadRefuses,
    testing::Values(
        MalformedInput{"empty", QByteArray()},
        MalformedInput{"text", QByteArray("hello, world")},
        MalformedInput{"unclosed dict", QByteArray("<plist version=\"1.0\"><dict><key>a</key><string>b</string></plist>")},
        MalformedInput{"unknown element", QByteArray("<plist version=\"1.0\"><colour>red</colour></plist>")},
        MalformedInput{"magic only", QByteArray("bplist00")},
        MalformedInput{"truncated binary", truncatedBinary()},
        MalformedInput{"nul in binary key", binaryKeyWithNul()},
        MalformedInput{"nul in xml key", QByteArray("<plist version=\"1.0\"><dict><key><![CDATA[a\0b]]></key><true/></dict></plist>", 75)},
        // 40 levels of two references each would make libplist build 2^40 nodes.
        MalformedInput{"shared reference bomb", chainedArrays(40, 2)},
        MalformedInput{"deep binary", chainedArrays(2000, 1)},
        MalformedInput{"binary cycle", chainedArrays(3, 1, true)},
        MalformedInput{"deep xml", QByteArray("<plist version=\"1.0\">") + QByteArray("<array>").repeated(100000) +
                                       QByteArray("</array>").repeated(100000) + QByteArray("</plist>")},
        MalformedInput{"deep xml behind comments",
                       QByteArray("<plist version=\"1.0\">") + QByteArray("<array><!-- </array> -->").repeated(1000) +
                           QByteArray("</array>").repeated(1000) + QByteArray("</plist>")}),
    [](const testing::TestParamInfo<MalformedInput>& info) {
        return QString::fromLatin1(info.param.name).replace(QLatin1Char(' '), QLatin1Char('_')).toStdString();
    });

TEST(PropertyList, SharedObjectsWithinLimitsStillRead)
{
    Error error;
    const QVariant value = platform::readPropertyList(chainedArrays(12, 2), nullptr, &error);
    ASSERT_TRUE(value.isValid()) << qPrintable(error.description());
    QVariant leaf = value;
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(leaf.toList().size(), 2);
        leaf = leaf.toList().last();
    }
    expectSameTree(leaf, false);
}

TEST(PropertyList, ReadsUidsFromTheirXmlForm)
{
    const QByteArray xml = "<plist version=\"1.0\"><array><dict><key>CF$UID</key><integer>12</integer></dict></array></plist>";
    Error error;
    const QVariant value = platform::readPropertyList(xml, nullptr, &error);
    ASSERT_TRUE(value.isValid()) << qPrintable(error.description());
    expectSameTree(value, QVariantList{QVariant::fromValue(PlistUid{12})});
}

TEST(PropertyListFile, WritesAtomicallyAndReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Settings.plist"));
    const QVariantMap first{{QStringLiteral("version"), qint64(1)}};
    const QVariantMap second{{QStringLiteral("version"), qint64(2)}};
    Error error;
    ASSERT_TRUE(platform::writePropertyListFile(path, first, PropertyListFormat::Binary, &error));
    // A value that cannot be written leaves the file as it was.
    EXPECT_FALSE(platform::writePropertyListFile(path, QVariantMap{{QStringLiteral("bad"), QVariant()}},
                                                 PropertyListFormat::Binary, &error));
    PropertyListFormat format{};
    expectSameTree(platform::readPropertyListFile(path, &format, &error), first);
    EXPECT_EQ(format, PropertyListFormat::Binary);

    ASSERT_TRUE(platform::writePropertyListFile(path, second, PropertyListFormat::Xml, &error));
    expectSameTree(platform::readPropertyListFile(path, &format, &error), second);
    EXPECT_EQ(format, PropertyListFormat::Xml);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Settings.plist")});
}

TEST(PropertyListFile, ReportsMissingFilesAndFolders)
{
    QTemporaryDir dir;
    Error error;
    EXPECT_FALSE(platform::readPropertyListFile(dir.filePath(QStringLiteral("none.plist")), nullptr, &error).isValid());
    EXPECT_EQ(error.code(), platform::kFileReadNoSuchFileError);
    ASSERT_TRUE(error.underlyingError().has_value());
    EXPECT_EQ(error.underlyingError()->code(), ENOENT);

    EXPECT_FALSE(platform::writePropertyListFile(dir.filePath(QStringLiteral("no/such/folder.plist")), QVariantMap(),
                                                 PropertyListFormat::Xml, &error));
    EXPECT_EQ(error.code(), platform::kFileWriteUnknownError);
    EXPECT_EQ(error.userInfo().value(platform::NSFilePathErrorKey).toString(),
              dir.filePath(QStringLiteral("no/such/folder.plist")));
}

// Our binary output must read in the platform's own converter, not only in our reader.
TEST(PropertyListFile, BinaryOutputReadsInPlistutil)
{
    const QString plistutil = QStandardPaths::findExecutable(QStringLiteral("plistutil"));
    if (plistutil.isEmpty())
        GTEST_SKIP() << "plistutil is not installed";
    QTemporaryDir dir;
    const QString binaryPath = dir.filePath(QStringLiteral("out.bplist"));
    const QString xmlPath = dir.filePath(QStringLiteral("out.xml"));
    Error error;
    ASSERT_TRUE(platform::writePropertyListFile(binaryPath, expectedTypes(), PropertyListFormat::Binary, &error));
    QProcess process;
    process.start(plistutil, {QStringLiteral("-i"), binaryPath, QStringLiteral("-o"), xmlPath});
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QFile xml(xmlPath);
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    const QByteArray text = xml.readAll();
    EXPECT_TRUE(text.contains("<integer>18446744073709551615</integer>"));
    EXPECT_TRUE(text.contains("<integer>-9223372036854775808</integer>"));
    EXPECT_TRUE(text.contains("<date>4001-01-01T00:00:00Z</date>"));
    EXPECT_TRUE(text.contains("<string>Grüße &amp; 日本 &lt;tag&gt;</string>"));
}
