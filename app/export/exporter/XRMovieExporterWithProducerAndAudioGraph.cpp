#include "app/export/exporter/XRMovieExporterWithProducerAndAudioGraph.h"

#include "app/compositing/producer/PLCompositedFrameProducer.h"
#include "app/compositing/producer/XRCompositedMovie.h"
#include "app/mixing/XRNewAudioGraph.h"
#include "app/export/support/XRExportErrors.h"
#include "app/store/library/XRCapturedMovie.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Bundle.h"
#include "platform/DispatchSemaphore.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

const char* const kSupportSuggestion =
    "Please contact Morvane support for help with this issue. Do not delete this recording.";

// Removes a file left at the path; a folder there is refused, never removed.
bool removeExistingFile(const QString& path, platform::Error* error)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return true;
    if (S_ISDIR(st.st_mode))
        return platform::fail(error, XRExportErrors::errorForErrno(EISDIR, path));
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        return platform::fail(error, XRExportErrors::errorForErrno(errno, path));
    return true;
}

}  // namespace

XRMovieExporterWithProducerAndAudioGraph::~XRMovieExporterWithProducerAndAudioGraph()
{
    cleanup();
}

double XRMovieExporterWithProducerAndAudioGraph::recordedDuration(const XRCompositedMovie& compositedMovie)
{
    if (compositedMovie.trimEndTime() != 0.0)
        return compositedMovie.trimEndTime() - compositedMovie.trimStartTime();
    return compositedMovie.duration() / compositedMovie.timeScale();
}

bool XRMovieExporterWithProducerAndAudioGraph::exportMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                                                           const std::shared_ptr<XRCompositedMovie>& compositedMovie,
                                                           const QUrl& destinationURL,
                                                           const XRCompositedProgressHandler& progressHandler,
                                                           platform::Error* error)
{
    m_capturedMovie = movie;
    m_compositedMovie = compositedMovie;
    m_progressHandler = progressHandler;
    m_destinationURL = destinationURL;

    const auto finish = [this](bool result) {
        cleanup();
        return result;
    };

    if (!removeExistingFile(destinationURL.toLocalFile(), error))
        return finish(false);

    m_group = std::make_unique<platform::DispatchGroup>();
    if (!setupDestination(error) || !configureVideo(error) || !configureAudio(error))
        return finish(false);

    MVLog(5, "EXPORTER STARTING WRITING");
    if (!startWriting(*m_group, error))
        return finish(false);

    m_group->wait();
    MVLog(5, "EXPORTER writing is done.");

    if (isCancelled()) {
        MVLog(5, "EXPORTER: writing cancelled");
        cancelWriting();
        return finish(true);
    }
    if (const platform::Error producerError = m_producer->error(); !producerError.isNull()) {
        MVLogString(1, QStringLiteral("EXPORTER: producer error %1").arg(producerError.description()));
        cancelWriting();
        platform::fail(error, producerFailure(producerError));
        return finish(false);
    }
    for (const auto& graph : m_audioGraphs) {
        if (const platform::Error graphError = graph->error(); !graphError.isNull()) {
            MVLogString(1, QStringLiteral("EXPORTER: audioGraph error %1").arg(graphError.description()));
            cancelWriting();
            platform::fail(error, MVMakeError([&](MVNSErrorBuilder& b) {
                b.setDomain(platform::kApplicationErrorDomain);
                b.setCode(kErrorAudioGraphFailed);
                b.setLocalizedDescription(tr("An error occured when rendering the audio to export."));
                b.setLocalizedRecoverySuggestion(tr(kSupportSuggestion));
                b.setUnderlyingError(graphError);
            }));
            return finish(false);
        }
    }
    platform::Error writerError;
    if (writingDidFail(&writerError)) {
        MVLogString(1, QStringLiteral("AVFExport: asset writer error %1").arg(writerError.description()));
        // The partial file is the temporary one; the exporter removes it.
        cancelWriting();
        platform::fail(error, fileSystemError(writerError));
        return finish(false);
    }

    MVLog(5, "EXPORTER: finishWriting");
    if (m_progressHandler)
        m_progressHandler(-99.0, nullptr, nullptr);

    platform::DispatchSemaphore finished;
    platform::Error finishError;
    finishWritingWithCompletionHandler([&](const platform::Error& e) {
        finishError = e;
        finished.signal();
    });
    finished.wait();
    const bool result = finishError.isNull();
    if (!result) {
        MVLogString(1, QStringLiteral("EXPORTER: finishing error %1").arg(finishError.description()));
        platform::fail(error, finishError);
    }
    if (m_progressHandler)
        m_progressHandler(1.0, nullptr, nullptr);
    MVLog(5, "EXPORTER: all done");
    return finish(result);
}

platform::Error XRMovieExporterWithProducerAndAudioGraph::producerFailure(const platform::Error& producerError) const
{
    if (producerError.domain() == platform::kApplicationErrorDomain && producerError.code() == kErrorProducerNeedsRepair) {
        return MVMakeError([&](MVNSErrorBuilder& b) {
            b.setDomain(platform::kApplicationErrorDomain);
            b.setCode(kErrorProducerNeedsRepair);
            b.setLocalizedDescription(tr("This recording has some internal inconsistencies which need to be repaired "
                                         "before it can be used."));
            b.setLocalizedRecoverySuggestion(
                tr("This process is usually quick, but may take a minute or two on very large recordings."));
            b.setUnderlyingError(producerError);
            b.setFilePath(m_capturedMovie->movieFolderPath());
        });
    }
    return MVMakeError([&](MVNSErrorBuilder& b) {
        b.setDomain(platform::kApplicationErrorDomain);
        b.setCode(kErrorProducerFailed);
        b.setLocalizedDescription(tr("An error occured when generating a video frame to export."));
        b.setLocalizedRecoverySuggestion(tr(kSupportSuggestion));
        b.setUnderlyingError(producerError);
    });
}

// A full disk, a low-level failure of the file system and a file past the volume's size limit read as such; any
// other writer error passes unchanged.
platform::Error XRMovieExporterWithProducerAndAudioGraph::fileSystemError(const platform::Error& writerError)
{
    const platform::Error fileSystem = XRExportErrors::fileSystemFailure(writerError);
    return fileSystem.isNull() ? writerError : fileSystem;
}

bool XRMovieExporterWithProducerAndAudioGraph::configureVideo(platform::Error* error)
{
    m_producer = PLCompositedFrameProducer::create(m_compositedMovie, error);
    return m_producer != nullptr;
}

bool XRMovieExporterWithProducerAndAudioGraph::configureAudio(platform::Error* error)
{
    const XRCompositedMovie& composited = *m_compositedMovie;
    const XRCapturedMovie& movie = *m_capturedMovie;
    m_audioGraphs.clear();
    if (!composited.hasAudio() || !composited.includeAudio())
        return true;
    const bool systemAudio = movie.systemAudioExists();
    const bool microphoneAudio = movie.microphoneAudioExists() && !composited.excludeMicrophoneAudio();
    if (!systemAudio && movie.microphoneAudioExists() && composited.excludeMicrophoneAudio())
        return true;

    const auto audioOptions = movie.options()->audioOptions();
    const auto configureError = [](const platform::Error& e) {
        MVLogString(1, QStringLiteral("-[EXPORTER configureAudio:] error %1").arg(e.description()));
    };
    std::vector<std::shared_ptr<XRNewAudioGraph>> graphs;
    if (systemAudio) {
        auto graph = std::make_shared<XRNewAudioGraph>();
        platform::Error addError;
        if (!graph->addAudioFileURL(QUrl::fromLocalFile(movie.systemAudioPath()), 0, audioOptions->systemAudioVolume(),
                                    audioOptions->systemAudioDelay(), &addError)) {
            MVLogString(1, QStringLiteral("Failed to add system audio: %1").arg(addError.description()));
            configureError(addError);
            return platform::fail(error, addError);
        }
        graphs.push_back(std::move(graph));
    }
    if (microphoneAudio) {
        QString source = movie.microphoneAudioPath();
        std::uint64_t startingSample = 0;
        if (movie.cameraExists() && composited.videoIncludesCamera()) {
            bool containsAudio = false;
            std::uint64_t cameraStart = 0;
            platform::Error cameraError;
            if (!m_capturedMovie->cameraContainsAudioTrack(&containsAudio, &cameraStart, &cameraError)) {
                MVLogString(1, QStringLiteral("Could not load track start time info for Camera movie file because: %1")
                                   .arg(cameraError.description()));
            } else if (containsAudio) {
                source = movie.cameraPath();
                startingSample = cameraStart;
            }
        }
        if (graphs.empty() || composited.keepAudioTracksSeparate())
            graphs.push_back(std::make_shared<XRNewAudioGraph>());
        platform::Error addError;
        if (!graphs.back()->addAudioFileURL(QUrl::fromLocalFile(source), startingSample,
                                            audioOptions->microphoneAudioVolume(), audioOptions->microphoneAudioDelay(),
                                            &addError)) {
            MVLogString(1, QStringLiteral("Failed to add microphone audio: %1").arg(addError.description()));
            configureError(addError);
            return platform::fail(error, addError);
        }
    }

    // The graphs start where the video starts: the recording time of movie time 0.
    const double start = composited.compositedMovieTimeToRecordingTime(0.0);
    const double duration = recordedDuration(composited);
    for (const auto& graph : graphs) {
        platform::Error startError;
        if (!graph->startAtTime(start, duration, composited.timeScale(), unsigned(audioGraphSampleRate()), &startError)) {
            configureError(startError);
            return platform::fail(error, startError);
        }
    }
    MVLog(5, "-[EXPORTER configureAudio:] end");
    m_audioGraphs = std::move(graphs);
    return true;
}

void XRMovieExporterWithProducerAndAudioGraph::cleanup()
{
    cleanupWriting();
    if (m_producer)
        m_producer->drain();
    m_producer.reset();
    m_progressHandler = nullptr;
    m_capturedMovie.reset();
    m_compositedMovie.reset();
    m_audioGraphs.clear();
    m_group.reset();
}
