#include "update/MVUpdateFeed.h"

#include "platform/Log.h"
#include "platform/URLTransfer.h"
#include "platform/UserDefaultsStore.h"
#include "update/MVUpdate.h"
#include "update/MVUpdateHost.h"
#include "update/MVUpdatePost.h"
#include "update/MVUpdateTrack.h"
#include "update/MVUpdater.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <QXmlStreamReader>

#include <atomic>

namespace {

std::atomic<double> g_timeoutSeconds{30.0};
// Feeds are small documents; anything larger is not ours.
constexpr std::int64_t kMaximumFeedBytes = 16 << 20;

QString text(const char* english)
{
    return QCoreApplication::translate("MVUpdateFeed", english);
}

QString jsonString(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

QUrl urlFromString(const QString& string)
{
    if (string.isEmpty())
        return {};
    return QUrl(string, QUrl::TolerantMode);
}

std::shared_ptr<MVUpdatePost> postFromDictionary(const QJsonObject& object)
{
    const QString postURL = jsonString(object, "postURL");
    if (postURL.isEmpty())
        return nullptr;
    auto post = std::make_shared<MVUpdatePost>();
    post->setTitle(jsonString(object, "title"));
    post->setDateString(jsonString(object, "date"));
    post->setPostURL(urlFromString(postURL));
    post->setMinimumSystemVersion(jsonString(object, "minSystemVersion"));
    post->setMaximumSystemVersion(jsonString(object, "maxSystemVersion"));
    post->setMinimumAppBuild(jsonString(object, "minBuild"));
    post->setMaximumAppBuild(jsonString(object, "maxBuild"));
    return post;
}

std::shared_ptr<MVUpdate> updateFromDictionary(const QJsonObject& object)
{
    const QString build = jsonString(object, "build");
    const QString download = jsonString(object, "downloadURL");
    const QString webpage = jsonString(object, "webpageURL");
    if (build.isEmpty() || (download.isEmpty() && webpage.isEmpty()))
        return nullptr;
    auto update = std::make_shared<MVUpdate>();
    update->setTitle(jsonString(object, "title"));
    update->setItemDescription(jsonString(object, "description"));
    update->setDateString(jsonString(object, "date"));
    update->setVersion(build);
    const QString shown = jsonString(object, "version");
    update->setDisplayVersion(shown.isEmpty() ? build : shown);
    update->setReleaseNotesURL(urlFromString(jsonString(object, "releaseNotesURL")));
    update->setFileURL(urlFromString(download));
    update->setLinkURL(urlFromString(webpage));
    update->setMinimumSystemVersion(jsonString(object, "minSystemVersion"));
    update->setMaximumSystemVersion(jsonString(object, "maxSystemVersion"));
    update->setMinimumAppBuild(jsonString(object, "minBuild"));
    update->setMaximumAppBuild(jsonString(object, "maxBuild"));
    if (!update->date().isValid())
        MVLog(kMVLogLevelDetail, "Update has no date: %s", qUtf8Printable(update->title()));
    return update;
}

std::shared_ptr<MVUpdate> updateFromRSSItem(const QMap<QString, QString>& item, const QMap<QString, QString>& enclosure)
{
    QString version = item.value(QStringLiteral("sparkle:version"));
    QString shortVersion = item.value(QStringLiteral("sparkle:shortVersionString"));
    QString minimumSystem = item.value(QStringLiteral("sparkle:minimumSystemVersion"));
    QString maximumSystem = item.value(QStringLiteral("sparkle:maximumSystemVersion"));
    QString extra = item.value(QStringLiteral("sparkle:extra"));
    // The enclosure's attributes win over the item's elements of the same name.
    auto override = [&](const char* key, QString& value) {
        const QString name = QLatin1String(key);
        if (enclosure.contains(name))
            value = enclosure.value(name);
    };
    override("sparkle:version", version);
    override("sparkle:shortVersionString", shortVersion);
    override("sparkle:minimumSystemVersion", minimumSystem);
    override("sparkle:maximumSystemVersion", maximumSystem);
    override("sparkle:extra", extra);
    const QString file = enclosure.value(QStringLiteral("url"));
    const QString link = item.value(QStringLiteral("link"));
    if (version.isEmpty() || (file.isEmpty() && link.isEmpty()))
        return nullptr;
    auto update = std::make_shared<MVUpdate>();
    update->setTitle(item.value(QStringLiteral("title")));
    update->setItemDescription(item.value(QStringLiteral("description")));
    if (item.contains(QStringLiteral("pubDate")))
        update->setDateString(item.value(QStringLiteral("pubDate")));
    update->setReleaseNotesURL(urlFromString(item.value(QStringLiteral("sparkle:releaseNotesLink"))));
    update->setMinimumSystemVersion(minimumSystem);
    update->setMaximumSystemVersion(maximumSystem);
    update->setVersion(version);
    update->setDisplayVersion(!shortVersion.isEmpty() ? shortVersion : version);
    update->setExtra(extra);
    update->setFileURL(urlFromString(file));
    update->setLinkURL(urlFromString(link));
    return update;
}

// QJsonDocument sorts an object's members; the body keeps the order in which they were set, so it is written here.
QByteArray indentedJSON(const QJsonValue& value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented).trimmed();
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented).trimmed();
    // A scalar: written as the single element of an array, then unwrapped.
    QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray orderedObjectJSON(const QList<std::pair<QString, QJsonValue>>& members)
{
    QByteArray out = "{\n";
    for (qsizetype i = 0; i < members.size(); ++i) {
        QByteArray value = indentedJSON(members.at(i).second);
        value.replace("\n", "\n    ");
        out += "    " + indentedJSON(QJsonValue(members.at(i).first)) + ": " + value;
        out += i + 1 < members.size() ? ",\n" : "\n";
    }
    out += "}\n";
    return out;
}

QJsonValue jsonValueForParameter(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return QJsonValue::fromVariant(value);
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList: {
        const QJsonValue json = QJsonValue::fromVariant(value);
        if (!json.isNull() && !json.isUndefined())
            return json;
        break;
    }
    default:
        break;
    }
    return value.toString();
}

}  // namespace

QString EscapeForURL(const QString& input)
{
    static const QString reserved = QStringLiteral("!*'();:@&=+$,/?%#[] ");
    QString out;
    out.reserve(input.size());
    for (const QChar c : input) {
        if (reserved.contains(c))
            out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

void MVUpdateFeed::setTimeoutSecondsForTesting(double seconds)
{
    g_timeoutSeconds.store(seconds);
}

std::shared_ptr<MVUpdateFeed> MVUpdateFeed::emptyFeed(const QUrl& url)
{
    auto feed = std::make_shared<MVUpdateFeed>(url, QVariantMap(), std::nullopt);
    feed->finishTracks({});
    return feed;
}

MVUpdateFeed::MVUpdateFeed(const QUrl& url, const QVariantMap& parameters,
                           const std::optional<MVUpdateSystemProfile>& profile)
    : mURL(url), mExtraParams(parameters), mProfile(profile)
{
}

void MVUpdateFeed::fetchFeedAtURL(const QUrl& url, const QVariantMap& parameters,
                                  const std::optional<MVUpdateSystemProfile>& profile, CompletionHandler handler)
{
    auto feed = std::make_shared<MVUpdateFeed>(url, parameters, profile);
    feed->fetch(std::move(handler));
}

QString MVUpdateFeed::anonymousUUID()
{
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard();
    QString identifier = defaults.stringForKey(MVUpdatePrefAnonymousUUIDKey);
    if (identifier.isEmpty()) {
        identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        defaults.setValue(MVUpdatePrefAnonymousUUIDKey, identifier);
    }
    return identifier;
}

QUrl MVUpdateFeed::URLWithParameters() const
{
    const MVUpdateHost& host = MVUpdateHost::host();
    const QString query = QStringLiteral("appName=%1&appVersion=%2&anonymousUUID=%3")
                              .arg(EscapeForURL(host.name()), EscapeForURL(host.version()), EscapeForURL(anonymousUUID()));
    const QString address = mURL.toString(QUrl::FullyEncoded);
    const QString joiner = mURL.hasQuery() ? QStringLiteral("&") : QStringLiteral("?");
    return QUrl(address + joiner + query, QUrl::TolerantMode);
}

QByteArray MVUpdateFeed::requestBody() const
{
    if (!mProfile && mExtraParams.isEmpty())
        return {};
    QList<std::pair<QString, QJsonValue>> members;
    auto set = [&members](const QString& key, const QJsonValue& value) {
        for (auto& member : members) {
            if (member.first == key) {
                member.second = value;
                return;
            }
        }
        members.append({key, value});
    };
    if (mProfile)
        set(QStringLiteral("systemProfile"), QJsonObject::fromVariantMap(mProfile->JSONDictionary()));
    for (auto it = mExtraParams.cbegin(); it != mExtraParams.cend(); ++it)
        set(it.key(), jsonValueForParameter(it.value()));
    const MVUpdateHost& host = MVUpdateHost::host();
    set(QStringLiteral("appName"), host.name());
    set(QStringLiteral("appVersion"), host.version());
    set(QStringLiteral("anonymousUUID"), anonymousUUID());
    return orderedObjectJSON(members);
}

void MVUpdateFeed::fetch(CompletionHandler handler)
{
    std::shared_ptr<MVUpdateFeed> self = shared_from_this();
    platform::URLTransferRequest request;
    request.url = URLWithParameters();
    request.timeoutSeconds = g_timeoutSeconds.load();
    request.maximumBytes = kMaximumFeedBytes;
    const QByteArray body = requestBody();
    if (!body.isEmpty()) {
        request.method = "POST";
        request.body = body;
        request.headerFields.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    }
    request.headerFields.append(std::pair<QByteArray, QByteArray>("Cache-Control", "no-cache"));
    platform::URLTransferResponse response;
    QByteArray data;
    platform::Error transportError;
    platform::Error error;
    if (!platform::URLTransfer::fetch(request, &response, &data, &transportError)) {
        error = errorForLoading(transportError);
    } else if (response.statusCode != 200) {
        error = errorForHTTPStatus(response.statusCode);
    } else if (response.contentType == "application/json") {
        parseJSONData(data, &error);
    } else {
        parseXMLData(data, &error);
    }
    if (!error.isNull()) {
        mReleaseTracks.clear();
        mHasTracks = false;
        mUpdates.clear();
    }
    if (handler)
        handler(self, error);
}

void MVUpdateFeed::finishTracks(QMap<QString, std::shared_ptr<MVUpdateTrack>> tracks)
{
    mReleaseTracks = std::move(tracks);
    mHasTracks = true;
    const auto release = mReleaseTracks.value(QStringLiteral("release"));
    mUpdates = release ? release->updates() : std::vector<std::shared_ptr<MVUpdate>>{};
}

bool MVUpdateFeed::parseJSONData(const QByteArray& data, platform::Error* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return platform::fail(error, errorForInvalidFormat());
    const MVUpdateHost& host = MVUpdateHost::host();
    const QString build = host.version();
    const QString system = host.systemVersionString();
    QMap<QString, std::shared_ptr<MVUpdateTrack>> tracks;
    const QJsonObject root = document.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it.value().isArray())
            return platform::fail(error, errorForInvalidFormat());
        std::vector<std::shared_ptr<MVUpdate>> updates;
        std::vector<std::shared_ptr<MVUpdatePost>> posts;
        for (const QJsonValue& element : it.value().toArray()) {
            if (!element.isObject())
                return platform::fail(error, errorForInvalidFormat());
            const QJsonObject object = element.toObject();
            if (jsonString(object, "type") == QLatin1String("post")) {
                if (auto post = postFromDictionary(object))
                    posts.push_back(post);
            } else if (auto update = updateFromDictionary(object)) {
                updates.push_back(update);
            }
        }
        tracks.insert(it.key(), std::make_shared<MVUpdateTrack>(it.key(), MVUpdater::relevantItems(updates, build, system),
                                                                 MVUpdater::relevantItems(posts, build, system)));
    }
    finishTracks(std::move(tracks));
    return true;
}

bool MVUpdateFeed::parseXMLData(const QByteArray& data, platform::Error* error)
{
    QXmlStreamReader reader(data);
    std::vector<std::shared_ptr<MVUpdate>> updates;
    QStringList path;
    bool sawRSS = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            path.append(reader.qualifiedName().toString());
            if (path.size() == 1 && path.first() == QLatin1String("rss"))
                sawRSS = true;
            if (path == QStringList{QStringLiteral("rss"), QStringLiteral("channel"), QStringLiteral("item")}) {
                QMap<QString, QString> item;
                QMap<QString, QString> enclosure;
                while (reader.readNextStartElement()) {
                    const QString name = reader.qualifiedName().toString();
                    if (name == QLatin1String("enclosure")) {
                        enclosure.clear();
                        for (const QXmlStreamAttribute& attribute : reader.attributes())
                            enclosure.insert(attribute.qualifiedName().toString(), attribute.value().toString());
                        reader.skipCurrentElement();
                    } else {
                        item.insert(name, reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed());
                    }
                }
                if (reader.hasError())
                    break;
                path.removeLast();
                if (auto update = updateFromRSSItem(item, enclosure))
                    updates.push_back(update);
            }
        } else if (reader.isEndElement()) {
            if (!path.isEmpty())
                path.removeLast();
        }
    }
    if (reader.hasError() || !sawRSS)
        return platform::fail(error, errorForInvalidFormat());
    const MVUpdateHost& host = MVUpdateHost::host();
    QMap<QString, std::shared_ptr<MVUpdateTrack>> tracks;
    tracks.insert(QStringLiteral("release"),
                  std::make_shared<MVUpdateTrack>(QStringLiteral("release"),
                                                  MVUpdater::relevantItems(updates, host.version(), host.systemVersionString()),
                                                  std::vector<std::shared_ptr<MVUpdatePost>>{}));
    finishTracks(std::move(tracks));
    return true;
}

platform::Error MVUpdateFeed::errorForLoading(const platform::Error& transportError)
{
    QString reason = transportError.userInfo().value(platform::NSLocalizedFailureReasonErrorKey).toString();
    if (reason.isEmpty()) {
        if (const auto underlying = transportError.underlyingError()) {
            const QString description = underlying->userInfo().value(platform::NSLocalizedDescriptionKey).toString();
            reason = !description.isEmpty()
                         ? text("An error (%1) occurred during the download.").arg(description)
                         : text("An error (%1, %2) occurred during the download.").arg(underlying->domain()).arg(underlying->code());
        } else {
            reason = text("An error occurred during the download.");
        }
    }
    return platform::Error(MVUpdaterErrorDomain, 0,
                           {{platform::NSLocalizedDescriptionKey, text("Could not check for updates because of a network error.")},
                            {platform::NSLocalizedFailureReasonErrorKey, reason},
                            {platform::NSLocalizedRecoverySuggestionErrorKey, text("Try again, or check the website for updates.")},
                            {platform::NSUnderlyingErrorKey, QVariant::fromValue(transportError)}});
}

platform::Error MVUpdateFeed::errorForHTTPStatus(int status)
{
    return platform::Error(
        MVUpdaterErrorDomain, 0,
        {{platform::NSLocalizedDescriptionKey, text("The update feed could not be retrieved. Check the website for updates.")},
         {platform::NSLocalizedFailureReasonErrorKey, text("An http status of %1 occurred when accessing the feed.").arg(status)}});
}

platform::Error MVUpdateFeed::errorForInvalidFormat()
{
    return platform::Error(
        MVUpdaterErrorDomain, 0,
        {{platform::NSLocalizedDescriptionKey, text("The update feed could not be processed. Check the website for updates.")},
         {platform::NSLocalizedFailureReasonErrorKey, text("The format of the update feed is invalid.")}});
}
