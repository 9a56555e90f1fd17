#pragma once

#include <QString>
#include <QVariant>

// A formatter turns a value into display text and, where it can, text back into a value.
class MVFormatter
{
public:
    virtual ~MVFormatter();

    virtual QString stringForObjectValue(const QVariant& object) const = 0;
    // Stores the parsed value in *object (when given) and answers true; on failure answers false and, when
    // asked, puts a text for the user in *errorDescription. This base parses nothing.
    virtual bool getObjectValue(QVariant* object, const QString& string, QString* errorDescription) const;
};
