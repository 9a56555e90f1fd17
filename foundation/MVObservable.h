#pragma once

// Key-value coding and observing for our own objects.
//
// A class that wants its properties read, set and observed by name derives from MVObservable and describes its
// properties once, in a per-class table (MVObservableClass) built in a function-local static:
//
//     const MVObservableClass& XRMouseOptions::staticObservableClass()
//     {
//         static const MVObservableClass cls = MVObservableClass("XRMouseOptions", &MVObservable::staticObservableClass())
//             .property("showMouseClicks", &XRMouseOptions::showMouseClicks, &XRMouseOptions::setShowMouseClicks)
//             .property("visualizerStyleID", &XRMouseOptions::visualizerStyleID, &XRMouseOptions::setVisualizerStyleID);
//         return cls;
//     }
//     const MVObservableClass& observableClass() const override { return staticObservableClass(); }
//
// Values travel as QVariant; a nested observable object travels as MVObservablePtr, so "camera.size" reaches a
// property of an object held by another. setValue() wraps the setter in willChangeValueForKey() and
// didChangeValueForKey(), which is what observers hear. A plain setter announces nothing by itself; one that
// should (because other code changes the value and bindings must follow) calls changeValueForKey(), and is then
// declared with MVPropertyNotification::Manual so that setValue() does not announce it twice.
//
// A class overrides setValue() to add behaviour of its own to changes made by key (bindings): the option records
// compare the new value with valueForKey() and post their notification only on a real change.
//
// Copies are values: a copy has the same property values and no observers; assigning keeps the target's
// observers and announces nothing.
//
// Thread-safety: registering and removing observers and announcing changes are thread-safe; observers are
// called on the thread that made the change, synchronously, outside every lock. Reading and writing the
// properties themselves is as safe as the class's accessors make it.

#include "platform/Error.h"
#include "platform/Exception.h"

#include <QHash>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

class MVObservable;
using MVObservablePtr = std::shared_ptr<MVObservable>;
Q_DECLARE_METATYPE(MVObservablePtr)

namespace foundation {

// The platform's names and values, so change dictionaries read as they do there.
inline const QString NSUnknownKeyException = QStringLiteral("NSUnknownKeyException");

enum NSKeyValueObservingOptions : unsigned {
    NSKeyValueObservingOptionNew = 0x01,
    NSKeyValueObservingOptionOld = 0x02,
    NSKeyValueObservingOptionInitial = 0x04,
    NSKeyValueObservingOptionPrior = 0x08,
};

// Only settings are announced: collection mutations (insertion, removal, replacement) are not modelled.
inline constexpr int NSKeyValueChangeSetting = 1;

inline const QString NSKeyValueChangeKindKey = QStringLiteral("kind");
inline const QString NSKeyValueChangeNewKey = QStringLiteral("new");
inline const QString NSKeyValueChangeOldKey = QStringLiteral("old");
inline const QString NSKeyValueChangeNotificationIsPriorKey = QStringLiteral("notificationIsPrior");

// A nil old or new value appears in a change dictionary as foundation::nullObject().

}  // namespace foundation

// Called with the observed key path, the object it was registered on and the change dictionary.
using MVObservationHandler = std::function<void(const QString& keyPath, MVObservable* object, const QVariantMap& change)>;

// Identifies one observation; hand it back to removeObserver(). Removing through a token whose object is gone
// does nothing, so an owner may remove in any order.
class MVObservation
{
public:
    MVObservation() = default;
    bool isValid() const { return m_id != 0; }

private:
    friend class MVObservable;
    struct State;
    MVObservation(std::weak_ptr<State> state, quint64 id) : m_state(std::move(state)), m_id(id) {}

    std::weak_ptr<State> m_state;
    quint64 m_id = 0;
};

enum class MVPropertyNotification {
    Automatic,  // setValue() announces the change around the setter
    Manual,     // the setter announces itself (through changeValueForKey() or will/did)
};

// The properties of one class, in declaration order, and its superclass's table. Built once and then only read.
class MVObservableClass
{
public:
    using Getter = std::function<QVariant(const MVObservable&)>;
    using Setter = std::function<void(MVObservable&, const QVariant&)>;

    struct Property
    {
        QString name;
        Getter get;
        Setter set;  // empty for a read-only property
        MVPropertyNotification notification = MVPropertyNotification::Automatic;
    };

    MVObservableClass(QString name, const MVObservableClass* superclass);

    // A read-only property (a derived value such as exportAPI).
    template<class C, class R>
    MVObservableClass& property(const QString& name, R (C::*getter)() const);
    template<class C, class R, class A>
    MVObservableClass& property(const QString& name, R (C::*getter)() const, void (C::*setter)(A),
                                MVPropertyNotification notification = MVPropertyNotification::Automatic);
    // A property reached through callables, for values that no single accessor pair gives.
    MVObservableClass& property(const QString& name, Getter getter, Setter setter = {},
                                MVPropertyNotification notification = MVPropertyNotification::Automatic);

    // Observers of `key` are also told when any of `keys` changes (keys of the same object).
    MVObservableClass& keyPathsForValuesAffecting(const QString& key, const QSet<QString>& keys);
    // The key paths an observer that follows every field of the record should watch.
    MVObservableClass& keyPathsOfInterestForObserving(const QSet<QString>& keyPaths);

    const QString& name() const { return m_name; }
    const MVObservableClass* superclass() const { return m_superclass; }
    // This class's own properties, in declaration order.
    const std::vector<Property>& ownProperties() const { return m_properties; }
    // Looks through this class, then its superclasses; null when no class declares the key.
    const Property* propertyNamed(const QString& key) const;
    // Empty unless the class (not a superclass) named them.
    QSet<QString> keyPathsOfInterestForObserving() const { return m_keyPathsOfInterest; }
    // The keys whose observers must also hear of a change of `key`, through every level of dependence.
    QStringList keysAffectedBy(const QString& key) const;

private:
    template<class T>
    static QVariant toVariant(T value);
    template<class T>
    static T fromVariant(const QVariant& value, const QString& key);

    QString m_name;
    const MVObservableClass* m_superclass = nullptr;
    std::vector<Property> m_properties;
    QHash<QString, QSet<QString>> m_affectingKeys;
    QSet<QString> m_keyPathsOfInterest;
};

class MVObservable
{
public:
    MVObservable();
    MVObservable(const MVObservable& other);
    MVObservable& operator=(const MVObservable& other);
    virtual ~MVObservable();

    // The root class, "NSObject", declares no property.
    static const MVObservableClass& staticObservableClass();
    virtual const MVObservableClass& observableClass() const;

    // Key-value coding. An unknown key goes to valueForUndefinedKey() / setValueForUndefinedKey(), which raise
    // NSUnknownKeyException. Setting a value that does not convert to the property's type, or nil for a number
    // or boolean, raises NSInvalidArgumentException; nil for any other type sets its empty value.
    virtual QVariant valueForKey(const QString& key) const;
    virtual void setValue(const QVariant& value, const QString& key);
    virtual QVariant valueForUndefinedKey(const QString& key) const;
    virtual void setValueForUndefinedKey(const QVariant& value, const QString& key);

    // Dotted key paths through nested observable objects and dictionaries (QVariantMap). A nil level gives nil
    // (reading) or does nothing (setting); a level that is neither raises NSUnknownKeyException.
    QVariant valueForKeyPath(const QString& keyPath) const;
    void setValueForKeyPath(const QVariant& value, const QString& keyPath);

    // What a binding asks before it sets: may replace *value, or refuse with an error. The default accepts.
    virtual bool validateValue(QVariant* value, const QString& key, platform::Error* error);

    // Announce a change of `key` around it. Pairs nest and may interleave across threads; every will needs its
    // did on the same thread. Observers of keys that depend on `key` hear of it too.
    void willChangeValueForKey(const QString& key);
    void didChangeValueForKey(const QString& key);

    // Observes a key or a dotted key path (re-attached whenever an intermediate object is replaced). The handler
    // gets the change dictionary that `options` ask for (NSKeyValueObservingOptions); with the Initial option it
    // is called once before this returns. A null handler or an empty key path raises NSInvalidArgumentException.
    MVObservation addObserver(const QString& keyPath, unsigned options, MVObservationHandler handler);
    // Returns false when the token is not registered here (any more). When another thread is inside the
    // handler, waits until it has returned, unless that is the calling thread.
    bool removeObserver(const MVObservation& observation);
    // The same without naming the object: does nothing when the object is gone, so a holder of a token that
    // does not keep the object alive can always let go of it safely.
    static bool removeObservation(const MVObservation& observation);

protected:
    // For setters that announce themselves: sets field to value between will and did.
    template<class T, class U>
    void changeValueForKey(T& field, U&& value, const QString& key)
    {
        willChangeValueForKey(key);
        field = std::forward<U>(value);
        didChangeValueForKey(key);
    }

private:
    void announce(const QString& key, bool prior);
    MVObservation addKeyObserver(const QString& key, unsigned options, MVObservationHandler handler);
    MVObservation addKeyPathObserver(const QString& keyPath, unsigned options, MVObservationHandler handler);

    std::shared_ptr<MVObservation::State> m_state;
};

namespace foundation::detail {

template<class T>
struct IsSharedPtr : std::false_type {};
template<class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type { using Element = T; };

[[noreturn]] void raiseNilValueForKey(const QString& key);
[[noreturn]] void raiseUnconvertibleValueForKey(const QString& key, const QVariant& value);
bool isNilValue(const QVariant& value);

}  // namespace foundation::detail

template<class T>
QVariant MVObservableClass::toVariant(T value)
{
    if constexpr (std::is_same_v<T, QVariant>) {
        return value;
    } else if constexpr (foundation::detail::IsSharedPtr<T>::value) {
        using Element = typename foundation::detail::IsSharedPtr<T>::Element;
        if constexpr (std::is_base_of_v<MVObservable, Element>)
            return value ? QVariant::fromValue(MVObservablePtr(std::move(value))) : QVariant();
        else
            return QVariant::fromValue(std::move(value));
    } else {
        return QVariant::fromValue(std::move(value));
    }
}

template<class T>
T MVObservableClass::fromVariant(const QVariant& value, const QString& key)
{
    if constexpr (std::is_same_v<T, QVariant>) {
        return value;
    } else {
        if (foundation::detail::isNilValue(value)) {
            if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>)
                foundation::detail::raiseNilValueForKey(key);
            else
                return T{};
        }
        if constexpr (foundation::detail::IsSharedPtr<T>::value) {
            using Element = typename foundation::detail::IsSharedPtr<T>::Element;
            if constexpr (std::is_base_of_v<MVObservable, Element>) {
                if (value.metaType() == QMetaType::fromType<MVObservablePtr>()) {
                    if (auto object = std::dynamic_pointer_cast<Element>(value.value<MVObservablePtr>()))
                        return object;
                }
                foundation::detail::raiseUnconvertibleValueForKey(key, value);
            }
        }
        if (value.metaType() == QMetaType::fromType<T>())
            return value.value<T>();
        QVariant converted = value;
        if (!converted.convert(QMetaType::fromType<T>()))
            foundation::detail::raiseUnconvertibleValueForKey(key, value);
        return converted.value<T>();
    }
}

template<class C, class R>
MVObservableClass& MVObservableClass::property(const QString& name, R (C::*getter)() const)
{
    static_assert(std::is_base_of_v<MVObservable, C>);
    return property(name, [getter](const MVObservable& object) {
        return toVariant<std::decay_t<R>>((static_cast<const C&>(object).*getter)());
    });
}

template<class C, class R, class A>
MVObservableClass& MVObservableClass::property(const QString& name, R (C::*getter)() const, void (C::*setter)(A),
                                               MVPropertyNotification notification)
{
    static_assert(std::is_base_of_v<MVObservable, C>);
    return property(
        name,
        [getter](const MVObservable& object) {
            return toVariant<std::decay_t<R>>((static_cast<const C&>(object).*getter)());
        },
        [setter, name](MVObservable& object, const QVariant& value) {
            (static_cast<C&>(object).*setter)(fromVariant<std::decay_t<A>>(value, name));
        },
        notification);
}
