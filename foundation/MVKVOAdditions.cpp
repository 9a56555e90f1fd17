#include "foundation/MVKVOAdditions.h"

#include "foundation/CollectionAdditions.h"
#include "foundation/MVStringAdditions.h"

#include <QLocale>

namespace foundation {

namespace {

QString describe(const QVariant& value, int depth)
{
    const QString indent(4 * (depth + 1), QLatin1Char(' '));
    const QString closingIndent(4 * depth, QLatin1Char(' '));
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        QStringList items;
        for (const QVariant& item : list)
            items << indent + describe(item, depth + 1);
        return QStringLiteral("(\n%1\n%2)").arg(items.join(QStringLiteral(",\n")), closingIndent);
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QString text = QStringLiteral("{\n");
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            text += indent + it.key() + QStringLiteral(" = ") + describe(it.value(), depth + 1) + QStringLiteral(";\n");
        return text + closingIndent + QLatin1Char('}');
    }
    default:
        break;
    }
    if (isNullObject(value))
        return QStringLiteral("<null>");
    if (value.metaType() == QMetaType::fromType<MVObservablePtr>()) {
        const MVObservablePtr object = value.value<MVObservablePtr>();
        if (object)
            return QStringLiteral("<%1: %2>").arg(object->observableClass().name(),
                                                  QString::asprintf("%p", static_cast<const void*>(object.get())));
        return QStringLiteral("nil");
    }
    return value.toString();
}

}  // namespace

QSet<QString> keyPathsOfInterestForObserving(const MVObservableClass& cls)
{
    return cls.keyPathsOfInterestForObserving();
}

QSet<QString> keysForAllProperties(const MVObservableClass& cls)
{
    QSet<QString> keys;
    for (const MVObservableClass::Property& property : cls.ownProperties())
        keys.insert(property.name);
    return keys;
}

QSet<QString> mv_allPropertyNames(const MVObservable& object)
{
    QSet<QString> names;
    for (const MVObservableClass* cls = &object.observableClass(); cls && cls->superclass(); cls = cls->superclass())
        names += keysForAllProperties(*cls);
    return names;
}

QVariantMap mv_dictionaryOfPropertyValues(const MVObservable& object, const QStringList& names)
{
    QVariantMap values;
    for (const QString& name : names) {
        const QVariant value = object.valueForKey(name);
        if (value.isValid())
            values.insert(name, value);
    }
    return values;
}

QString mv_descriptionOfProperty(const QString& name, const QVariant& value)
{
    if (!value.isValid())
        return QStringLiteral("%1 = nil").arg(name);
    return QStringLiteral("%1 = %2").arg(name, mv_descriptionOfValue(value));
}

QVariantMap mv_propertyDescriptions(const QVariantMap& values)
{
    QVariantMap descriptions;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        descriptions.insert(it.key(), mv_descriptionOfProperty(it.key(), it.value()));
    return descriptions;
}

QString mv_descriptionOfProperties(const MVObservable& object, const QStringList& names)
{
    const QVariantMap lines = mv_propertyDescriptions(mv_dictionaryOfPropertyValues(object, names));
    QStringList ordered;
    for (const QString& name : names)
        ordered << lines.value(name, mv_descriptionOfProperty(name, QVariant())).toString();
    return ordered.join(QLatin1Char('\n'));
}

QString mv_descriptionUsingProperties(const MVObservable& object, const QStringList& names)
{
    QString description = QStringLiteral("<%1: %2>").arg(object.observableClass().name(),
                                                       QString::asprintf("%p", static_cast<const void*>(&object)));
    const QString lines = mv_descriptionOfProperties(object, names);
    if (!lines.isEmpty())
        description += QStringLiteral(" properties = {\n%1\n}").arg(stringByPrefixingLinesWith(lines, QStringLiteral("\t")));
    return description;
}

QString mv_descriptionUsingAllProperties(const MVObservable& object)
{
    const QSet<QString> names = mv_allPropertyNames(object);
    return mv_descriptionUsingProperties(object, QStringList(names.cbegin(), names.cend()));
}

QString mv_descriptionOfValue(const QVariant& value)
{
    return describe(value, 0);
}

}  // namespace foundation
