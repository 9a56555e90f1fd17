#pragma once

// The six intents, served on the session bus as org.tessaro.Tessaro.Intents: start a recording, stop it,
// export, get, open a recording and apply a movie-settings preset. Each answers a response code (4 success,
// 5 failure, 100 and 101 the intents' own) and properties. The intents framework's resolutions become
// argument checks.
//
// Main thread only.

#include "app/shell/url/XRURLScheme.h"

#include <QVariantMap>

#include <functional>

class XRIntents
{
public:
    static constexpr int kSuccess = 4;
    static constexpr int kFailure = 5;
    static constexpr int kCustom100 = 100;
    static constexpr int kCustom101 = 101;

    using Reply = std::function<void(int code, const QVariantMap& properties)>;

    struct Services
    {
        Services();
        XRURLScheme::Services scheme;
        std::function<void()> displayMovies;
        std::function<bool(const std::shared_ptr<XRCapturedMovie>&)> selectMovie;
        std::function<bool(const QString& presetName)> applyMovieSettingsPreset;
        std::function<void()> activate;
    };

    explicit XRIntents(Services services);
    static XRIntents& shared();

    // `intent` is the method's name: StartRecording, StopRecording, ExportMovie, GetMovie, OpenMovie,
    // SetMovieSettings. An unknown name answers 5.
    void handle(const QString& intent, const QVariantMap& parameters, Reply reply);

    // Camera mode of the intent's enumeration: 0 and 1 → 0, 2 → 2, 3 → 1, 4 → 3; none for others.
    static std::optional<int> cameraModeFromIntent(qint64 value);
    // The movie object of a response.
    static QVariantMap intentMovie(const std::shared_ptr<XRCapturedMovie>& movie);

private:
    void startRecording(const QVariantMap& p, const Reply& reply);
    void stopRecording(const Reply& reply);
    void exportMovie(const QVariantMap& p, const Reply& reply);
    std::shared_ptr<XRCapturedMovie> movieOf(const QVariantMap& p, bool* given) const;

    Services m_services;
    XRURLScheme m_scheme;
};
