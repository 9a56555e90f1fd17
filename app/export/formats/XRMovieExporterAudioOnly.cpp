#include "app/export/formats/XRMovieExporterAudioOnly.h"

#include "app/mixing/XRNewAudioGraph.h"
#include "app/export/formats/XRAudioFileWriter.h"
#include "app/export/support/XRExportErrors.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieOptions.h"
#include "app/store/library/XRFileWritability.h"
#include "app/store/options/XRMovieExportOptions.h"
#include "foundation/MVErrorAdditions.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/SampleBuffer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

using XRExportErrors::applicationError;

double monotonicSeconds()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(timer.nsecsElapsed()) / 1e9;
}

}  // namespace

XRMovieExporterAudioOnly::XRMovieExporterAudioOnly() = default;

XRMovieExporterAudioOnly::~XRMovieExporterAudioOnly()
{
    cleanup();
}

void XRMovieExporterAudioOnly::setSettings(const QVariantMap& settings)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings = settings;
}

QVariantMap XRMovieExporterAudioOnly::settings() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_settings;
}

QVariantMap XRMovieExporterAudioOnly::metadataItems(const XRCapturedMovie& movie)
{
    QVariantMap items;
    const auto options = movie.options();
    if (!options)
        return items;
    if (!options->displayName().isEmpty())
        items.insert(QStringLiteral("title"), options->displayName());
    if (!options->copyright().isEmpty())
        items.insert(QStringLiteral("copyright"), options->copyright());
    if (!options->movieDescription().isEmpty())
        items.insert(QStringLiteral("description"), options->movieDescription());
    return items;
}

bool XRMovieExporterAudioOnly::reportProgress(double progress)
{
    if (!m_progressHandler)
        return !m_cancelled;
    bool stop = false;
    m_progressHandler(progress, &stop);
    if (stop)
        m_cancelled = true;
    return !m_cancelled;
}

bool XRMovieExporterAudioOnly::exportMovie(const std::shared_ptr<XRCapturedMovie>& movie, const QUrl& destinationURL,
                                           const XRPlainProgressHandler& progressHandler, platform::Error* error)
{
    m_capturedMovie = movie;
    m_progressHandler = progressHandler;
    m_destinationURL = destinationURL;
    const QVariantMap options = settings();
    const QString path = destinationURL.toLocalFile();
    const QString fileType = options.value(XRAudioOptionFileTypeKey).toString();
    const QVariantMap audioSettings = options.value(XRAudioOptionAudioSettingsKey).toMap();
    const auto finish = [this](bool result) {
        cleanup();
        return result;
    };

    // What we are given is the export's own file beside the destination; anything there is a leftover.
    if (!XRExportErrors::removeLeftover(path, error))
        return finish(false);

    platform::Error writerError;
    m_assetWriter = XRAudioFileWriter::create(path, fileType, &writerError);
    if (!m_assetWriter) {
        return finish(platform::fail(error, XRExportErrors::writerNotCreated(fileType, path, writerError)));
    }
    m_assetWriter->setShouldOptimizeForNetworkUse(true);
    m_assetWriter->setMetadata(metadataItems(*movie));

    if (!configureAudio(error))
        return finish(false);

    MVLog(5, "ASSET WRITER STARTING WRITING");
    if (!m_assetWriter->startWriting(&writerError)) {
        MVLogString(1, writerError.description());
        if (XRIsFilePermissionsError(writerError))
            return finish(platform::fail(error, XRExportErrors::cannotCreateFile(path, destinationURL, writerError)));
        return finish(platform::fail(error, XRExportErrors::writerDidNotStart(writerError)));
    }

    writeAudioToAsset();
    MVLog(5, "AssetWriter writing is done.");

    if (m_cancelled) {
        MVLog(5, "AVFExport: cancelled");
        m_assetWriter->cancelWriting();
        return finish(true);
    }
    for (const auto& graph : m_audioGraphs) {
        if (const platform::Error graphError = graph->error(); !graphError.isNull()) {
            MVLogString(1, QStringLiteral("AVFExport: audioGraph error %1").arg(graphError.description()));
            m_assetWriter->cancelWriting();
            return finish(platform::fail(
                error, applicationError(kErrorAudioGraphFailed, tr("An error occured when rendering the audio to export."),
                                        {},
                                        tr("Please contact Morvane support for help with this issue. Do not delete this "
                                           "recording."),
                                        {}, graphError)));
        }
    }
    if (m_assetWriter->hasFailed()) {
        const platform::Error w = m_assetWriter->error();
        MVLogString(1, QStringLiteral("AVFExport: asset writer error %1").arg(w.description()));
        m_assetWriter->cancelWriting();
        return finish(platform::fail(error, makeErrorFromWriterError(w)));
    }

    MVLog(5, "[mAssetWriter finishWriting]");
    // A stop asked for here still cancels: the file is not finished.
    if (!reportProgress(-99.0)) {
        MVLog(5, "AVFExport: cancelled");
        m_assetWriter->cancelWriting();
        return finish(true);
    }
    bool result = true;
    platform::Error finishError;
    if (!m_assetWriter->finishWriting(&finishError)) {
        const platform::Error failure = XRExportErrors::finishingFailure(
            finishError, kErrorFinishingFailed,
            tr("The audio could not be exported because the movie writer encountered an error when finishing."));
        MVLogString(1, QStringLiteral("AVFExport: finishing error %1").arg(failure.description()));
        // What the writer left is no export: the destination keeps its old file.
        m_assetWriter->cancelWriting();
        QFile::remove(path);
        platform::fail(error, failure);
        result = false;
    }
    bool ignored = false;
    if (m_progressHandler)
        m_progressHandler(1.0, &ignored);
    MVLog(5, "[mAssetWriter finishWriting] Done!");
    MVLog(5, "AVFExport: all done");
    return finish(result);
}

bool XRMovieExporterAudioOnly::configureAudio(platform::Error* error)
{
    const auto failed = [&](const platform::Error& e) {
        MVLogString(1, QStringLiteral("-[XRMovieExporterAudioOnly configureAudio:] error %1").arg(e.description()));
        m_audioGraphs.clear();
        return platform::fail(error, e);
    };
    const QVariantMap options = settings();
    const QVariantMap audioSettings = options.value(XRAudioOptionAudioSettingsKey).toMap();
    const XRCapturedMovie& movie = *m_capturedMovie;
    const bool systemAudio = movie.systemAudioExists();
    const bool microphoneAudio = movie.microphoneAudioExists();
    // Presets and links can ask for this export of any recording: a recording without sound is refused.
    if (!systemAudio && !microphoneAudio) {
        return failed(applicationError(kErrorAudioInputNotCreated, tr("Tessaro could not export the movie."),
                                       tr("The recording has no audio to export."),
                                       tr("Choose a recording with system or microphone audio, or another export "
                                          "format.")));
    }
    const double sampleRate = audioSettings.value(XRAudioFileWriter::AVSampleRateKey).toDouble();
    if (!(sampleRate >= 1.0) || sampleRate > 1e6) {
        return failed(applicationError(kErrorAudioInputException, tr("Tessaro could not set up the audio export."),
                                       tr("The audio settings have no sample rate."),
                                       tr("Note the settings that you chose and please contact Morvane support."),
                                       {{QStringLiteral("audioSettings"), audioSettings},
                                        {QStringLiteral("audioFileType"), options.value(XRAudioOptionFileTypeKey)}}));
    }

    const bool separate = options.value(XRAudioOptionMixingChoiceKey).toInt() == 1;
    const auto audioOptions = movie.options()->audioOptions();
    if (systemAudio) {
        auto graph = std::make_unique<XRNewAudioGraph>();
        platform::Error addError;
        if (!graph->addAudioFileURL(QUrl::fromLocalFile(movie.systemAudioPath()), 0, audioOptions->systemAudioVolume(),
                                    audioOptions->systemAudioDelay(), &addError)) {
            MVLogString(1, QStringLiteral("Failed to add system audio: %1").arg(addError.description()));
            return failed(addError);
        }
        m_audioGraphs.push_back(std::move(graph));
    }
    if (microphoneAudio) {
        if (separate || m_audioGraphs.empty())
            m_audioGraphs.push_back(std::make_unique<XRNewAudioGraph>());
        platform::Error addError;
        if (!m_audioGraphs.back()->addAudioFileURL(QUrl::fromLocalFile(movie.microphoneAudioPath()), 0,
                                                   audioOptions->microphoneAudioVolume(),
                                                   audioOptions->microphoneAudioDelay(), &addError)) {
            MVLogString(1, QStringLiteral("Failed to add microphone audio: %1").arg(addError.description()));
            return failed(addError);
        }
    }

    const auto movieOptions = movie.options();
    const double trimStart = movieOptions->trimStartTime();
    const double trimEnd = movieOptions->trimEndTime();
    const double duration = trimEnd != 0.0 ? trimEnd - trimStart : movie.duration();
    for (const auto& graph : m_audioGraphs) {
        platform::Error startError;
        if (!graph->startAtTime(trimStart, duration, 1.0, unsigned(sampleRate), &startError))
            return failed(startError);
    }
    for (std::size_t i = 0; i < m_audioGraphs.size(); ++i)
        if (!configureAudioInputForAudioGraph(i, error))
            return failed(error ? *error : platform::Error());
    MVLog(5, "-[XRMovieExporterAudioOnly configureAudio:] end");
    return true;
}

bool XRMovieExporterAudioOnly::configureAudioInputForAudioGraph(std::size_t, platform::Error* error)
{
    const QVariantMap options = settings();
    const QVariantMap audioSettings = options.value(XRAudioOptionAudioSettingsKey).toMap();
    platform::Error inputError;
    const int input = m_assetWriter->addTrack(audioSettings, XRAudioChunk::kChannels,
                                              audioSettings.value(XRAudioFileWriter::AVSampleRateKey).toDouble(),
                                              &inputError);
    if (input < 0) {
        const platform::Error failure = applicationError(
            kErrorAudioInputNotCreated, tr("Tessaro could not export the movie."), tr("The writer rejected the audio input."),
            tr("Note the settings that you chose and please contact Morvane support."),
            {{QStringLiteral("audioSettings"), audioSettings},
             {QStringLiteral("audioFileType"), options.value(XRAudioOptionFileTypeKey)}},
            inputError);
        MVLogString(1, QStringLiteral("-[XRMovieExporterAudioOnly configureAudioInputForAudioGraph:] error %1")
                           .arg(failure.description()));
        return platform::fail(error, failure);
    }
    m_writerAudioInputs.push_back(input);
    return true;
}

void XRMovieExporterAudioOnly::writeAudioToAsset()
{
    MVLog(5, "writeAudioToAsset inputs:%d", int(m_writerAudioInputs.size()));
    std::vector<bool> ended(m_writerAudioInputs.size(), false);
    std::int64_t total = 0;
    for (const auto& graph : m_audioGraphs)
        total += std::max<std::int64_t>(0, graph->totalNumberOfOutputFrames());
    const auto stop = [&](std::size_t i, const char* reason) {
        ended[i] = true;
        MVLog(5, "stopAudioWriting: %d - %s", 0, reason);
        if (const platform::Error graphError = m_audioGraphs[i]->error(); !graphError.isNull()) {
            MVLogString(1, QStringLiteral("audio graph error, so we're cancelling asset writer writing ... %1")
                               .arg(graphError.description()));
            m_anErrorOccurred = true;
        }
        MVLog(5, "writeAudioToAsset input(%d) leaving group. %s", int(i), reason);
    };
    // A chunk of each track in turn, so the file's tracks interleave as they are written.
    for (bool anyActive = true; anyActive;) {
        anyActive = false;
        for (std::size_t i = 0; i < m_writerAudioInputs.size(); ++i) {
            if (ended[i])
                continue;
            if (m_cancelled) {
                stop(i, "cancelled");
                continue;
            }
            if (m_anErrorOccurred) {
                stop(i, "_anErrorOccurred");
                continue;
            }
            XRAudioTimeStamp timeStamp;
            timeStamp.mSampleTime = -1.0;
            const std::shared_ptr<platform::SampleBuffer> buffer = m_audioGraphs[i]->copySampleBuffer(&timeStamp);
            if (!buffer) {
                stop(i, "audio graph returned no sample");
                continue;
            }
            const auto chunk = buffer->payload<XRAudioChunk>();
            const float* planes[XRAudioChunk::kChannels] = {chunk ? chunk->channel(0) : nullptr,
                                                            chunk ? chunk->channel(1) : nullptr};
            if (!chunk || !m_assetWriter->appendAudio(m_writerAudioInputs[i], planes, int(chunk->frameCount()))) {
                stop(i, "audio input rejected sample buffer");
                m_anErrorOccurred = true;
                continue;
            }
            anyActive = true;
        }
        const double now = monotonicSeconds();
        if (anyActive && now - m_lastProgressTime >= kProgressInterval) {
            m_lastProgressTime = now;
            std::int64_t rendered = 0;
            for (const auto& graph : m_audioGraphs)
                rendered += std::max<std::int64_t>(0, graph->renderedFrames());
            reportProgress(total > 0 ? std::min(1.0, double(rendered) / double(total)) : 0.0);
        }
    }
}

platform::Error XRMovieExporterAudioOnly::makeErrorFromWriterError(const platform::Error& w) const
{
    const QString description = tr("The audio could not be exported because the movie writer had a failure.");
    if (auto refined = XRExportErrors::fileSystemWriterFailure(
            w, {description, tr("The audio could not be exported because there is a problem with the file system."),
                tr("The audio could not be exported because the file is too big for the file system.")}))
        return *refined;
    if (w.code() == kAVErrorOutputSettingsNotSupported) {
        return applicationError(kErrorOutputSettingsNotSupported, description, w.localizedFailureReason(),
                                w.localizedRecoverySuggestion(),
                                {{XRAudioOptionAudioSettingsKey, settings().value(XRAudioOptionAudioSettingsKey)}}, w);
    }
    return applicationError(kErrorWriterFailed, description, w.localizedFailureReason(), w.localizedRecoverySuggestion(),
                            {}, w);
}

void XRMovieExporterAudioOnly::cleanup()
{
    m_writerAudioInputs.clear();
    m_assetWriter.reset();
    for (const auto& graph : m_audioGraphs)
        graph->cleanup();
    m_audioGraphs.clear();
    m_capturedMovie.reset();
    m_progressHandler = nullptr;
    std::lock_guard lock(m_settingsMutex);
    m_settings.clear();
}
