#include "foundation/MVObservable.h"

#include "foundation/CollectionAdditions.h"

#include "platform/NotificationCenter.h"

#include <map>
#include <mutex>
#include <thread>

using namespace foundation;

namespace {

// What an announcement tells the observers of one key.
struct KeyChange
{
    QString key;
    bool prior = false;
    QVariant oldValue;  // valid when some observer asked for it
    QVariant newValue;
};

struct KeyFilter
{
    QString key;
    unsigned options = 0;
    bool matches(const KeyChange& change) const { return change.key == key; }
};

QVariant boxed(const QVariant& value)
{
    return value.isValid() ? value : nullObject();
}

QVariantMap changeDictionary(const KeyChange& change, unsigned options)
{
    QVariantMap dictionary{{NSKeyValueChangeKindKey, NSKeyValueChangeSetting}};
    if (change.prior)
        dictionary.insert(NSKeyValueChangeNotificationIsPriorKey, true);
    if (options & NSKeyValueObservingOptionOld)
        dictionary.insert(NSKeyValueChangeOldKey, boxed(change.oldValue));
    if (!change.prior && (options & NSKeyValueObservingOptionNew))
        dictionary.insert(NSKeyValueChangeNewKey, boxed(change.newValue));
    return dictionary;
}

class KeyPathNode;

}  // namespace

struct MVObservation::State
{
    platform::detail::ObserverRegistry<KeyFilter, KeyChange> registry;

    // An announced change whose did has not come yet.
    struct Pending
    {
        std::thread::id thread;
        QString key;
        QVariant oldValue;
    };
    std::mutex mutex;
    std::vector<Pending> pending;                             // guarded by mutex
    std::map<quint64, std::shared_ptr<KeyPathNode>> keyPaths;  // guarded by mutex; by the id of their first key's entry
};

namespace {

// Observes "first.rest" of `root`: an observation of `first` on the root that moves an observation of `rest`
// to whatever object `first` holds after each change.
class KeyPathNode
{
public:
    KeyPathNode(MVObservable* root, QString keyPath, unsigned options, MVObservationHandler handler)
        : m_root(root), m_keyPath(std::move(keyPath)), m_options(options), m_handler(std::move(handler))
    {
        const qsizetype dot = m_keyPath.indexOf(QLatin1Char('.'));
        m_first = m_keyPath.left(dot);
        m_rest = m_keyPath.mid(dot + 1);
    }

    // The root's observation state goes with the root: the object the rest of the path runs through may live
    // on, and must not call back into a root that is gone.
    ~KeyPathNode() { detach(); }

    const QString& first() const { return m_first; }

    // The first key changed (prior) or has changed.
    void firstKeyChanged(bool prior)
    {
        if (prior) {
            const QVariant oldValue =
                (m_options & NSKeyValueObservingOptionOld) ? m_root->valueForKeyPath(m_keyPath) : QVariant();
            {
                std::lock_guard lock(m_mutex);
                m_oldValue = oldValue;
            }
            if (m_options & NSKeyValueObservingOptionPrior)
                m_handler(m_keyPath, m_root, changeDictionary({m_keyPath, true, oldValue, {}}, m_options));
            return;
        }
        attach();
        QVariant oldValue;
        {
            std::lock_guard lock(m_mutex);
            oldValue = std::exchange(m_oldValue, QVariant());
        }
        const QVariant newValue =
            (m_options & NSKeyValueObservingOptionNew) ? m_root->valueForKeyPath(m_keyPath) : QVariant();
        m_handler(m_keyPath, m_root, changeDictionary({m_keyPath, false, oldValue, newValue}, m_options));
    }

    // Moves the observation of the rest of the path to the object that the first key holds now.
    void attach()
    {
        detach();
        const QVariant inner = m_root->valueForKey(m_first);
        if (inner.metaType() != QMetaType::fromType<MVObservablePtr>())
            return;
        const MVObservablePtr object = inner.value<MVObservablePtr>();
        if (!object)
            return;
        MVObservable* root = m_root;
        const QString keyPath = m_keyPath;
        MVObservationHandler handler = m_handler;
        const MVObservation token = object->addObserver(
            m_rest, m_options & ~NSKeyValueObservingOptionInitial,
            [root, keyPath, handler](const QString&, MVObservable*, const QVariantMap& change) {
                handler(keyPath, root, change);
            });
        std::lock_guard lock(m_mutex);
        m_innerToken = token;
    }

    void detach()
    {
        MVObservation token;
        {
            std::lock_guard lock(m_mutex);
            token = std::exchange(m_innerToken, {});
        }
        MVObservable::removeObservation(token);
    }

private:
    MVObservable* m_root;  // the node lives in the root's own observation state
    QString m_keyPath;
    QString m_first;
    QString m_rest;
    unsigned m_options;
    MVObservationHandler m_handler;

    std::mutex m_mutex;
    QVariant m_oldValue;                 // guarded by m_mutex, between prior and did
    MVObservation m_innerToken;           // guarded by m_mutex
};

}  // namespace

namespace foundation::detail {

bool isNilValue(const QVariant& value)
{
    return !value.isValid() || isNullObject(value);
}

void raiseNilValueForKey(const QString& key)
{
    platform::raise(platform::NSInvalidArgumentException,
                    QStringLiteral("setNilValueForKey: could not set nil as the value for the key %1.").arg(key));
}

void raiseUnconvertibleValueForKey(const QString& key, const QVariant& value)
{
    platform::raise(platform::NSInvalidArgumentException,
                    QStringLiteral("a value of type %1 cannot be set for the key %2.")
                        .arg(QString::fromUtf8(value.metaType().name() ? value.metaType().name() : "unknown"), key));
}

}  // namespace foundation::detail

// MARK: - MVObservableClass

MVObservableClass::MVObservableClass(QString name, const MVObservableClass* superclass)
    : m_name(std::move(name)), m_superclass(superclass)
{
}

MVObservableClass& MVObservableClass::property(const QString& name, Getter getter, Setter setter,
                                               MVPropertyNotification notification)
{
    m_properties.push_back({name, std::move(getter), std::move(setter), notification});
    return *this;
}

MVObservableClass& MVObservableClass::keyPathsForValuesAffecting(const QString& key, const QSet<QString>& keys)
{
    m_affectingKeys[key] += keys;
    return *this;
}

MVObservableClass& MVObservableClass::keyPathsOfInterestForObserving(const QSet<QString>& keyPaths)
{
    m_keyPathsOfInterest = keyPaths;
    return *this;
}

const MVObservableClass::Property* MVObservableClass::propertyNamed(const QString& key) const
{
    for (const MVObservableClass* cls = this; cls; cls = cls->m_superclass) {
        for (const Property& property : cls->m_properties)
            if (property.name == key)
                return &property;
    }
    return nullptr;
}

QStringList MVObservableClass::keysAffectedBy(const QString& key) const
{
    QStringList affected;
    QStringList queue{key};
    while (!queue.isEmpty()) {
        const QString changed = queue.takeFirst();
        for (const MVObservableClass* cls = this; cls; cls = cls->m_superclass) {
            for (auto it = cls->m_affectingKeys.cbegin(); it != cls->m_affectingKeys.cend(); ++it) {
                if (it.value().contains(changed) && it.key() != key && !affected.contains(it.key())) {
                    affected.append(it.key());
                    queue.append(it.key());
                }
            }
        }
    }
    return affected;
}

// MARK: - MVObservable

MVObservable::MVObservable() : m_state(std::make_shared<MVObservation::State>()) {}

MVObservable::MVObservable(const MVObservable&) : MVObservable() {}

MVObservable& MVObservable::operator=(const MVObservable&)
{
    return *this;
}

MVObservable::~MVObservable() = default;

const MVObservableClass& MVObservable::staticObservableClass()
{
    static const MVObservableClass cls(QStringLiteral("NSObject"), nullptr);
    return cls;
}

const MVObservableClass& MVObservable::observableClass() const
{
    return staticObservableClass();
}

QVariant MVObservable::valueForKey(const QString& key) const
{
    if (const MVObservableClass::Property* property = observableClass().propertyNamed(key))
        return property->get(*this);
    return valueForUndefinedKey(key);
}

void MVObservable::setValue(const QVariant& value, const QString& key)
{
    const MVObservableClass::Property* property = observableClass().propertyNamed(key);
    if (!property || !property->set) {
        setValueForUndefinedKey(value, key);
        return;
    }
    if (property->notification == MVPropertyNotification::Manual) {
        property->set(*this, value);
        return;
    }
    willChangeValueForKey(key);
    // The did must follow even when the setter refuses the value, or the pending change would never end.
    try {
        property->set(*this, value);
    } catch (...) {
        didChangeValueForKey(key);
        throw;
    }
    didChangeValueForKey(key);
}

QVariant MVObservable::valueForUndefinedKey(const QString& key) const
{
    platform::raise(NSUnknownKeyException,
                    QStringLiteral("<%1 %2> is not key value coding-compliant for the key %3.")
                        .arg(observableClass().name(), QString::asprintf("%p", static_cast<const void*>(this)), key));
}

void MVObservable::setValueForUndefinedKey(const QVariant&, const QString& key)
{
    platform::raise(NSUnknownKeyException,
                    QStringLiteral("<%1 %2> is not key value coding-compliant for the key %3.")
                        .arg(observableClass().name(), QString::asprintf("%p", static_cast<const void*>(this)), key));
}

namespace {

// The value of `key` in a level of a key path that is not the first.
QVariant valueOfLevel(const QVariant& level, const QString& key)
{
    if (foundation::detail::isNilValue(level))
        return {};
    if (level.metaType() == QMetaType::fromType<MVObservablePtr>()) {
        const MVObservablePtr object = level.value<MVObservablePtr>();
        return object ? object->valueForKey(key) : QVariant();
    }
    if (level.metaType() == QMetaType::fromType<QVariantMap>())
        return level.toMap().value(key);
    platform::raise(NSUnknownKeyException,
                    QStringLiteral("a value of type %1 is not key value coding-compliant for the key %2.")
                        .arg(QString::fromUtf8(level.metaType().name()), key));
}

}  // namespace

QVariant MVObservable::valueForKeyPath(const QString& keyPath) const
{
    const QStringList keys = keyPath.split(QLatin1Char('.'));
    QVariant value = valueForKey(keys.first());
    for (qsizetype i = 1; i < keys.size(); ++i)
        value = valueOfLevel(value, keys[i]);
    return value;
}

void MVObservable::setValueForKeyPath(const QVariant& value, const QString& keyPath)
{
    const qsizetype dot = keyPath.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        setValue(value, keyPath);
        return;
    }
    const QVariant level = valueForKeyPath(keyPath.left(dot));
    const QString key = keyPath.mid(dot + 1);
    if (foundation::detail::isNilValue(level))
        return;
    if (level.metaType() == QMetaType::fromType<MVObservablePtr>()) {
        if (const MVObservablePtr object = level.value<MVObservablePtr>())
            object->setValue(value, key);
        return;
    }
    // A dictionary held as a value cannot be changed in place.
    platform::raise(NSUnknownKeyException,
                    QStringLiteral("a value of type %1 cannot be set through for the key %2.")
                        .arg(QString::fromUtf8(level.metaType().name()), key));
}

bool MVObservable::validateValue(QVariant*, const QString&, platform::Error*)
{
    return true;
}

void MVObservable::willChangeValueForKey(const QString& key)
{
    announce(key, true);
    for (const QString& dependent : observableClass().keysAffectedBy(key))
        announce(dependent, true);
}

void MVObservable::didChangeValueForKey(const QString& key)
{
    const QStringList dependents = observableClass().keysAffectedBy(key);
    for (auto it = dependents.crbegin(); it != dependents.crend(); ++it)
        announce(*it, false);
    announce(key, false);
}

void MVObservable::announce(const QString& key, bool prior)
{
    unsigned wanted = 0;
    bool observed = false;
    for (const KeyFilter& filter : m_state->registry.filters()) {
        if (filter.key == key) {
            wanted |= filter.options;
            observed = true;
        }
    }
    const std::thread::id thread = std::this_thread::get_id();

    KeyChange change{key, prior, {}, {}};
    if (prior) {
        if (wanted & NSKeyValueObservingOptionOld)
            change.oldValue = valueForKey(key);
        {
            std::lock_guard lock(m_state->mutex);
            m_state->pending.push_back({thread, key, change.oldValue});
        }
        if (!(wanted & NSKeyValueObservingOptionPrior))
            return;
    } else {
        {
            std::lock_guard lock(m_state->mutex);
            auto& pending = m_state->pending;
            for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
                if (it->thread == thread && it->key == key) {
                    change.oldValue = it->oldValue;
                    pending.erase(std::next(it).base());
                    break;
                }
            }
        }
        if (!observed)
            return;
        if (wanted & NSKeyValueObservingOptionNew)
            change.newValue = valueForKey(key);
    }
    m_state->registry.deliver(change);
}

MVObservation MVObservable::addObserver(const QString& keyPath, unsigned options, MVObservationHandler handler)
{
    MV_PARAMETER_ASSERT(!keyPath.isEmpty());
    MV_PARAMETER_ASSERT(handler != nullptr);
    if (keyPath.contains(QLatin1Char('.')))
        return addKeyPathObserver(keyPath, options, std::move(handler));
    return addKeyObserver(keyPath, options, std::move(handler));
}

MVObservation MVObservable::addKeyObserver(const QString& key, unsigned options, MVObservationHandler handler)
{
    if (options & NSKeyValueObservingOptionInitial) {
        QVariantMap change{{NSKeyValueChangeKindKey, NSKeyValueChangeSetting}};
        if (options & NSKeyValueObservingOptionNew)
            change.insert(NSKeyValueChangeNewKey, boxed(valueForKey(key)));
        handler(key, this, change);
    }
    MVObservable* object = this;
    const platform::ObserverToken token = m_state->registry.add(
        {key, options}, [object, key, options, handler = std::move(handler)](const KeyChange& change) {
            if (change.prior && !(options & NSKeyValueObservingOptionPrior))
                return;
            handler(key, object, changeDictionary(change, options));
        });
    return MVObservation(m_state, token.id());
}

MVObservation MVObservable::addKeyPathObserver(const QString& keyPath, unsigned options, MVObservationHandler handler)
{
    if (options & NSKeyValueObservingOptionInitial) {
        QVariantMap change{{NSKeyValueChangeKindKey, NSKeyValueChangeSetting}};
        if (options & NSKeyValueObservingOptionNew)
            change.insert(NSKeyValueChangeNewKey, boxed(valueForKeyPath(keyPath)));
        handler(keyPath, this, change);
    }
    auto node = std::make_shared<KeyPathNode>(this, keyPath, options, std::move(handler));
    node->attach();
    const platform::ObserverToken token = m_state->registry.add(
        {node->first(), NSKeyValueObservingOptionPrior},
        [node](const KeyChange& change) { node->firstKeyChanged(change.prior); });
    {
        std::lock_guard lock(m_state->mutex);
        m_state->keyPaths.emplace(token.id(), node);
    }
    return MVObservation(m_state, token.id());
}

bool MVObservable::removeObserver(const MVObservation& observation)
{
    if (observation.m_state.lock() != m_state)
        return false;
    return removeObservation(observation);
}

bool MVObservable::removeObservation(const MVObservation& observation)
{
    const std::shared_ptr<MVObservation::State> state = observation.m_state.lock();
    if (!state)
        return false;
    std::shared_ptr<KeyPathNode> node;
    {
        std::lock_guard lock(state->mutex);
        if (auto it = state->keyPaths.find(observation.m_id); it != state->keyPaths.end()) {
            node = it->second;
            state->keyPaths.erase(it);
        }
    }
    const bool removed = state->registry.remove(platform::ObserverToken(observation.m_id));
    if (node)
        node->detach();
    return removed;
}
