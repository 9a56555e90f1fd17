#pragma once

#include "platform/Error.h"
#include "update/MVUpdateSystemProfile.h"

#include <QByteArray>
#include <QMap>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MVUpdate;
class MVUpdateTrack;

// Percent-escapes exactly the twenty characters of "!*'();:@&=+$,/?%#[] " and leaves every other one as it is.
QString EscapeForURL(const QString& text);

// One update check's exchange with the feed: the request from the feed address, the host's identity, the anonymous
// identifier, the optional system profile and the host's extra parameters; the answer turned into release tracks.
// Answers are the framework's JSON document (Content-Type exactly "application/json") or an RSS appcast.
//
// Thread-safe as a value: one feed is used by one check. fetch() blocks until the answer has been handled.
class MVUpdateFeed : public std::enable_shared_from_this<MVUpdateFeed>
{
public:
    using CompletionHandler = std::function<void(const std::shared_ptr<MVUpdateFeed>& feed, const platform::Error& error)>;

    // Fetches on the calling thread and calls the handler there, with the feed and an error (null on success).
    static void fetchFeedAtURL(const QUrl& url, const QVariantMap& parameters,
                               const std::optional<MVUpdateSystemProfile>& profile, CompletionHandler handler);
    // A feed with no tracks, as if an empty document had been read.
    static std::shared_ptr<MVUpdateFeed> emptyFeed(const QUrl& url);

    MVUpdateFeed(const QUrl& url, const QVariantMap& parameters, const std::optional<MVUpdateSystemProfile>& profile);

    QUrl URL() const { return mURL; }
    // Empty (and hasReleaseTracks() false) after an error.
    const QMap<QString, std::shared_ptr<MVUpdateTrack>>& releaseTracks() const { return mReleaseTracks; }
    bool hasReleaseTracks() const { return mHasTracks; }
    // The relevant updates of the track "release".
    const std::vector<std::shared_ptr<MVUpdate>>& updates() const { return mUpdates; }

    // The request's parts.
    static QString anonymousUUID();
    QUrl URLWithParameters() const;
    // Empty when there is nothing beyond the identity to send (the request is then a GET).
    QByteArray requestBody() const;

    // Reads an answer; false with *error on a malformed one.
    bool parseJSONData(const QByteArray& data, platform::Error* error);
    bool parseXMLData(const QByteArray& data, platform::Error* error);

    static platform::Error errorForLoading(const platform::Error& transportError);
    static platform::Error errorForHTTPStatus(int status);
    static platform::Error errorForInvalidFormat();

    // A shorter wait for the silent-server test.
    static void setTimeoutSecondsForTesting(double seconds);

private:
    void fetch(CompletionHandler handler);
    void finishTracks(QMap<QString, std::shared_ptr<MVUpdateTrack>> tracks);

    QUrl mURL;
    QVariantMap mExtraParams;
    std::optional<MVUpdateSystemProfile> mProfile;
    QMap<QString, std::shared_ptr<MVUpdateTrack>> mReleaseTracks;
    bool mHasTracks = false;
    std::vector<std::shared_ptr<MVUpdate>> mUpdates;
};
