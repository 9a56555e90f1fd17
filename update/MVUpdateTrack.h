#pragma once

#include "update/MVUpdate.h"
#include "update/MVUpdatePost.h"

#include <QDateTime>
#include <QVariantMap>

#include <memory>
#include <vector>

// One named group of a feed: its relevant updates and news posts in feed order. The application follows the track
// named "release". The record of posts already shown lives in the user defaults under MVUpdatePrefPostsCheckInfoKey.
class MVUpdateTrack
{
public:
    MVUpdateTrack(QString name, std::vector<std::shared_ptr<MVUpdate>> updates,
                  std::vector<std::shared_ptr<MVUpdatePost>> posts);

    QString name() const { return mName; }
    const std::vector<std::shared_ptr<MVUpdate>>& updates() const { return mUpdates; }
    const std::vector<std::shared_ptr<MVUpdatePost>>& posts() const { return mPosts; }

    // The newest update (the first of equals), or none; none as well when that one is skipped.
    std::shared_ptr<MVUpdate> recommendedUpdate() const;
    std::shared_ptr<MVUpdate> recommendedUpdateBefore(const QDateTime& date) const;
    // Posts of the last 30 days; a post whose date does not read counts as recent.
    std::vector<std::shared_ptr<MVUpdatePost>> recentPosts() const;
    // The recent posts not yet handled in this track.
    std::vector<std::shared_ptr<MVUpdatePost>> recommendedPosts() const;
    // This track's entry of the record, or an empty map.
    QVariantMap postsCheckInfo() const;
    // Records the posts as handled, and forgets handled posts older than 30 days.
    void updatePostsCheckInfoToHandlePosts(const std::vector<std::shared_ptr<MVUpdatePost>>& posts);

    // A handled post's stored date text, in the record's own form ("yyyy-MM-dd'T'HH:mm:ssZ") or the feed's
    // ("yyyy-MM-dd HH:mm:ss", America/Los_Angeles). Invalid when neither reads.
    static QDateTime dateOfHandledPost(const QString& text);

private:
    QString mName;
    std::vector<std::shared_ptr<MVUpdate>> mUpdates;
    std::vector<std::shared_ptr<MVUpdatePost>> mPosts;
};
