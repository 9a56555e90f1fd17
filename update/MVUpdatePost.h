#pragma once

#include "update/MVUpdateItem.h"

#include <QUrl>
#include <QVariantMap>

// A news post of a feed's track.
class MVUpdatePost : public MVUpdateItem
{
public:
    QString title() const { return mTitle; }
    void setTitle(const QString& value) { mTitle = value; }
    QUrl postURL() const { return mPostURL; }
    void setPostURL(const QUrl& value) { mPostURL = value; }
    QString dateString() const override { return mDateString; }
    void setDateString(const QString& value) { mDateString = value; }
    QString minimumAppBuild() const override { return mMinimumAppBuild; }
    void setMinimumAppBuild(const QString& value) { mMinimumAppBuild = value; }
    QString maximumAppBuild() const override { return mMaximumAppBuild; }
    void setMaximumAppBuild(const QString& value) { mMaximumAppBuild = value; }
    QString minimumSystemVersion() const override { return mMinimumSystemVersion; }
    void setMinimumSystemVersion(const QString& value) { mMinimumSystemVersion = value; }
    QString maximumSystemVersion() const override { return mMaximumSystemVersion; }
    void setMaximumSystemVersion(const QString& value) { mMaximumSystemVersion = value; }

    QDateTime date() const override { return update::dateFromFeedText(mDateString); }
    // {"date": date text, "title": title}; a member whose value is absent is left out.
    QVariantMap identifier() const;

private:
    QString mTitle;
    QUrl mPostURL;
    QString mDateString;
    QString mMinimumAppBuild;
    QString mMaximumAppBuild;
    QString mMinimumSystemVersion;
    QString mMaximumSystemVersion;
};
