#pragma once

// Additions to arrays (QList). Every function that answers an array answers a new one and leaves its argument
// unchanged; the functions that take a QList by non-const reference edit it in place.
//
// "Nil" is a default-constructed element: an invalid QVariant, a null QString, a null pointer or shared_ptr, an
// empty std::optional. Functions that answer "an element or nil" answer T() when there is none, so they suit
// arrays of objects, not of plain numbers.
//
// Misuse (an index out of bounds, a missing block, index and object counts that differ) raises
// NSInvalidArgumentException before anything changes. Thread-safety: none of these keep state.

#include "foundation/NSRange.h"
#include "platform/Exception.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>

namespace foundation {

// The platform's index set: ascending, each index once.
using IndexSet = std::set<qsizetype>;

// The reverse bit of the platform's enumeration options.
inline constexpr unsigned kEnumerationReverse = 1u << 1;

namespace arraydetail {

template<typename T>
struct IsOptional : std::false_type {};
template<typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template<typename T>
struct IsSharedPtr : std::false_type {};
template<typename T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

template<typename T>
bool isNil(const T& value)
{
    if constexpr (std::is_same_v<T, QVariant>)
        return !value.isValid();
    else if constexpr (std::is_same_v<T, QString>)
        return value.isNull();
    else if constexpr (std::is_pointer_v<T> || IsSharedPtr<T>::value)
        return value == nullptr;
    else if constexpr (IsOptional<T>::value)
        return !value.has_value();
    else
        return false;
}

template<typename T>
struct MappedElement { using type = T; };
template<typename T>
struct MappedElement<std::optional<T>> { using type = T; };

// Raises NSInvalidArgumentException when `holds` is false.
void requireArgument(bool holds);

}  // namespace arraydetail

// The first element, nil when empty.
template<typename T>
T firstObject(const QList<T>& array)
{
    return array.isEmpty() ? T() : array.first();
}

// The index of the first element whose value for `key` equals `value`, or NSNotFound. An element's value for a
// key is the entry of a dictionary element (QVariantMap or QVariantHash) or the value an observable element
// (MVObservablePtr) gives by key-value coding, which raises NSUnknownKeyException for a key it does not have;
// other elements have none.
qsizetype indexOfObjectWithValue(const QVariantList& array, const QVariant& value, const QString& key);
// That element, or nil.
QVariant objectWithValue(const QVariantList& array, const QVariant& value, const QString& key);

// For every object of `objects`, the index of the first element equal to it; objects not in the array add nothing.
template<typename T>
IndexSet indexesOfObjectsInSet(const QList<T>& array, const QSet<T>& objects)
{
    IndexSet indexes;
    for (const T& object : objects)
        if (const qsizetype index = array.indexOf(object); index >= 0)
            indexes.insert(index);
    return indexes;
}

template<typename T>
IndexSet indexesOfObjectsInArray(const QList<T>& array, const QList<T>& objects)
{
    return indexesOfObjectsInSet(array, QSet<T>(objects.begin(), objects.end()));
}

// Every element with `enclosure` before and after it.
QStringList componentsEnclosedWith(const QStringList& array, const QString& enclosure);
// Every element with `prefix` before and `suffix` after it.
QStringList componentsEnclosedBy(const QStringList& array, const QString& prefix, const QString& suffix);

// The elements for which `test` answers true, in order, or in reverse order with kEnumerationReverse. The test
// may set *stop to end the walk after the current element.
template<typename T>
QList<T> objectsWithOptions(const QList<T>& array, unsigned options,
                            const std::function<bool(const T& object, bool* stop)>& test)
{
    arraydetail::requireArgument(static_cast<bool>(test));
    QList<T> result;
    bool stop = false;
    const bool reverse = options & kEnumerationReverse;
    for (qsizetype n = 0; n < array.size() && !stop; ++n) {
        const T& object = array.at(reverse ? array.size() - 1 - n : n);
        if (test(object, &stop))
            result.append(object);
    }
    return result;
}

// The first element for which `test` (element, index, stop flag) answers true, or nil. The test may set *stop to
// end the walk.
template<typename T>
T mv_objectPassingTest(const QList<T>& array, const std::function<bool(const T& object, qsizetype index, bool* stop)>& test)
{
    arraydetail::requireArgument(static_cast<bool>(test));
    bool stop = false;
    for (qsizetype index = 0; index < array.size() && !stop; ++index)
        if (test(array.at(index), index, &stop))
            return array.at(index);
    return T();
}

// A copy without every element equal to `object`.
template<typename T>
QList<T> arrayByRemovingObject(const QList<T>& array, const T& object)
{
    QList<T> result;
    result.reserve(array.size());
    for (const T& element : array)
        if (!(element == object))
            result.append(element);
    return result;
}

// The elements, in order and with their repeats, that `removed` does not contain.
template<typename T>
QList<T> arrayByRemovingObjectsInArray(const QList<T>& array, const QList<T>& removed)
{
    QList<T> result;
    result.reserve(array.size());
    for (const T& element : array)
        if (!removed.contains(element))
            result.append(element);
    return result;
}

template<typename T>
QList<T> arrayByRemovingObjectsAtIndexes(const QList<T>& array, const IndexSet& indexes)
{
    arraydetail::requireArgument(indexes.empty() || (*indexes.begin() >= 0 && *indexes.rbegin() < array.size()));
    QList<T> result;
    result.reserve(array.size() - static_cast<qsizetype>(indexes.size()));
    for (qsizetype index = 0; index < array.size(); ++index)
        if (!indexes.contains(index))
            result.append(array.at(index));
    return result;
}

template<typename T>
QList<T> arrayByRemovingObjectAtIndex(const QList<T>& array, qsizetype index)
{
    return arrayByRemovingObjectsAtIndexes(array, IndexSet{index});
}

// `objects` go, in their order, to the positions `indexes` name in the result: the lowest index first, each index
// counted in the array as it is after the earlier insertions.
template<typename T>
void insertObjectsAtIndexes(QList<T>& array, const QList<T>& objects, const IndexSet& indexes)
{
    arraydetail::requireArgument(static_cast<qsizetype>(indexes.size()) == objects.size());
    qsizetype size = array.size();
    for (const qsizetype index : indexes)
        arraydetail::requireArgument(index >= 0 && index <= size++);
    qsizetype n = 0;
    for (const qsizetype index : indexes)
        array.insert(index, objects.at(n++));
}

template<typename T>
QList<T> arrayByInsertingObjects(const QList<T>& array, const QList<T>& objects, const IndexSet& indexes)
{
    QList<T> result = array;
    insertObjectsAtIndexes(result, objects, indexes);
    return result;
}

template<typename T>
QList<T> arrayByInsertingObject(const QList<T>& array, const T& object, qsizetype index)
{
    return arrayByInsertingObjects(array, QList<T>{object}, IndexSet{index});
}

// What `transform` answers for each element, in order; nil answers are left out (an optional's value is kept).
template<typename T, typename F>
auto mv_map(const QList<T>& array, F transform)
{
    using Answer = std::decay_t<std::invoke_result_t<F, const T&>>;
    QList<typename arraydetail::MappedElement<Answer>::type> result;
    result.reserve(array.size());
    for (const T& element : array) {
        Answer answer = transform(element);
        if (arraydetail::isNil(answer))
            continue;
        if constexpr (arraydetail::IsOptional<Answer>::value)
            result.append(std::move(*answer));
        else
            result.append(std::move(answer));
    }
    return result;
}

// Where to insert after the objects at `indexes` have been taken out: `index` minus the number of indexes below
// it, never below 0.
qsizetype ajustedInsertionIndex(qsizetype index, const IndexSet& indexes);

// The platform's compare: numbers by value (booleans count as 0 and 1), texts by their UTF-16 units, dates by
// time; nil sorts before everything. Values that cannot be compared count as equal.
int compareObjects(const QVariant& a, const QVariant& b);

// Sorted by the value each element has for `keyPath` (dot-separated keys, see indexOfObjectWithValue), compared
// by `comparison`. The sort is stable.
QVariantList sortedArrayUsingKey(const QVariantList& array, const QString& keyPath, bool ascending,
                                 const std::function<int(const QVariant&, const QVariant&)>& comparison = compareObjects);

// Inserts `objects` as one block starting at `index` (0 to the array's size).
template<typename T>
void insertObjects(QList<T>& array, const QList<T>& objects, qsizetype index)
{
    arraydetail::requireArgument(index >= 0 && index <= array.size());
    QList<T> result;
    result.reserve(array.size() + objects.size());
    result.append(array.mid(0, index));
    result.append(objects);
    result.append(array.mid(index));
    array = std::move(result);
}

// Takes the objects at `indexes` out and inserts them, in their order, at ajustedInsertionIndex(index, indexes).
template<typename T>
void moveObjectsAtIndexes(QList<T>& array, const IndexSet& indexes, qsizetype index)
{
    arraydetail::requireArgument(indexes.empty() || (*indexes.begin() >= 0 && *indexes.rbegin() < array.size()));
    const qsizetype insertion = ajustedInsertionIndex(index, indexes);
    arraydetail::requireArgument(insertion <= array.size() - static_cast<qsizetype>(indexes.size()));
    QList<T> moved;
    moved.reserve(static_cast<qsizetype>(indexes.size()));
    for (const qsizetype at : indexes)
        moved.append(array.at(at));
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
        array.removeAt(*it);
    insertObjects(array, moved, insertion);
}

// Removes and answers the first object; nil (and no change) when empty.
template<typename T>
T mv_popFirstObject(QList<T>& array)
{
    return array.isEmpty() ? T() : array.takeFirst();
}

// Removes and answers the last object; nil (and no change) when empty.
template<typename T>
T mv_popObject(QList<T>& array)
{
    return array.isEmpty() ? T() : array.takeLast();
}

template<typename T>
void mv_pushObject(QList<T>& array, const T& object)
{
    array.append(object);
}

}  // namespace foundation
