#pragma once

// Small helpers for value lists, dictionaries and sets. Objects travel as QVariant: a null (invalid) QVariant is
// "no object", and the null object below is the platform's placeholder that a collection can hold.

#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <initializer_list>
#include <type_traits>
#include <utility>

namespace foundation {

// The platform's null object: a value that stands for "nothing" and still counts as an element.
QVariant nullObject();
bool isNullObject(const QVariant& value);

}  // namespace foundation

// The first valid value of `values` before the first null object, or a null QVariant when there is none.
// `ignored` exists so that NSFIRST can be written the way the platform's variadic form is; call through NSFIRST.
QVariant _NSFIRST(int ignored, std::initializer_list<QVariant> values);

// NSFIRST(a, b, c) is the first of a, b, c that is a valid QVariant (values after a null object are not looked at).
#define NSFIRST(...) _NSFIRST(0, {__VA_ARGS__, ::foundation::nullObject()})

// Builds a dictionary from key and value pairs. A pair whose value is null (invalid) is left out; a later pair
// with an equal key replaces the earlier value. A null key ends the list, as the platform's nil terminator
// does, so the pairs after it are not used. Raises NSInvalidArgumentException when the first key is null.
QVariantMap NSMutableDictionaryWithKeysAndValues(std::initializer_list<std::pair<QString, QVariant>> pairs);
// The same pairs, the same rules: with value-typed dictionaries the immutable and mutable forms are one.
QVariantMap NSDictionaryWithKeysAndValues(std::initializer_list<std::pair<QString, QVariant>> pairs);

namespace foundation {

namespace detail {
template<typename T>
bool isNil(const T& object)
{
    if constexpr (std::is_same_v<T, QString>)
        return object.isNull();
    else if constexpr (std::is_same_v<T, QVariant>)
        return !object.isValid();
    else if constexpr (std::is_pointer_v<T>)
        return object == nullptr;
    else
        return false;
}
}  // namespace detail

// Set arithmetic that answers new sets and leaves its arguments unchanged.
template<typename T>
QSet<T> setIntersectingSet(const QSet<T>& set, const QSet<T>& other)
{
    QSet<T> result = set;
    result.intersect(other);
    return result;
}

// A nil object (a null QString, an invalid QVariant, a null pointer) gives a copy: a null QString compares equal
// to the empty string, which the set may hold.
template<typename T>
QSet<T> setByRemovingObject(const QSet<T>& set, const T& object)
{
    QSet<T> result = set;
    if (!detail::isNil(object))
        result.remove(object);
    return result;
}

template<typename T>
QSet<T> setByRemovingObjectsFromSet(const QSet<T>& set, const QSet<T>& removed)
{
    QSet<T> result = set;
    result.subtract(removed);
    return result;
}

template<typename T>
QSet<T> setByRemovingObjectsFromArray(const QSet<T>& set, const QList<T>& removed)
{
    QSet<T> result = set;
    for (const T& object : removed)
        result.remove(object);
    return result;
}

}  // namespace foundation
