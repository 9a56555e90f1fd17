#include "app/export/formats/XRMovieExporterCameraOnly.h"

#include "app/export/formats/XRCopiedTrack.h"
#include "app/export/formats/XRMovieExporterAudioOnly.h"
#include "app/export/formats/XRPacketTrackReader.h"
#include "app/export/support/XRAssetWriter.h"
#include "app/export/support/XRExportErrors.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieOptions.h"
#include "app/store/options/XRMovieAudioOptions.h"
#include "app/store/options/XRMovieExportOptions.h"
#include "platform/Bundle.h"
#include "platform/DispatchSemaphore.h"
#include "platform/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using XRExportErrors::make;

QString tr(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

platform::Error cameraError(const QString& description, const std::optional<platform::Error>& underlying = std::nullopt,
                            const QString& reason = {})
{
    return make(platform::kApplicationErrorDomain, XRMovieExporterCameraOnly::kErrorCameraTrack, description,
                underlying ? underlying->localizedFailureReason() : reason,
                underlying ? underlying->localizedRecoverySuggestion() : QString(), {}, underlying);
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

XRMovieExporterCameraOnly::XRMovieExporterCameraOnly() = default;

XRMovieExporterCameraOnly::~XRMovieExporterCameraOnly()
{
    cleanup();
}

void XRMovieExporterCameraOnly::setSettings(const QVariantMap& settings)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings = settings;
}

QVariantMap XRMovieExporterCameraOnly::settings() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_settings;
}

bool XRMovieExporterCameraOnly::reportProgress(double progress)
{
    bool stop = m_cancelled.load();
    if (m_progressHandler)
        m_progressHandler(progress, &stop);
    if (stop)
        m_cancelled = true;
    return !m_cancelled.load();
}

bool XRMovieExporterCameraOnly::exportMovie(const std::shared_ptr<XRCapturedMovie>& movie, const QUrl& destinationURL,
                                            const XRPlainProgressHandler& progressHandler, platform::Error* error)
{
    m_capturedMovie = movie;
    m_progressHandler = progressHandler;
    m_destinationURL = destinationURL;
    const QString path = destinationURL.toLocalFile();
    const auto finish = [this](bool result) {
        cleanup();
        return result;
    };
    // Nothing of a failed or cancelled export stays behind.
    const auto abandon = [&](bool result) {
        if (m_assetWriter)
            m_assetWriter->cancelWriting();
        QFile::remove(path);
        return finish(result);
    };

    if (!XRExportErrors::removeLeftover(path, error))
        return finish(false);
    const QVariantMap options = settings();
    const QString fileType = options.value(XRCameraOptionFileTypeKey).toString();

    XRPacketTrackReader::Failure failure = XRPacketTrackReader::Failure::None;
    platform::Error openError;
    m_video = std::make_unique<XRCopiedTrack>("camera");
    m_video->reader = XRPacketTrackReader::open(movie->cameraPath(), XRPacketTrackReader::Kind::Video, &failure, &openError);
    if (!m_video->reader) {
        MVLogString(5, QStringLiteral("CameraOnlyExport: no camera track in %1: %2")
                           .arg(movie->cameraPath(), openError.description()));
        return finish(platform::fail(
            error, cameraError(tr("The camera could not be exported because there is no camera track."))));
    }

    if (options.value(XRCameraOptionIncludeMicrophoneAudioKey).toBool()) {
        // The camera movie's own sound when it has some, else the microphone file.
        auto reader = XRPacketTrackReader::open(movie->cameraPath(), XRPacketTrackReader::Kind::Audio, &failure, &openError);
        if (!reader && movie->microphoneAudioExists())
            reader = XRPacketTrackReader::open(movie->microphoneAudioPath(), XRPacketTrackReader::Kind::Audio, &failure,
                                               &openError);
        if (reader) {
            m_audio = std::make_unique<XRCopiedTrack>("microphone");
            m_audio->reader = std::move(reader);
        }
    }

    // The export range: the camera track's, or the trim range when the recording is trimmed.
    const auto movieOptions = movie->options();
    XRPacketTrackReader& video = *m_video->reader;
    const auto trackEnd = [](const XRPacketTrackReader& r) {
        return r.durationSeconds() > 0.0 ? r.startSeconds() + r.durationSeconds() : kInfinity;
    };
    const bool trimmed = movieOptions && (movieOptions->trimStartTime() != 0.0 || movieOptions->trimEndTime() != 0.0);
    const double rangeStart = trimmed ? movieOptions->trimStartTime() : video.startSeconds();
    const double rangeEnd = trimmed ? rangeStart + movie->trimmedDuration() : trackEnd(video);
    const double videoFrom = std::max(rangeStart, video.startSeconds());
    const double videoTo = std::min(rangeEnd, trackEnd(video));
    if (!(videoTo > videoFrom)) {
        return finish(platform::fail(
            error, cameraError(tr("The camera could not be exported because the exporter could not insert the camera "
                                  "track."),
                               std::nullopt, tr("The trim range lies outside the camera recording."))));
    }
    video.setRange(videoFrom, videoTo, 0.0);
    if (m_audio) {
        XRPacketTrackReader& audio = *m_audio->reader;
        const double delay = movieOptions && movieOptions->audioOptions()
                                 ? movieOptions->audioOptions()->microphoneAudioDelay()
                                 : 0.0;
        const double audioFrom = std::max(rangeStart, audio.startSeconds());
        const double audioTo = std::min(rangeEnd, trackEnd(audio));
        // A positive delay plays the sound later; a negative one starts it |delay| into the range at time 0.
        if (audioTo > audioFrom && audioTo - audioFrom + delay > 0.0 && std::isfinite(delay))
            audio.setRange(audioFrom, audioTo, delay);
        else
            m_audio.reset();
    }

    platform::Error writerError;
    m_assetWriter = XRAssetWriter::create(path, fileType, &writerError);
    if (!m_assetWriter)
        return finish(failWithSessionError(writerError, error));
    m_assetWriter->setShouldOptimizeForNetworkUse(true);
    m_assetWriter->setMetadata(XRMovieExporterAudioOnly::metadataItems(*movie));
    m_video->input = m_assetWriter->addPassthroughInput(video.codecParameters(), video.timescale(), &writerError);
    if (!m_video->input) {
        return finish(platform::fail(
            error, cameraError(tr("The camera could not be exported because the exporter could not insert the camera "
                                  "track."),
                               writerError)));
    }
    if (m_audio) {
        m_audio->input = m_assetWriter->addPassthroughInput(m_audio->reader->codecParameters(),
                                                            m_audio->reader->timescale(), &writerError);
        if (!m_audio->input) {
            return finish(platform::fail(
                error, cameraError(tr("The camera could not be exported because the exporter could not insert the "
                                      "microphone track."),
                                   writerError)));
        }
    }

    if (!reportProgress(-99.0)) {
        MVLog(5, "CameraOnlyExport: cancelled");
        return abandon(true);
    }
    if (!m_assetWriter->startWriting(&writerError))
        return abandon(failWithSessionError(writerError, error));

    m_queue = platform::DispatchQueue(QStringLiteral("XRMovieExporterCameraOnly"));
    m_group = platform::DispatchGroup();
    writeTrack(*m_video);
    if (m_audio)
        writeTrack(*m_audio);
    const double total = std::isfinite(videoTo - videoFrom) ? videoTo - videoFrom : movie->duration();
    while (!m_group.wait(kProgressIntervalNs)) {
        // Read on the export thread while the queue writes: a progress figure, not a fact anything depends on.
        const double copied = m_video->hasEnded() ? total : m_video->reader->outputSeconds();
        reportProgress(total > 0.0 ? std::clamp(copied / total, 0.0, 1.0) : 0.0);
    }
    if (!m_cancelled.load() && !m_anErrorOccurred && m_video->appendedPackets() > 0 &&
        m_assetWriter->status() == XRAssetWriter::Status::Writing) {
        platform::DispatchSemaphore finished;
        m_assetWriter->finishWriting([finished] { finished.signal(); });
        finished.wait();
    }
    reportProgress(-99.0);
    MVLog(5, "AssetExportSession is done.");

    if (m_cancelled.load()) {
        MVLog(5, "CameraOnlyExport: cancelled");
        return abandon(true);
    }
    // A camera movie that does not say how long it is can still hold nothing of the range.
    if (!m_anErrorOccurred && m_video->appendedPackets() == 0) {
        return abandon(platform::fail(
            error, cameraError(tr("The camera could not be exported because the exporter could not insert the camera "
                                  "track."),
                               std::nullopt, tr("The trim range lies outside the camera recording."))));
    }
    platform::Error sessionError = m_assetWriter->status() == XRAssetWriter::Status::Failed ? m_assetWriter->error()
                                                                                             : platform::Error();
    if (sessionError.isNull() && !m_trackError.isNull())
        sessionError = m_trackError;
    if (!sessionError.isNull() || m_assetWriter->status() != XRAssetWriter::Status::Completed) {
        MVLogString(5, QStringLiteral("CameraOnlyExport: AVAssetExportSession error %1").arg(sessionError.description()));
        return abandon(failWithSessionError(sessionError, error));
    }
    reportProgress(1.0);
    MVLog(5, "CameraOnlyExport: all done");
    return finish(true);
}

bool XRMovieExporterCameraOnly::failWithSessionError(const platform::Error& sessionError, platform::Error* error)
{
    return platform::fail(
        error, XRExportErrors::refineWriterFailure(
                   sessionError, kErrorSessionFailed,
                   {tr("The camera could not be exported because the export session had a failure."),
                    tr("The camera could not be exported because there is a problem with the file system."),
                    tr("The camera could not be exported because the file is too big for the file system.")}));
}

void XRMovieExporterCameraOnly::writeTrack(XRCopiedTrack& track)
{
    track.pump.start(track.input, m_queue, m_group,
                     {[this] { return stopReason(); }, [this, &track] { return trackStep(track); },
                      [this, &track](bool withError, const char* note) { trackEnded(track, withError, note); }});
}

const char* XRMovieExporterCameraOnly::stopReason() const
{
    if (m_cancelled.load())
        return "cancelled";
    if (m_anErrorOccurred)
        return "_anErrorOccurred";
    return nullptr;
}

XRTrackPump::Step XRMovieExporterCameraOnly::trackStep(XRCopiedTrack& track)
{
    switch (track.copyNext()) {
    case XRCopiedTrack::Step::Appended: break;
    case XRCopiedTrack::Step::End: return XRTrackPump::Step::end("done");
    case XRCopiedTrack::Step::ReadFailed:
        // A damaged camera or sound file fails the export rather than ending the movie early.
        m_trackError = track.reader->error();
        return XRTrackPump::Step::fail("read failed");
    case XRCopiedTrack::Step::Rejected:
        if (m_trackError.isNull())
            m_trackError = XRExportErrors::errorForAVStatus(AVERROR_INVALIDDATA, track.reader->path());
        return XRTrackPump::Step::fail("writer input rejected sample buffer");
    }
    return XRTrackPump::Step::more();
}

void XRMovieExporterCameraOnly::trackEnded(XRCopiedTrack& track, bool withError, const char* note)
{
    MVLog(5, "CameraOnlyExport: %s track ended: %d - %s", track.name, int(withError), note);
    if (withError)
        m_anErrorOccurred = true;
}

void XRMovieExporterCameraOnly::cleanup()
{
    // A request an input queued before it finished must run (and find it finished) before the writer goes.
    if (!m_queue.isNull())
        m_queue.sync([] {});
    m_assetWriter.reset();
    m_video.reset();
    m_audio.reset();
    m_queue = platform::DispatchQueue();
    m_group = platform::DispatchGroup();
    m_capturedMovie.reset();
    m_progressHandler = nullptr;
    m_destinationURL = QUrl();
    std::lock_guard lock(m_settingsMutex);
    m_settings.clear();
}
