#pragma once

// Class-level observing helpers and property introspection over the per-class property tables of MVObservable,
// for observers that follow every field of a record and for debugging descriptions.

#include "foundation/MVObservable.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace foundation {

// The key paths the class names for observers that follow all its fields; empty unless the class names some.
QSet<QString> keyPathsOfInterestForObserving(const MVObservableClass& cls);
template<class T>
QSet<QString> keyPathsOfInterestForObserving()
{
    return keyPathsOfInterestForObserving(T::staticObservableClass());
}

// The names of the properties that the class itself declares (not those of its superclasses).
QSet<QString> keysForAllProperties(const MVObservableClass& cls);
template<class T>
QSet<QString> keysForAllProperties()
{
    return keysForAllProperties(T::staticObservableClass());
}

// The names of all properties of the object's class and its superclasses, up to but not including the root.
QSet<QString> mv_allPropertyNames(const MVObservable& object);
// name → value read by key-value coding; names whose value is nil are left out.
QVariantMap mv_dictionaryOfPropertyValues(const MVObservable& object, const QStringList& names);
// "name = description", or "name = nil" when there is no value.
QString mv_descriptionOfProperty(const QString& name, const QVariant& value);
// name → the line above, for each entry.
QVariantMap mv_propertyDescriptions(const QVariantMap& values);
// The lines of the listed properties, in the list's order, joined by line feeds.
QString mv_descriptionOfProperties(const MVObservable& object, const QStringList& names);
// "<Class: 0x…>", followed, when there are lines, by " properties = {\n" + every line prefixed by a tab and
// ended by a line feed + "\n}".
QString mv_descriptionUsingProperties(const MVObservable& object, const QStringList& names);
QString mv_descriptionUsingAllProperties(const MVObservable& object);

// The platform's description of a value: numbers and booleans as numbers, text as it is, lists as "(…)",
// dictionaries as "{ key = value; }" over indented lines, an observable object as "<Class: 0x…>".
QString mv_descriptionOfValue(const QVariant& value);

}  // namespace foundation
