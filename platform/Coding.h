#pragma once

// Objects that go into keyed archives (option records, presets, export options, phone messages).
//
// A class T that archives itself derives from Coding and provides
//     static QStringList codingClassHierarchy();             // {"XRMouseOptions", "NSObject"}: itself, then its
//                                                             // superclasses, as "$classname" and "$classes" name them
//     QStringList classHierarchy() const override { return codingClassHierarchy(); }
//     void encodeWithCoder(KeyedArchiver& coder) const override;
//     static std::shared_ptr<T> decode(KeyedUnarchiver& coder);   // nullptr when the archive does not make a T
// and is registered once with registerCodingClass<T>() (KeyedUnarchiver::decodeObjectOfClass<T> and
// unarchivedObjectOfClass<T> register T themselves). Secure decoding then takes an object of a class only when
// the caller's allowed-class list names that class or one of the superclasses we know for it: the list in the
// archive is never trusted for that.

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace platform {

class KeyedArchiver;
class KeyedUnarchiver;

class Coding
{
public:
    virtual ~Coding() = default;

    // The class first, then its superclasses up to "NSObject".
    virtual QStringList classHierarchy() const = 0;
    QString className() const { return classHierarchy().value(0); }

    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

using CodingPtr = std::shared_ptr<Coding>;

// A set of plain values, archived as "NSSet" with "NS.objects". Sets decode as QVariantList.
struct CodingSet
{
    QVariantList objects;
    bool operator==(const CodingSet&) const = default;
};

// The key of the root object of a top-level archive.
inline const QString kKeyedArchiveRootObjectKey = QStringLiteral("root");

// Codes of NSCocoaErrorDomain for archives.
inline constexpr qint64 kCoderReadCorruptError = 4864;
inline constexpr qint64 kCoderValueNotFoundError = 4865;
inline constexpr qint64 kCoderInvalidValueError = 4866;

// Class names of the platform's plain objects, for allowed-class lists.
inline const QString kNSObjectClass = QStringLiteral("NSObject");
inline const QString kNSStringClass = QStringLiteral("NSString");
inline const QString kNSMutableStringClass = QStringLiteral("NSMutableString");
inline const QString kNSNumberClass = QStringLiteral("NSNumber");
inline const QString kNSDataClass = QStringLiteral("NSData");
inline const QString kNSMutableDataClass = QStringLiteral("NSMutableData");
inline const QString kNSDateClass = QStringLiteral("NSDate");
inline const QString kNSURLClass = QStringLiteral("NSURL");
inline const QString kNSArrayClass = QStringLiteral("NSArray");
inline const QString kNSMutableArrayClass = QStringLiteral("NSMutableArray");
inline const QString kNSDictionaryClass = QStringLiteral("NSDictionary");
inline const QString kNSMutableDictionaryClass = QStringLiteral("NSMutableDictionary");
inline const QString kNSSetClass = QStringLiteral("NSSet");
inline const QString kNSMutableSetClass = QStringLiteral("NSMutableSet");

// The plain property-list classes that archived dictionaries of settings are decoded with.
inline QStringList plistClasses()
{
    return {kNSArrayClass, kNSDictionaryClass, kNSNumberClass, kNSStringClass, kNSDataClass};
}

namespace coding {

using Factory = std::function<CodingPtr(KeyedUnarchiver&)>;

// Thread-safe. Registering a name again replaces its entry.
void registerClass(const QStringList& hierarchy, Factory factory);

// The hierarchy we know for a class name: the plain classes above and registered classes; empty when unknown.
QStringList classHierarchy(const QString& className);

// Empty for plain classes and unknown names.
Factory factory(const QString& className);

}  // namespace coding

// Registers T once per process; later calls cost nothing.
template <class T>
void registerCodingClass()
{
    static const bool registered = [] {
        coding::registerClass(T::codingClassHierarchy(), [](KeyedUnarchiver& coder) -> CodingPtr { return T::decode(coder); });
        return true;
    }();
    (void)registered;
}

}  // namespace platform

Q_DECLARE_METATYPE(platform::CodingPtr)
Q_DECLARE_METATYPE(platform::CodingSet)
