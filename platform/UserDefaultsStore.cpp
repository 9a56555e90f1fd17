#include "platform/UserDefaultsStore.h"

#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileSystemWatcher>
#include <QLocale>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <limits>

namespace platform {

namespace {

// File times come from the kernel's coarse clock: a replacement written within the same tick as the version we
// read, into a recycled inode and at the same size, would look unchanged. Versions younger than this are
// therefore read again at every lookup; older ones can only be followed by writes with later times.
constexpr qint64 kSettledAfterNs = 50'000'000;

bool isSettled(const UserDefaultsDomainFile::Stamp& stamp)
{
    if (!stamp.exists)
        return true;
    const qint64 nowNs = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
    return nowNs - std::max(stamp.modifiedNs, stamp.changedNs) > kSettledAfterNs;
}

Error invalidDomainError(const QString& name)
{
    return Error::posix(EINVAL, QStringLiteral("\u201c%1\u201d is not a valid defaults domain name.").arg(name));
}

// The leading number of a text, as the platform's text-to-number conversions read it: optional white space, an
// optional sign, digits (and for reals a fraction and an exponent); the rest is ignored.
QString leadingNumber(const QString& text, bool real)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    const qsizetype start = i;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    const auto digits = [&] {
        const qsizetype from = i;
        while (i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9')
            ++i;
        return i - from;
    };
    qsizetype count = digits();
    if (real) {
        if (i < text.size() && text.at(i) == u'.') {
            ++i;
            count += digits();
        }
        if (count > 0 && i < text.size() && (text.at(i) == u'e' || text.at(i) == u'E')) {
            const qsizetype mark = i;
            ++i;
            if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
                ++i;
            if (digits() == 0)
                i = mark;
        }
    }
    return count > 0 ? text.mid(start, i - start) : QString();
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    return a.metaType() == b.metaType() && a == b;
}

}  // namespace

namespace {
std::atomic<UserDefaultsStore*> s_standardReplacement{nullptr};
}  // namespace

void UserDefaultsStore::setStandard(UserDefaultsStore& store)
{
    s_standardReplacement.store(&store, std::memory_order_release);
}

UserDefaultsStore& UserDefaultsStore::standard()
{
    if (UserDefaultsStore* replacement = s_standardReplacement.load(std::memory_order_acquire))
        return *replacement;
    static UserDefaultsStore* store = [] {
        QStringList arguments;
        if (QCoreApplication::instance())
            arguments = QCoreApplication::arguments().mid(1);
        return new UserDefaultsStore(mainBundleIdentifier(), defaultDirectory(), arguments);
    }();
    return *store;
}

QString UserDefaultsStore::defaultDirectory()
{
    return configHome() + QStringLiteral("/tessaro");
}

bool UserDefaultsStore::isValidDomainName(const QString& name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

UserDefaultsStore::UserDefaultsStore(QString applicationDomain, QString directory, const QStringList& arguments)
    : m_applicationDomain(std::move(applicationDomain)), m_directory(std::move(directory)),
      m_arguments(parseArguments(arguments))
{
    if (!isValidDomainName(m_applicationDomain))
        MVLog(1, "UserDefaults: \u201c%s\u201d cannot name a defaults domain; the application domain stays empty",
              qUtf8Printable(m_applicationDomain));
    m_announced = mergedValues();
    startWatching();
}

UserDefaultsStore::~UserDefaultsStore() = default;

QString UserDefaultsStore::pathForDomain(const QString& name) const
{
    return m_directory + u'/' + name + QStringLiteral(".plist");
}

void UserDefaultsStore::startWatching()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    if (!QDir().mkpath(m_directory)) {
        MVLog(2, "UserDefaults: cannot make %s; changes by other processes are noticed at synchronize()",
              qUtf8Printable(m_directory));
        return;
    }
    // Every write replaces a domain file by renaming a new one over it, which changes the folder.
    m_watcher = std::make_unique<QFileSystemWatcher>(QStringList{m_directory});
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, m_watcher.get(),
                     [this] { announceChanges(); });
}

QStringList UserDefaultsStore::persistentSearchList() const
{
    QStringList domains;
    if (isValidDomainName(m_applicationDomain))
        domains << m_applicationDomain;
    for (const QString& suite : m_suites)
        if (!domains.contains(suite))
            domains << suite;
    return domains;
}

QVariantMap UserDefaultsStore::domainValues(const QString& name, bool* readable) const
{
    if (!isValidDomainName(name))
        return {};
    const UserDefaultsDomainFile file(pathForDomain(name));
    const UserDefaultsDomainFile::Stamp current = file.currentStamp();
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_cache.constFind(name);
        if (it != m_cache.constEnd() && it->stamp == current && isSettled(it->stamp))
            return it->values;
    }
    QVariantMap values;
    UserDefaultsDomainFile::Stamp stamp;
    Error error;
    if (!file.read(&values, &stamp, &error)) {
        MVLog(2, "UserDefaults: cannot read the domain %s: %s", qUtf8Printable(name),
              qUtf8Printable(error.description()));
        if (readable)
            *readable = false;
        std::lock_guard lock(m_mutex);
        return m_cache.value(name).values;
    }
    std::lock_guard lock(m_mutex);
    m_cache.insert(name, CachedDomain{values, stamp});
    return values;
}

QVariantMap UserDefaultsStore::mergedValues(bool* readable) const
{
    QStringList domains;
    QVariantMap merged;
    QVariantMap arguments;
    {
        std::lock_guard lock(m_mutex);
        domains = persistentSearchList();
        merged = m_registration;
        arguments = m_arguments;
    }
    for (auto it = domains.crbegin(); it != domains.crend(); ++it)
        merged.insert(domainValues(*it, readable));
    merged.insert(arguments);
    return merged;
}

QVariant UserDefaultsStore::valueForKey(const QString& key) const
{
    QStringList domains;
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_arguments.constFind(key); it != m_arguments.constEnd())
            return *it;
        domains = persistentSearchList();
    }
    for (const QString& domain : domains) {
        const QVariantMap values = domainValues(domain);
        if (const auto it = values.constFind(key); it != values.constEnd())
            return *it;
    }
    std::lock_guard lock(m_mutex);
    return m_registration.value(key);
}

QVariantMap UserDefaultsStore::dictionaryRepresentation() const
{
    return mergedValues();
}

bool UserDefaultsStore::setValue(const QString& key, const QVariant& value, Error* error)
{
    return setValueInDomain(key, value, m_applicationDomain, error);
}

bool UserDefaultsStore::removeValue(const QString& key, Error* error)
{
    return removeValueInDomain(key, m_applicationDomain, error);
}

QVariant UserDefaultsStore::valueInDomain(const QString& key, const QString& domain) const
{
    return domainValues(domain).value(key);
}

bool UserDefaultsStore::setValueInDomain(const QString& key, const QVariant& value, const QString& domain,
                                         Error* error)
{
    if (!value.isValid())
        return removeValueInDomain(key, domain, error);
    return modifyDomain(domain, [&](QVariantMap& values) {
        if (const auto it = values.constFind(key); it != values.constEnd() && sameValue(*it, value))
            return false;
        values.insert(key, value);
        return true;
    }, error);
}

bool UserDefaultsStore::removeValueInDomain(const QString& key, const QString& domain, Error* error)
{
    return modifyDomain(domain, [&](QVariantMap& values) { return values.remove(key) > 0; }, error);
}

QVariantMap UserDefaultsStore::persistentDomain(const QString& name) const
{
    return domainValues(name);
}

bool UserDefaultsStore::setPersistentDomain(const QString& name, const QVariantMap& values, Error* error)
{
    return modifyDomain(name, [&](QVariantMap& stored) {
        stored = values;
        return true;
    }, error);
}

bool UserDefaultsStore::removePersistentDomain(const QString& name, Error* error)
{
    if (!isValidDomainName(name))
        return fail(error, invalidDomainError(name));
    if (!UserDefaultsDomainFile(pathForDomain(name)).remove(error))
        return false;
    {
        std::lock_guard lock(m_mutex);
        m_cache.remove(name);
    }
    announceChanges();
    return true;
}

bool UserDefaultsStore::modifyDomain(const QString& name, const std::function<bool(QVariantMap&)>& change,
                                     Error* error)
{
    if (!isValidDomainName(name))
        return fail(error, invalidDomainError(name));
    QVariantMap values;
    UserDefaultsDomainFile::Stamp stamp;
    if (!UserDefaultsDomainFile(pathForDomain(name)).modify(change, &values, &stamp, error))
        return false;
    {
        std::lock_guard lock(m_mutex);
        m_cache.insert(name, CachedDomain{std::move(values), stamp});
    }
    announceChanges();
    return true;
}

void UserDefaultsStore::registerDefaults(const QVariantMap& defaults)
{
    {
        std::lock_guard lock(m_mutex);
        for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it) {
            if (it->isValid())
                m_registration.insert(it.key(), *it);
            else
                m_registration.remove(it.key());
        }
    }
    announceChanges();
}

QVariantMap UserDefaultsStore::registrationDomain() const
{
    std::lock_guard lock(m_mutex);
    return m_registration;
}

void UserDefaultsStore::setArguments(const QStringList& arguments)
{
    QVariantMap parsed = parseArguments(arguments);
    {
        std::lock_guard lock(m_mutex);
        m_arguments = std::move(parsed);
    }
    announceChanges();
}

QVariantMap UserDefaultsStore::argumentDomain() const
{
    std::lock_guard lock(m_mutex);
    return m_arguments;
}

QVariantMap UserDefaultsStore::parseArguments(const QStringList& arguments)
{
    QVariantMap parsed;
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument.size() < 2 || argument.at(0) != u'-')
            continue;
        const QString& text = arguments.at(++i);
        const QVariant value = readPropertyList(text.toUtf8(), nullptr, nullptr);
        parsed.insert(argument.mid(1), value.isValid() ? value : QVariant(text));
    }
    return parsed;
}

void UserDefaultsStore::addSuite(const QString& name)
{
    if (!isValidDomainName(name)) {
        MVLog(2, "UserDefaults: ignoring the suite \u201c%s\u201d: not a valid domain name", qUtf8Printable(name));
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_suites.contains(name))
            return;
        m_suites << name;
    }
    announceChanges();
}

void UserDefaultsStore::removeSuite(const QString& name)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_suites.removeAll(name) == 0)
            return;
    }
    announceChanges();
}

QStringList UserDefaultsStore::suites() const
{
    std::lock_guard lock(m_mutex);
    return m_suites;
}

bool UserDefaultsStore::synchronize()
{
    bool readable = true;
    std::vector<KeyChange> changes;
    {
        std::lock_guard announcing(m_announceMutex);
        const QVariantMap current = mergedValues(&readable);
        for (auto it = current.constBegin(); it != current.constEnd(); ++it) {
            const auto old = m_announced.constFind(it.key());
            if (old == m_announced.constEnd() || !sameValue(*old, *it))
                changes.push_back({it.key(), *it});
        }
        for (auto it = m_announced.constBegin(); it != m_announced.constEnd(); ++it)
            if (!current.contains(it.key()))
                changes.push_back({it.key(), QVariant()});
        m_announced = current;
    }
    if (changes.empty())
        return readable;
    NotificationCenter::defaultCenter().post(NSUserDefaultsDidChangeNotification, this);
    for (const KeyChange& change : changes)
        m_keyObservers.deliver(change);
    return readable;
}

void UserDefaultsStore::announceChanges()
{
    synchronize();
}

ObserverToken UserDefaultsStore::addObserverForKey(const QString& key, KeyCallback callback)
{
    return m_keyObservers.add(KeyFilter{key}, [callback = std::move(callback)](const KeyChange& change) {
        callback(change.key, change.value);
    });
}

void UserDefaultsStore::removeObserver(const ObserverToken& token)
{
    m_keyObservers.remove(token);
}

bool UserDefaultsStore::boolValue(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    if (isPropertyListNumber(value))
        return value.toDouble() != 0.0;
    if (value.metaType().id() != QMetaType::QString)
        return false;
    const QString text = value.toString();
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    while (i < text.size() && text.at(i) == u'0')
        ++i;
    return i < text.size() && QStringLiteral("YyTt123456789").contains(text.at(i));
}

qint64 UserDefaultsStore::integerValue(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (isPropertyListReal(value)) {
        const double real = value.toDouble();
        if (std::isnan(real))
            return 0;
        if (real >= 9.2233720368547758e18)
            return std::numeric_limits<qint64>::max();
        if (real <= -9.2233720368547758e18)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(real);
    }
    if (value.metaType().id() == QMetaType::ULongLong)
        return static_cast<qint64>(std::min<quint64>(value.toULongLong(), std::numeric_limits<qint64>::max()));
    if (isPropertyListNumber(value))
        return value.toLongLong();
    if (value.metaType().id() != QMetaType::QString)
        return 0;
    const QString number = leadingNumber(value.toString(), false);
    if (number.isEmpty())
        return 0;
    bool ok = false;
    const qint64 parsed = number.toLongLong(&ok);
    if (ok)
        return parsed;
    return number.startsWith(u'-') ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

double UserDefaultsStore::doubleValue(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? 1.0 : 0.0;
    if (isPropertyListNumber(value))
        return value.toDouble();
    if (value.metaType().id() != QMetaType::QString)
        return 0.0;
    const QString number = leadingNumber(value.toString(), true);
    return number.isEmpty() ? 0.0 : number.toDouble();
}

QString UserDefaultsStore::stringValue(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QString)
        return value.toString();
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (isPropertyListReal(value))
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (isPropertyListNumber(value))
        return value.toString();
    return {};
}

}  // namespace platform
