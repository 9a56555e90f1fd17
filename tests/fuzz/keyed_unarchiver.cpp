// Keyed unarchiver: any bytes, XML or binary, decoded securely as plain objects and as a class that reads every
// kind of value. A failure must come back as an error, never as a crash, a hang or a leak.

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <cstdint>
#include <cstdlib>

namespace {

class FuzzChild : public platform::Coding
{
public:
    static QStringList codingClassHierarchy() { return {QStringLiteral("XRFuzzChild"), QStringLiteral("NSObject")}; }
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override { coder.encodeObject(parent, QStringLiteral("parent")); }
    static std::shared_ptr<FuzzChild> decode(platform::KeyedUnarchiver& coder);

    platform::CodingPtr parent;
};

class FuzzRecord : public platform::Coding
{
public:
    static QStringList codingClassHierarchy() { return {QStringLiteral("XRFuzzRecord"), QStringLiteral("NSObject")}; }
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver&) const override {}
    static std::shared_ptr<FuzzRecord> decode(platform::KeyedUnarchiver& coder)
    {
        auto record = std::make_shared<FuzzRecord>();
        record->flag = coder.decodeBool(QStringLiteral("flag"));
        record->small = coder.decodeInt32(QStringLiteral("small"));
        record->large = coder.decodeInt64(QStringLiteral("large"));
        record->real = coder.decodeDouble(QStringLiteral("real")) + coder.decodeFloat(QStringLiteral("float"));
        record->frame = coder.decodeRect(QStringLiteral("frame"));
        record->origin = coder.decodePoint(QStringLiteral("origin"));
        record->size = coder.decodeSize(QStringLiteral("size"));
        record->name = coder.decodeString(QStringLiteral("name"));
        record->bytes = coder.decodeData(QStringLiteral("bytes"));
        record->child = coder.decodeObjectOfClass<FuzzChild>(QStringLiteral("child"));
        record->settings = coder.decodeObjectOfClasses(
            platform::plistClasses() + QStringList{platform::kNSSetClass, platform::kNSDateClass, platform::kNSURLClass},
            QStringLiteral("settings"));
        return record;
    }

    bool flag = false;
    qint32 small = 0;
    qint64 large = 0;
    double real = 0;
    QRectF frame;
    QPointF origin;
    QSizeF size;
    QString name;
    QByteArray bytes;
    std::shared_ptr<FuzzChild> child;
    QVariant settings;
};

std::shared_ptr<FuzzChild> FuzzChild::decode(platform::KeyedUnarchiver& coder)
{
    auto child = std::make_shared<FuzzChild>();
    child->parent = coder.decodeObjectOfClass<FuzzRecord>(QStringLiteral("parent"));
    return child;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    platform::registerCodingClass<FuzzRecord>();
    platform::registerCodingClass<FuzzChild>();
    platform::Error error;
    const QStringList plain = platform::plistClasses() +
                              QStringList{platform::kNSSetClass, platform::kNSDateClass, platform::kNSURLClass,
                                          FuzzRecord::codingClassHierarchy().first()};
    const QVariant root = platform::KeyedUnarchiver::unarchivedObjectOfClasses(plain, bytes, &error);
    if (!root.isValid() && error.isNull())
        std::abort();
    // A record whose child points back at it: the cycle must fail the decoding, not recurse without end.
    const auto record = platform::KeyedUnarchiver::unarchivedObjectOfClass<FuzzRecord>(bytes, &error);
    if (!record && error.isNull())
        std::abort();
    // Whatever decoded as plain objects must archive again.
    if (root.isValid() && root.metaType() != QMetaType::fromType<platform::CodingPtr>()) {
        if (platform::KeyedArchiver::archivedData(root, &error).isEmpty())
            std::abort();
    }
    return 0;
}
