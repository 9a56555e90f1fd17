#pragma once

#include <QDateTime>
#include <QString>

// Everything a feed lists (updates and news posts): a date and the bounds of the builds and systems it is for.
class MVUpdateItem
{
public:
    virtual ~MVUpdateItem() = default;
    // Invalid when the date text does not read.
    virtual QDateTime date() const = 0;
    virtual QString dateString() const = 0;
    // Empty when absent.
    virtual QString minimumAppBuild() const = 0;
    virtual QString maximumAppBuild() const = 0;
    virtual QString minimumSystemVersion() const = 0;
    virtual QString maximumSystemVersion() const = 0;
};

namespace update {
// The feed's date texts ("yyyy-MM-dd HH:mm:ss") read in America/Los_Angeles, without the locale's help: one
// fixed-format reader for updates and posts alike. Invalid when the text does not read.
QDateTime dateFromFeedText(const QString& text);
}
