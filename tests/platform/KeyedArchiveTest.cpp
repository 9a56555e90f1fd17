#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/PropertyList.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using platform::CodingPtr;
using platform::Error;
using platform::KeyedArchiver;
using platform::KeyedUnarchiver;
using platform::PlistUid;

namespace {

QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(TESSARO_TEST_DATA_DIR "/fixtures/plist/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

class TestChild : public platform::Coding
{
public:
    static QStringList codingClassHierarchy() { return {QStringLiteral("XRTestChild"), QStringLiteral("NSObject")}; }
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(KeyedArchiver& coder) const override { coder.encodeString(label, QStringLiteral("label")); }
    static std::shared_ptr<TestChild> decode(KeyedUnarchiver& coder)
    {
        auto child = std::make_shared<TestChild>();
        child->label = coder.decodeString(QStringLiteral("label"));
        return child;
    }

    QString label;
};

class TestOptions : public platform::Coding
{
public:
    static QStringList codingClassHierarchy()
    {
        return {QStringLiteral("XRTestOptions"), QStringLiteral("XRTestBaseOptions"), QStringLiteral("NSObject")};
    }
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeString(name, QStringLiteral("name"));
        coder.encodeInt32(count, QStringLiteral("count"));
        coder.encodeInt64(big, QStringLiteral("big"));
        coder.encodeDouble(scale, QStringLiteral("scale"));
        coder.encodeFloat(ratio, QStringLiteral("ratio"));
        coder.encodeBool(enabled, QStringLiteral("enabled"));
        coder.encodeRect(frame, QStringLiteral("frame"));
        coder.encodeObject(child, QStringLiteral("child"));
        coder.encodeObject(sameChild, QStringLiteral("sameChild"));
        coder.encodeObject(QVariant(), QStringLiteral("nothing"));
        coder.encodeInt32(escaped, QStringLiteral("$escaped"));
        if (!settings.isEmpty())
            coder.encodeObject(settings, QStringLiteral("settings"));
    }
    static std::shared_ptr<TestOptions> decode(KeyedUnarchiver& coder)
    {
        auto options = std::make_shared<TestOptions>();
        options->name = coder.decodeString(QStringLiteral("name"));
        options->count = coder.decodeInt32(QStringLiteral("count"));
        options->big = coder.decodeInt64(QStringLiteral("big"));
        options->scale = coder.decodeDouble(QStringLiteral("scale"));
        options->ratio = coder.decodeFloat(QStringLiteral("ratio"));
        options->enabled = coder.decodeBool(QStringLiteral("enabled"));
        options->frame = coder.decodeRect(QStringLiteral("frame"));
        options->child = coder.decodeObjectOfClass<TestChild>(QStringLiteral("child"));
        options->sameChild = coder.decodeObjectOfClass<TestChild>(QStringLiteral("sameChild"));
        options->hasNothing = coder.containsValueForKey(QStringLiteral("nothing"));
        options->nothing = coder.decodeObjectOfClass<TestChild>(QStringLiteral("nothing"));
        options->escaped = coder.decodeInt32(QStringLiteral("$escaped"));
        options->settings = coder.decodeObjectOfClasses(platform::plistClasses(), QStringLiteral("settings")).toMap();
        return options;
    }

    QString name;
    qint32 count = 0;
    qint64 big = 0;
    double scale = 0;
    float ratio = 0;
    bool enabled = false;
    QRectF frame;
    std::shared_ptr<TestChild> child;
    std::shared_ptr<TestChild> sameChild;
    bool hasNothing = false;
    std::shared_ptr<TestChild> nothing;
    qint32 escaped = 0;
    QVariantMap settings;
};

// A subclass, to check that an allowed superclass admits it.
class TestSubOptions : public TestOptions
{
public:
    static QStringList codingClassHierarchy()
    {
        return QStringList{QStringLiteral("XRTestSubOptions")} + TestOptions::codingClassHierarchy();
    }
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    static std::shared_ptr<TestSubOptions> decode(KeyedUnarchiver& coder)
    {
        auto options = std::make_shared<TestSubOptions>();
        options->name = coder.decodeString(QStringLiteral("name"));
        return options;
    }
};

PlistUid uid(quint64 value)
{
    return PlistUid{value};
}

QVariant ref(quint64 value)
{
    return QVariant::fromValue(uid(value));
}

QVariantMap classInfo(const QStringList& classes)
{
    return {{QStringLiteral("$classname"), classes.first()}, {QStringLiteral("$classes"), classes}};
}

// An archive built from its parts as a binary property list; root is object 1 unless the top says otherwise.
QByteArray archive(const QVariantList& objects, const QVariantMap& top = {{QStringLiteral("root"), ref(1)}})
{
    const QVariantMap tree{{QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
                           {QStringLiteral("$version"), qint64(100000)},
                           {QStringLiteral("$top"), top},
                           {QStringLiteral("$objects"), QVariantList{QStringLiteral("$null")} + objects}};
    Error error;
    const QByteArray data = platform::writePropertyList(tree, platform::PropertyListFormat::Binary, &error);
    EXPECT_FALSE(data.isEmpty()) << qPrintable(error.description());
    return data;
}

const QStringList kEveryPlainClass{QStringLiteral("NSDictionary"), QStringLiteral("NSArray"), QStringLiteral("NSString"),
                                   QStringLiteral("NSNumber"),     QStringLiteral("NSData"),  QStringLiteral("NSSet")};

}  // namespace

class KeyedUnarchiverFixture : public testing::TestWithParam<const char*> {};

TEST_P(KeyedUnarchiverFixture, DecodesPlainObjectsOfAHandMadeArchive)
{
    const QByteArray data = fixture((std::string("archive-plain.") + GetParam()).c_str());
    Error error;
    const QVariant root = KeyedUnarchiver::unarchivedObjectOfClasses(kEveryPlainClass, data, &error);
    ASSERT_TRUE(root.isValid()) << qPrintable(error.description());
    ASSERT_EQ(root.metaType().id(), QMetaType::QVariantMap);
    const QVariantMap map = root.toMap();
    EXPECT_EQ(map.value(QStringLiteral("string")), QVariant(QStringLiteral("Grüße")));
    EXPECT_EQ(map.value(QStringLiteral("number")).metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(map.value(QStringLiteral("number")).toLongLong(), -42);
    EXPECT_EQ(map.value(QStringLiteral("real")).toDouble(), 2.5);
    EXPECT_EQ(map.value(QStringLiteral("flag")).metaType().id(), QMetaType::Bool);
    EXPECT_TRUE(map.value(QStringLiteral("flag")).toBool());
    EXPECT_EQ(map.value(QStringLiteral("data")).toByteArray(), QByteArray("\xde\xad\xbe\xef"));
    EXPECT_EQ(map.value(QStringLiteral("array")).toList(),
              (QVariantList{QStringLiteral("Grüße"), qint64(7), QStringLiteral("Grüße")}));
    EXPECT_EQ(map.value(QStringLiteral("mutable string")).toString(), QStringLiteral("mutable"));
    EXPECT_EQ(map.value(QStringLiteral("mutable data")).toByteArray(), QByteArray("\x01\x02\x03"));
    EXPECT_EQ(map.value(QStringLiteral("set")).toList(), QVariantList{qint64(7)});
}

TEST_P(KeyedUnarchiverFixture, RefusesAPlainClassOutsideTheAllowedList)
{
    const QByteArray data = fixture((std::string("archive-plain.") + GetParam()).c_str());
    QStringList withoutData = kEveryPlainClass;
    withoutData.removeAll(QStringLiteral("NSData"));
    Error error;
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectOfClasses(withoutData, data, &error).isValid());
    EXPECT_EQ(error.domain(), platform::NSCocoaErrorDomain);
    EXPECT_EQ(error.code(), platform::kCoderReadCorruptError);
    EXPECT_TRUE(error.userInfo().value(QStringLiteral("NSDebugDescription")).toString().contains(QStringLiteral("NSData")));
}

TEST_P(KeyedUnarchiverFixture, DecodesACustomClassWithItsSharedChild)
{
    const QByteArray data = fixture((std::string("archive-custom.") + GetParam()).c_str());
    Error error;
    const auto options = KeyedUnarchiver::unarchivedObjectOfClass<TestOptions>(data, &error);
    ASSERT_TRUE(options) << qPrintable(error.description());
    EXPECT_EQ(options->name, QStringLiteral("Front camera"));
    EXPECT_EQ(options->count, -12);
    EXPECT_EQ(options->big, 5000000000);
    EXPECT_EQ(options->scale, 1.25);
    EXPECT_TRUE(options->enabled);
    EXPECT_EQ(options->frame, QRectF(10, 20, 300, 400.5));
    ASSERT_TRUE(options->child);
    EXPECT_EQ(options->child->label, QStringLiteral("inner"));
    EXPECT_EQ(options->child, options->sameChild) << "one archived object must decode to one instance";
    EXPECT_TRUE(options->hasNothing);
    EXPECT_FALSE(options->nothing);
    EXPECT_EQ(options->escaped, 9);
}

INSTANTIATE_TEST_SUITE_P(Formats, KeyedUnarchiverFixture, testing::Values("xml", "bplist"));

TEST(KeyedUnarchiver, AnAllowedSuperclassAdmitsASubclassButNotTheReverse)
{
    auto sub = std::make_shared<TestSubOptions>();
    sub->name = QStringLiteral("sub");
    Error error;
    const QByteArray data = KeyedArchiver::archivedData(sub, &error);
    ASSERT_FALSE(data.isEmpty()) << qPrintable(error.description());
    platform::registerCodingClass<TestSubOptions>();

    const auto asBase = KeyedUnarchiver::unarchivedObjectOfClass<TestOptions>(data, &error);
    ASSERT_TRUE(asBase);
    EXPECT_TRUE(std::dynamic_pointer_cast<TestSubOptions>(asBase));
    EXPECT_EQ(asBase->name, QStringLiteral("sub"));

    auto base = std::make_shared<TestOptions>();
    const QByteArray baseData = KeyedArchiver::archivedData(base, &error);
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectOfClass<TestSubOptions>(baseData, &error));
    EXPECT_EQ(error.code(), platform::kCoderReadCorruptError);
}

TEST(KeyedArchiver, WritesThePlatformsLayout)
{
    auto child = std::make_shared<TestChild>();
    child->label = QStringLiteral("inner");
    auto options = std::make_shared<TestOptions>();
    options->name = QStringLiteral("inner");  // equal to the child's label: stored once
    options->child = child;
    options->sameChild = child;
    Error error;
    const QByteArray data = KeyedArchiver::archivedData(options, &error);
    ASSERT_FALSE(data.isEmpty()) << qPrintable(error.description());

    platform::PropertyListFormat format{};
    const QVariantMap tree = platform::readPropertyList(data, &format, &error).toMap();
    EXPECT_EQ(format, platform::PropertyListFormat::Binary);
    EXPECT_EQ(tree.value(QStringLiteral("$archiver")).toString(), QStringLiteral("NSKeyedArchiver"));
    EXPECT_EQ(tree.value(QStringLiteral("$version")).toLongLong(), 100000);
    const QVariantList objects = tree.value(QStringLiteral("$objects")).toList();
    ASSERT_FALSE(objects.isEmpty());
    EXPECT_EQ(objects.first().toString(), QStringLiteral("$null"));
    const QVariant rootRef = tree.value(QStringLiteral("$top")).toMap().value(QStringLiteral("root"));
    ASSERT_EQ(rootRef.metaType(), QMetaType::fromType<PlistUid>());
    const QVariantMap root = objects.value(qsizetype(rootRef.value<PlistUid>().value)).toMap();
    const QVariantMap rootClass = objects.value(qsizetype(root.value(QStringLiteral("$class")).value<PlistUid>().value)).toMap();
    EXPECT_EQ(rootClass.value(QStringLiteral("$classname")).toString(), QStringLiteral("XRTestOptions"));
    EXPECT_EQ(rootClass.value(QStringLiteral("$classes")).toStringList(), TestOptions::codingClassHierarchy());
    EXPECT_EQ(root.value(QStringLiteral("child")), root.value(QStringLiteral("sameChild")));
    EXPECT_EQ(root.value(QStringLiteral("nothing")), ref(0));
    EXPECT_EQ(root.value(QStringLiteral("frame")).toString(), QStringLiteral("{{0, 0}, {0, 0}}"));
    EXPECT_TRUE(root.contains(QStringLiteral("$$escaped")));
    EXPECT_EQ(objects.count(QVariant(QStringLiteral("inner"))), 1);
    int childObjects = 0;
    for (const QVariant& object : objects)
        childObjects += object.toMap().value(QStringLiteral("$classname")) == QStringLiteral("XRTestChild");
    EXPECT_EQ(childObjects, 1);
}

TEST(KeyedArchiver, RoundTripsEveryKindOfValue)
{
    auto child = std::make_shared<TestChild>();
    child->label = QStringLiteral("c");
    auto options = std::make_shared<TestOptions>();
    options->name = QStringLiteral("Ünïcode ✓");
    options->count = std::numeric_limits<qint32>::min();
    options->big = std::numeric_limits<qint64>::max();
    options->scale = 0.1;
    options->ratio = 0.3f;
    options->enabled = true;
    options->frame = QRectF(-1.5, 0.1, 1920, 1080);
    options->child = child;
    options->escaped = 3;
    options->settings = {{QStringLiteral("list"), QVariantList{qint64(1), QStringLiteral("two"), QByteArray("3")}},
                         {QStringLiteral("nested"), QVariantMap{{QStringLiteral("deep"), true}}},
                         {QStringLiteral("huge"), std::numeric_limits<quint64>::max()},
                         {QStringLiteral("real"), 2.75}};
    Error error;
    const QByteArray data = KeyedArchiver::archivedData(options, &error);
    ASSERT_FALSE(data.isEmpty()) << qPrintable(error.description());
    const auto back = KeyedUnarchiver::unarchivedObjectOfClass<TestOptions>(data, &error);
    ASSERT_TRUE(back) << qPrintable(error.description());
    EXPECT_EQ(back->name, options->name);
    EXPECT_EQ(back->count, options->count);
    EXPECT_EQ(back->big, options->big);
    EXPECT_EQ(back->scale, options->scale);
    EXPECT_EQ(back->ratio, options->ratio);
    EXPECT_TRUE(back->enabled);
    EXPECT_EQ(back->frame, options->frame);
    ASSERT_TRUE(back->child);
    EXPECT_EQ(back->child->label, QStringLiteral("c"));
    EXPECT_FALSE(back->sameChild);
    EXPECT_EQ(back->escaped, 3);
    EXPECT_EQ(back->settings, options->settings);
    EXPECT_EQ(back->settings.value(QStringLiteral("huge")).metaType().id(), QMetaType::ULongLong);
}

TEST(KeyedArchiver, RefusesValuesItCannotArchive)
{
    Error error;
    EXPECT_TRUE(KeyedArchiver::archivedData(QVariantMap{{QStringLiteral("colour"), QVariant(QSizeF(1, 2))}}, &error).isEmpty());
    EXPECT_EQ(error.code(), platform::kCoderInvalidValueError);
    EXPECT_TRUE(KeyedArchiver::archivedData(QVariantList{QVariant()}, &error).isEmpty());
    EXPECT_EQ(error.code(), platform::kCoderInvalidValueError);
}

// The archive goes through plistutil (an independent reader and writer) and still decodes.
TEST(KeyedArchiver, ArchiveSurvivesPlistutil)
{
    const QString plistutil = QStandardPaths::findExecutable(QStringLiteral("plistutil"));
    if (plistutil.isEmpty())
        GTEST_SKIP() << "plistutil is not installed";
    auto options = std::make_shared<TestOptions>();
    options->name = QStringLiteral("converted");
    options->child = std::make_shared<TestChild>();
    Error error;
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.bplist"));
    const QString out = dir.filePath(QStringLiteral("out.xml"));
    QFile file(in);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(KeyedArchiver::archivedData(options, &error));
    file.close();
    QProcess process;
    process.start(plistutil, {QStringLiteral("-i"), in, QStringLiteral("-o"), out});
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0);
    QFile xml(out);
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    const auto back = KeyedUnarchiver::unarchivedObjectOfClass<TestOptions>(xml.readAll(), &error);
    ASSERT_TRUE(back) << qPrintable(error.description());
    EXPECT_EQ(back->name, QStringLiteral("converted"));
    EXPECT_TRUE(back->child);
}

struct GeometryCase
{
    QRectF rect;
    const char* text;
};

class KeyedArchiverGeometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(KeyedArchiverGeometry, WritesAndReadsThePlatformsRectStrings)
{
    EXPECT_EQ(KeyedArchiver::stringFromRect(GetParam().rect), QString::fromUtf8(GetParam().text));
    EXPECT_EQ(KeyedUnarchiver::rectFromString(QString::fromUtf8(GetParam().text)), GetParam().rect);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyedArchiverGeometry,
                         testing::Values(GeometryCase{QRectF(0, 0, 1920, 1080), "{{0, 0}, {1920, 1080}}"},
                                         GeometryCase{QRectF(-1.5, 2.25, 3, 4), "{{-1.5, 2.25}, {3, 4}}"},
                                         GeometryCase{QRectF(0.1, 0, 1e20, 0), "{{0.10000000000000001, 0}, {1e+20, 0}}"}));

TEST(KeyedArchiverGeometry, PointsSizesAndLenientParsing)
{
    EXPECT_EQ(KeyedArchiver::stringFromPoint(QPointF(3, -4.5)), QStringLiteral("{3, -4.5}"));
    EXPECT_EQ(KeyedArchiver::stringFromSize(QSizeF(640, 480)), QStringLiteral("{640, 480}"));
    EXPECT_EQ(KeyedUnarchiver::sizeFromString(QStringLiteral("{640,480}")), QSizeF(640, 480));
    EXPECT_EQ(KeyedUnarchiver::pointFromString(QStringLiteral("{7}")), QPointF(7, 0));
    EXPECT_EQ(KeyedUnarchiver::rectFromString(QStringLiteral("garbage")), QRectF());
}

struct CorruptArchive
{
    const char* name;
    QByteArray data;
    qint64 code;
};

class KeyedUnarchiverRefuses : public testing::TestWithParam<CorruptArchive> {};

TEST_P(KeyedUnarchiverRefuses, DamagedArchivesWithAnError)
{
    platform::registerCodingClass<TestOptions>();
    Error error;
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectOfClasses(kEveryPlainClass + TestOptions::codingClassHierarchy().mid(0, 1),
                                                            GetParam().data, &error)
                     .isValid());
    EXPECT_EQ(error.domain(), platform::NSCocoaErrorDomain);
    EXPECT_EQ(error.code(), GetParam().code);
}

namespace {

const QVariantMap kArrayClass = classInfo({QStringLiteral("NSArray"), QStringLiteral("NSObject")});
const QVariantMap kDictionaryClass = classInfo({QStringLiteral("NSDictionary"), QStringLiteral("NSObject")});

QVariantMap arrayOf(const QVariantList& refs, quint64 classUid)
{
    return {{QStringLiteral("NS.objects"), refs}, {QStringLiteral("$class"), ref(classUid)}};
}

QByteArray nestedArrays(int depth)
{
    QVariantList objects;
    for (int i = 1; i <= depth; ++i)
        objects.append(arrayOf({ref(quint64(i + 1))}, quint64(depth + 2)));
    objects.append(QStringLiteral("leaf"));
    objects.append(kArrayClass);
    return archive(objects);
}

// Array i holds array i + 1 twice: without sharing decoded results this costs 2^depth steps.
QByteArray doublingArrays(int depth)
{
    QVariantList objects;
    for (int i = 1; i <= depth; ++i)
        objects.append(arrayOf({ref(quint64(i + 1)), ref(quint64(i + 1))}, quint64(depth + 2)));
    objects.append(qint64(1));
    objects.append(kArrayClass);
    return archive(objects);
}

// Claims NSDictionary among its superclasses; the claim must not matter.
QByteArray unknownClassClaimingAnAllowedSuperclass()
{
    return archive({QVariantMap{{QStringLiteral("NS.keys"), QVariantList()}, {QStringLiteral("NS.objects"), QVariantList()},
                                {QStringLiteral("$class"), ref(2)}},
                    classInfo({QStringLiteral("XRUnknown"), QStringLiteral("NSDictionary"), QStringLiteral("NSObject")})});
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyedUnarchiverRefuses,
    testing::Values(
        CorruptArchive{"not_a_property_list", QByteArray("not an archive"), platform::kCoderReadCorruptError},
        CorruptArchive{"no_objects", platform::writePropertyList(QVariantMap{{QStringLiteral("$top"), QVariantMap()}},
                                                                 platform::PropertyListFormat::Binary, nullptr),
                       platform::kCoderReadCorruptError},
        CorruptArchive{"no_root", archive({QStringLiteral("x")}, {}), platform::kCoderValueNotFoundError},
        CorruptArchive{"nil_root", archive({QStringLiteral("x")}, {{QStringLiteral("root"), ref(0)}}),
                       platform::kCoderValueNotFoundError},
        CorruptArchive{"root_not_a_reference", archive({}, {{QStringLiteral("root"), QStringLiteral("inline")}}),
                       platform::kCoderReadCorruptError},
        CorruptArchive{"reference_past_the_end", archive({QStringLiteral("x")}, {{QStringLiteral("root"), ref(99)}}),
                       platform::kCoderReadCorruptError},
        CorruptArchive{"huge_reference", archive({}, {{QStringLiteral("root"), ref(std::numeric_limits<quint64>::max())}}),
                       platform::kCoderReadCorruptError},
        CorruptArchive{"element_past_the_end", archive({arrayOf({ref(40)}, 2), kArrayClass}), platform::kCoderReadCorruptError},
        CorruptArchive{"array_containing_itself", archive({arrayOf({ref(1)}, 2), kArrayClass}), platform::kCoderReadCorruptError},
        CorruptArchive{"array_holding_nil", archive({arrayOf({ref(0)}, 2), kArrayClass}), platform::kCoderReadCorruptError},
        CorruptArchive{"array_holding_inline_value", archive({arrayOf({qint64(5)}, 2), kArrayClass}),
                       platform::kCoderReadCorruptError},
        CorruptArchive{"objects_not_a_list", archive({QVariantMap{{QStringLiteral("NS.objects"), QStringLiteral("x")},
                                                                  {QStringLiteral("$class"), ref(2)}},
                                                      kArrayClass}),
                       platform::kCoderReadCorruptError},
        CorruptArchive{"class_is_itself", archive({QVariantMap{{QStringLiteral("$class"), ref(1)}}}),
                       platform::kCoderReadCorruptError},
        CorruptArchive{"class_not_a_dictionary", archive({QVariantMap{{QStringLiteral("$class"), ref(2)}}, qint64(3)}),
                       platform::kCoderReadCorruptError},
        CorruptArchive{"no_class", archive({QVariantMap{{QStringLiteral("NS.objects"), QVariantList()}}}),
                       platform::kCoderReadCorruptError},
        CorruptArchive{"unknown_class_claiming_an_allowed_superclass", unknownClassClaimingAnAllowedSuperclass(),
                       platform::kCoderReadCorruptError},
        CorruptArchive{"keys_and_objects_mismatch",
                       archive({QVariantMap{{QStringLiteral("NS.keys"), QVariantList{ref(3)}},
                                            {QStringLiteral("NS.objects"), QVariantList()},
                                            {QStringLiteral("$class"), ref(2)}},
                                kDictionaryClass, QStringLiteral("k")}),
                       platform::kCoderReadCorruptError},
        CorruptArchive{"number_as_key",
                       archive({QVariantMap{{QStringLiteral("NS.keys"), QVariantList{ref(3)}},
                                            {QStringLiteral("NS.objects"), QVariantList{ref(3)}},
                                            {QStringLiteral("$class"), ref(2)}},
                                kDictionaryClass, qint64(4)}),
                       platform::kCoderReadCorruptError},
        CorruptArchive{"bare_list_as_object", archive(QVariantList{QVariant(QVariantList{qint64(1)})}), platform::kCoderReadCorruptError},
        CorruptArchive{"too_deep", nestedArrays(400), platform::kCoderReadCorruptError},
        CorruptArchive{"custom_object_with_wrong_scalar_type",
                       archive({QVariantMap{{QStringLiteral("count"), QStringLiteral("twelve")}, {QStringLiteral("$class"), ref(2)}},
                                classInfo(TestOptions::codingClassHierarchy())}),
                       platform::kCoderReadCorruptError},
        CorruptArchive{"custom_object_with_int32_overflow",
                       archive({QVariantMap{{QStringLiteral("count"), qint64(1) << 40}, {QStringLiteral("$class"), ref(2)}},
                                classInfo(TestOptions::codingClassHierarchy())}),
                       platform::kCoderReadCorruptError},
        CorruptArchive{"custom_object_with_inline_object",
                       archive({QVariantMap{{QStringLiteral("child"), qint64(3)}, {QStringLiteral("$class"), ref(2)}},
                                classInfo(TestOptions::codingClassHierarchy())}),
                       platform::kCoderReadCorruptError},
        CorruptArchive{"custom_object_with_child_of_wrong_class",
                       archive({QVariantMap{{QStringLiteral("child"), ref(3)}, {QStringLiteral("$class"), ref(2)}},
                                classInfo(TestOptions::codingClassHierarchy()), QStringLiteral("not a child")}),
                       platform::kCoderReadCorruptError},
        CorruptArchive{"custom_object_with_number_as_rect",
                       archive({QVariantMap{{QStringLiteral("frame"), qint64(3)}, {QStringLiteral("$class"), ref(2)}},
                                classInfo(TestOptions::codingClassHierarchy())}),
                       platform::kCoderReadCorruptError}),
    [](const testing::TestParamInfo<CorruptArchive>& info) { return std::string(info.param.name); });

TEST(KeyedUnarchiver, SharedReferencesAreDecodedOnce)
{
    Error error;
    const QVariant root = KeyedUnarchiver::unarchivedObjectOfClasses(kEveryPlainClass, doublingArrays(60), &error);
    ASSERT_TRUE(root.isValid()) << qPrintable(error.description());
    QVariant leaf = root;
    for (int i = 0; i < 60; ++i)
        leaf = leaf.toList().value(1);
    EXPECT_EQ(leaf, QVariant(qint64(1)));
}

// An object shared between two places must be checked against each place's allowed classes, not only the first.
TEST(KeyedUnarchiver, ASharedObjectIsCheckedAgainstEveryAllowedList)
{
    KeyedUnarchiver unarchiver(archive({QStringLiteral("text"), arrayOf({ref(1)}, 3), kArrayClass},
                                       {{QStringLiteral("first"), ref(2)}, {QStringLiteral("second"), ref(2)}}));
    EXPECT_EQ(unarchiver.decodeObjectOfClasses({QStringLiteral("NSArray"), QStringLiteral("NSString")}, QStringLiteral("first")).toList(),
              QVariantList{QStringLiteral("text")});
    EXPECT_FALSE(unarchiver.decodeObjectOfClasses({QStringLiteral("NSArray"), QStringLiteral("NSNumber")}, QStringLiteral("second")).isValid());
    EXPECT_EQ(unarchiver.error().code(), platform::kCoderReadCorruptError);
    // After a failure every call answers nil, 0 or NO.
    EXPECT_FALSE(unarchiver.decodeObjectOfClasses({QStringLiteral("NSArray"), QStringLiteral("NSString")}, QStringLiteral("first")).isValid());
    EXPECT_FALSE(unarchiver.containsValueForKey(QStringLiteral("first")));
}

TEST(KeyedUnarchiver, MissingKeysGiveZeroWithoutAnError)
{
    KeyedUnarchiver unarchiver(archive({QStringLiteral("x")}));
    EXPECT_FALSE(unarchiver.containsValueForKey(QStringLiteral("absent")));
    EXPECT_FALSE(unarchiver.decodeBool(QStringLiteral("absent")));
    EXPECT_EQ(unarchiver.decodeInt32(QStringLiteral("absent")), 0);
    EXPECT_EQ(unarchiver.decodeDouble(QStringLiteral("absent")), 0.0);
    EXPECT_FALSE(unarchiver.decodeObjectOfClass(QStringLiteral("NSString"), QStringLiteral("absent")).isValid());
    EXPECT_EQ(unarchiver.decodeRect(QStringLiteral("absent")), QRectF());
    EXPECT_TRUE(unarchiver.error().isNull());
}

TEST(KeyedUnarchiver, InsecureDecodingTakesAnyKnownClass)
{
    const QByteArray data = fixture("archive-plain.xml");
    KeyedUnarchiver unarchiver(data);
    unarchiver.setRequiresSecureCoding(false);
    EXPECT_EQ(unarchiver.decodeObjectOfClasses({}, QStringLiteral("root")).toMap().size(), 9);
    EXPECT_TRUE(unarchiver.error().isNull());
}
