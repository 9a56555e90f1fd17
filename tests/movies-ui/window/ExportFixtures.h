#pragma once

// A library for the export tests: recordings written by the store's writers (frames that carry their number),
// exports run by the real plexporter, and ffprobe to read the results back.

#include "MoviesFixtures.h"

#include "app/compositing/compositor/XRFrameCompositorOptions.h"
#include "app/compositing/producer/XRCompositedMovieOptions.h"
#include "app/export/manager/XRExport.h"
#include "app/export/manager/XRExportManager.h"
#include "app/export/manager/XRExportManagerExternal.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "app/store/options/XRMovieExportOptions.h"
#include "platform/UserDefaultsStore.h"
#include "tests/common/EventLoop.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace exportfixtures {

// The real export process, so that a kill or a full disk reaches a real worker.
inline void useRealExportProcess()
{
    XRExportManagerExternal::setExporterExecutablePath(QStringLiteral(TESSARO_PLEXPORTER));
}

// Writes the recordings named with their frame counts at 30 fps into a fresh library and waits for the store to
// list them; false when a writer failed.
inline bool makeLibrary(const QString& folder, const std::vector<std::pair<QString, int>>& recordings)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int age = 0;
    for (const auto& [name, frames] : recordings)
        if (!moviesfixtures::writeNumberedRecording(folder + QLatin1Char('/') + name + QStringLiteral(".plmovie"), frames, 30,
                                                    now.addSecs(-60 * age++)))
            return false;
    platform::UserDefaultsStore::standard().setValue(XRCapturedMovieManager::kMoviesFolderPathKey, folder);
    XRCapturedMovieManager::sharedInstance().reloadCapturedMovies();
    return testsupport::spinUntil([&] {
        return XRCapturedMovieManager::sharedInstance().capturedMovies().size() == recordings.size();
    });
}

inline std::shared_ptr<XRCapturedMovie> movieNamed(const QString& name)
{
    for (const auto& movie : XRCapturedMovieManager::sharedInstance().capturedMovies())
        if (movie->name() == name)
            return movie;
    return nullptr;
}

// The starting H.264 settings at the recording's size.
inline std::shared_ptr<XRMovieExportOptions> h264Options(const XRCapturedMovie& movie)
{
    auto options = XRMovieExportOptions::optionsWithAutosaveName(XRMovieExportOptions::kH264SettingsAutosaveName);
    const auto size = movie.croppedDimensions();
    options->setVideoOriginalSize({double(size.width), double(size.height)});
    return options;
}

inline std::shared_ptr<XRCompositedMovieOptions> compositedOptions(std::shared_ptr<XRMovieExportOptions> exportOptions,
                                                                   bool quickTest)
{
    auto options = std::make_shared<XRCompositedMovieOptions>();
    options->setCompositorOptions(std::make_shared<XRFrameCompositorOptions>());
    options->setExportOptions(std::move(exportOptions));
    options->setQuickTest(quickTest);
    return options;
}

inline std::shared_ptr<XRExport> beginExport(const std::shared_ptr<XRCapturedMovie>& movie, const QString& path,
                                             bool quickTest = false, platform::Error* error = nullptr)
{
    platform::Error ignored;
    return XRExportManager::sharedInstance()->beginExportingMovie(
        movie, QUrl::fromLocalFile(path), compositedOptions(h264Options(*movie), quickTest), error ? error : &ignored);
}

// ffprobe's JSON of a file's format and streams; empty when it cannot read it.
inline QJsonObject probe(const QString& path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"),
                                             QStringLiteral("-show_streams"), QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

}  // namespace exportfixtures
