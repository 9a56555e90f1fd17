#include "update/MVUpdateTrack.h"

#include "platform/UserDefaultsStore.h"
#include "update/MVUpdater.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {

constexpr qint64 kRecentSeconds = 2592000;

QDateTime now()
{
    return MVUpdater::sharedUpdater().now();
}

}  // namespace

MVUpdateTrack::MVUpdateTrack(QString name, std::vector<std::shared_ptr<MVUpdate>> updates,
                             std::vector<std::shared_ptr<MVUpdatePost>> posts)
    : mName(std::move(name)), mUpdates(std::move(updates)), mPosts(std::move(posts))
{
}

std::shared_ptr<MVUpdate> MVUpdateTrack::recommendedUpdate() const
{
    std::shared_ptr<MVUpdate> choice;
    for (const auto& update : mUpdates) {
        if (!choice || MVUpdater::isVersionNewerThanVersion(update->version(), choice->version()))
            choice = update;
    }
    if (choice && MVUpdater::isUpdateIgnored(*choice))
        return nullptr;
    return choice;
}

std::shared_ptr<MVUpdate> MVUpdateTrack::recommendedUpdateBefore(const QDateTime& date) const
{
    if (!date.isValid())
        return nullptr;
    std::shared_ptr<MVUpdate> choice;
    for (const auto& update : mUpdates) {
        const QDateTime updateDate = update->date();
        if (!updateDate.isValid() || !(updateDate < date))
            continue;
        if (!choice || MVUpdater::isVersionNewerThanVersion(update->version(), choice->version()))
            choice = update;
    }
    if (choice && MVUpdater::isUpdateIgnored(*choice))
        return nullptr;
    return choice;
}

std::vector<std::shared_ptr<MVUpdatePost>> MVUpdateTrack::recentPosts() const
{
    const QDateTime limit = now().addSecs(-kRecentSeconds);
    std::vector<std::shared_ptr<MVUpdatePost>> recent;
    for (const auto& post : mPosts) {
        const QDateTime date = post->date();
        if (!date.isValid() || !(date < limit))
            recent.push_back(post);
    }
    return recent;
}

QVariantMap MVUpdateTrack::postsCheckInfo() const
{
    const QVariantMap record = platform::UserDefaultsStore::standard().valueForKey(MVUpdatePrefPostsCheckInfoKey).toMap();
    return record.value(mName).toMap();
}

std::vector<std::shared_ptr<MVUpdatePost>> MVUpdateTrack::recommendedPosts() const
{
    const QVariantList handled = postsCheckInfo().value(QStringLiteral("handledPosts")).toList();
    std::vector<std::shared_ptr<MVUpdatePost>> recommended;
    for (const auto& post : recentPosts()) {
        const QVariantMap identifier = post->identifier();
        const bool seen = std::any_of(handled.begin(), handled.end(),
                                      [&](const QVariant& entry) { return entry.toMap() == identifier; });
        if (!seen)
            recommended.push_back(post);
    }
    return recommended;
}

QDateTime MVUpdateTrack::dateOfHandledPost(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(Z|[+-]\\d{4}|[+-]\\d{2}:\\d{2})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return update::dateFromFeedText(text);
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    QString zone = match.captured(7);
    int offsetSeconds = 0;
    if (zone != QLatin1String("Z")) {
        zone.remove(QLatin1Char(':'));
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        offsetSeconds = sign * (zone.mid(1, 2).toInt() * 3600 + zone.mid(3, 2).toInt() * 60);
    }
    return QDateTime(date, time, QTimeZone(offsetSeconds));
}

void MVUpdateTrack::updatePostsCheckInfoToHandlePosts(const std::vector<std::shared_ptr<MVUpdatePost>>& posts)
{
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard();
    QVariantMap record = defaults.valueForKey(MVUpdatePrefPostsCheckInfoKey).toMap();
    QVariantMap entry = record.value(mName).toMap();
    const QDateTime limit = now().addSecs(-kRecentSeconds);
    QVariantList handled;
    for (const QVariant& stored : entry.value(QStringLiteral("handledPosts")).toList()) {
        const QDateTime date = dateOfHandledPost(stored.toMap().value(QStringLiteral("date")).toString());
        if (date.isValid() && date > limit)
            handled.append(stored);
    }
    for (const auto& post : posts) {
        const QVariant identifier = post->identifier();
        if (!handled.contains(identifier))
            handled.append(identifier);
    }
    entry.insert(QStringLiteral("handledPosts"), handled);
    record.insert(mName, entry);
    defaults.setValue(MVUpdatePrefPostsCheckInfoKey, record);
}
