#include "foundation/ArrayAdditions.h"

#include "foundation/MVObservable.h"
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QVariantHash>
#include <QVariantMap>

namespace foundation {

namespace arraydetail {

void requireArgument(bool holds)
{
    MV_PARAMETER_ASSERT(holds);
}

}  // namespace arraydetail

namespace {

QVariant valueForKey(const QVariant& object, const QString& key)
{
    switch (object.metaType().id()) {
    case QMetaType::QVariantMap:
        return object.toMap().value(key);
    case QMetaType::QVariantHash:
        return object.toHash().value(key);
    default:
        break;
    }
    if (object.metaType() == QMetaType::fromType<MVObservablePtr>()) {
        if (const MVObservablePtr observable = object.value<MVObservablePtr>())
            return observable->valueForKey(key);
    }
    return {};
}

QVariant valueForKeyPath(const QVariant& object, const QString& keyPath)
{
    QVariant value = object;
    for (const QString& key : keyPath.split(u'.'))
        value = valueForKey(value, key);
    return value;
}

template<typename V>
int threeWay(const V& a, const V& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

qsizetype indexOfObjectWithValue(const QVariantList& array, const QVariant& value, const QString& key)
{
    for (qsizetype index = 0; index < array.size(); ++index)
        if (valueForKey(array.at(index), key) == value)
            return index;
    return NSNotFound;
}

QVariant objectWithValue(const QVariantList& array, const QVariant& value, const QString& key)
{
    const qsizetype index = indexOfObjectWithValue(array, value, key);
    return index == NSNotFound ? QVariant() : array.at(index);
}

QStringList componentsEnclosedWith(const QStringList& array, const QString& enclosure)
{
    return componentsEnclosedBy(array, enclosure, enclosure);
}

QStringList componentsEnclosedBy(const QStringList& array, const QString& prefix, const QString& suffix)
{
    QStringList result;
    result.reserve(array.size());
    for (const QString& element : array)
        result.append(prefix + element + suffix);
    return result;
}

qsizetype ajustedInsertionIndex(qsizetype index, const IndexSet& indexes)
{
    const auto below = static_cast<qsizetype>(std::distance(indexes.begin(), indexes.lower_bound(index)));
    return std::max<qsizetype>(0, index - below);
}

int compareObjects(const QVariant& a, const QVariant& b)
{
    if (!a.isValid() || !b.isValid())
        return threeWay(a.isValid(), b.isValid());
    if (platform::isPropertyListNumber(a) && platform::isPropertyListNumber(b)) {
        const bool integral = !platform::isPropertyListReal(a) && !platform::isPropertyListReal(b);
        // Integers keep all 64 bits; a double would merge neighbours above 2^53.
        if (integral && a.metaType().id() != QMetaType::ULongLong && b.metaType().id() != QMetaType::ULongLong)
            return threeWay(a.toLongLong(), b.toLongLong());
        return threeWay(a.toDouble(), b.toDouble());
    }
    if (a.metaType().id() == QMetaType::QString && b.metaType().id() == QMetaType::QString)
        return threeWay(QString::compare(a.toString(), b.toString(), Qt::CaseSensitive), 0);
    if (a.metaType().id() == QMetaType::QDateTime && b.metaType().id() == QMetaType::QDateTime)
        return threeWay(a.toDateTime().toMSecsSinceEpoch(), b.toDateTime().toMSecsSinceEpoch());
    return 0;
}

QVariantList sortedArrayUsingKey(const QVariantList& array, const QString& keyPath, bool ascending,
                                 const std::function<int(const QVariant&, const QVariant&)>& comparison)
{
    MV_PARAMETER_ASSERT(static_cast<bool>(comparison));
    struct Keyed
    {
        QVariant key;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<size_t>(array.size()));
    for (qsizetype index = 0; index < array.size(); ++index)
        keyed.push_back({valueForKeyPath(array.at(index), keyPath), index});
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        const int order = comparison(a.key, b.key);
        return ascending ? order < 0 : order > 0;
    });
    QVariantList result;
    result.reserve(array.size());
    for (const Keyed& entry : keyed)
        result.append(array.at(entry.index));
    return result;
}

}  // namespace foundation
