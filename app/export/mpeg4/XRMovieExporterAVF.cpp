#include "app/export/mpeg4/XRMovieExporterAVF.h"

#include "app/compositing/producer/PLCompositedFrameProducer.h"
#include "app/compositing/producer/XRCompositedMovie.h"
#include "app/mixing/XRNewAudioGraph.h"
#include "app/export/encoders/PLSerialFrameEncoder.h"
#include "app/export/encoders/PLVideoSettings.h"
#include "app/export/support/XRAssetWriter.h"
#include "app/export/formats/XRMovieExporterAudioOnly.h"
#include "app/export/support/XRExportErrors.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRFileWritability.h"
#include "foundation/MVDispatchHelpers.h"
#include "foundation/MVErrorAdditions.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/SampleBuffer.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

const char* const kDoubleCheckSettings = "Double-check the settings and contact Morvane support.";

using XRExportErrors::applicationError;

bool isProRes4444Or422(const QString& codec)
{
    return codec == PLVideoSettings::AVVideoCodecTypeAppleProRes4444 ||
           codec == PLVideoSettings::AVVideoCodecTypeAppleProRes422;
}

}  // namespace

XRMovieExporterAVF::XRMovieExporterAVF() = default;

XRMovieExporterAVF::~XRMovieExporterAVF()
{
    cleanupWriting();
}

double XRMovieExporterAVF::audioGraphSampleRate() const
{
    const QVariantMap audio = settings().value(XRAVFOptionAudioSettingsKey).toMap();
    const double rate = audio.value(XRAssetWriter::AVSampleRateKey).toDouble();
    return rate > 0.0 ? rate : kDefaultAudioSampleRate;
}

QVariantMap XRMovieExporterAVF::videoSettings() const
{
    return settings().value(XRAVFOptionVideoSettingsKey).toMap();
}

QString XRMovieExporterAVF::videoCodec() const
{
    return videoSettings().value(PLVideoSettings::AVVideoCodecKey).toString();
}

bool XRMovieExporterAVF::setupDestination(platform::Error* error)
{
    const QString path = destinationURL().toLocalFile();
    const QString fileType = settings().value(XRAVFOptionFileTypeKey).toString();
    platform::Error writerError;
    m_assetWriter = XRAssetWriter::create(path, fileType, &writerError);
    if (!m_assetWriter) {
        return platform::fail(
            error, applicationError(kErrorWriterNotCreated,
                                    tr("The recording could not be exported because the movie writer could not be "
                                       "initialized."),
                                    tr("The movie writer could not be initialized with the file type %1 to write to:\n%2.")
                                        .arg(fileType, path),
                                    {}, {}, writerError));
    }
    // ProRes 4444 and 422 files are never rewritten for streaming, whatever the settings ask.
    const bool optimize = settings().value(XRAVFOptionOptimizeForNetworkUseKey).toBool() && !isProRes4444Or422(videoCodec());
    m_assetWriter->setShouldOptimizeForNetworkUse(optimize);
    m_assetWriter->setMovieTimeScale(kMovieTimeScale);
    m_assetWriter->setMetadata(XRMovieExporterAudioOnly::metadataItems(*capturedMovie()));
    return true;
}

bool XRMovieExporterAVF::setUpVideoInput(platform::Error* error)
{
    const QString codec = videoCodec();
    const XRVideoDimensions dimensions = compositedMovie()->dimensions();
    if (codec == PLVideoSettings::AVVideoCodecTypeH264 &&
        (dimensions.width > kMaxH264Width || dimensions.height > kMaxH264Height)) {
        return platform::fail(
            error, applicationError(kErrorTooLargeForH264, tr("Tessaro could not export the movie."),
                                    tr("The exported video's resolution (%1 x %2) is too large for the H.264 codec.")
                                        .arg(dimensions.width)
                                        .arg(dimensions.height),
                                    tr("Either export the recording with video dimensions equal to or smaller than "
                                       "(4096 × 2304), or choose a different codec that does support a larger "
                                       "resolution.")));
    }
    const std::uint32_t codecType = PLFrameEncoder::CMVideoCodecTypeForAVCodecType(codec);
    if (codecType == 0 || !m_assetWriter->canApplyVideoCodec(codecType)) {
        return platform::fail(error, applicationError(kErrorVideoSettingsRejected, tr("Tessaro could not export the movie."),
                                                      tr("The video settings were rejected by the video encoder."),
                                                      tr("Double-check the video encoding settings and contact Morvane "
                                                         "support."),
                                                      {{QStringLiteral("settings"), settings()},
                                                       {QStringLiteral("videoSettings"), videoSettings()}}));
    }

    // The encoder compresses the composited frames as they come: its size is theirs.
    QVariantMap encoderSettings = settings();
    QVariantMap video = videoSettings();
    video.insert(PLVideoSettings::AVVideoWidthKey, dimensions.width);
    video.insert(PLVideoSettings::AVVideoHeightKey, dimensions.height);
    encoderSettings.insert(XRAVFOptionVideoSettingsKey, video);
    MVLog(5, "Exporting using serial frame encoder");
    m_encoder = PLSerialFrameEncoder::create(compositedFrameProducer(), encoderSettings, error);
    if (!m_encoder)
        return false;

    // The video input takes the encoder's packets as they are, described by the encoder's format; its track
    // counts time in the frame duration's time scale.
    const platform::MediaTime frameDuration = compositedMovie()->frameDuration();
    platform::Error inputError;
    m_writerVideoInput = m_assetWriter->addVideoInput(m_encoder->format()->codecParameters(), frameDuration.timescale(),
                                                      &inputError);
    if (!m_writerVideoInput) {
        return platform::fail(error, applicationError(kErrorVideoInputRejected, tr("Tessaro could not export the movie."),
                                                      tr("The video writer input was rejected by the asset writer."),
                                                      tr(kDoubleCheckSettings), {}, inputError));
    }
    return true;
}

bool XRMovieExporterAVF::setUpAudioInputs(platform::Error* error)
{
    for (std::size_t i = 0; i < audioGraphs().size(); ++i) {
        if (!configureAudioInputForAudioGraph(i, error)) {
            MVLogString(1, QStringLiteral("-[XRMovieExporterAVF setUpAudioInputs:] error %1").arg(error ? error->description() : QString()));
            return false;
        }
    }
    MV_ASSERT(audioGraphs().size() == m_writerAudioInputs.size());
    MVLog(5, "-[XRMovieExporterAVF setUpAudioInputs:] end");
    return true;
}

bool XRMovieExporterAVF::configureAudioInputForAudioGraph(std::size_t, platform::Error* error)
{
    const QVariantMap audioSettings = settings().value(XRAVFOptionAudioSettingsKey).toMap();
    platform::Error inputError;
    XRAssetWriterInput* input =
        m_assetWriter->addAudioInput(audioSettings, XRAudioChunk::kChannels, audioGraphSampleRate(), &inputError);
    if (!input) {
        const platform::Error failure = applicationError(
            kErrorAudioInputNotCreated, tr("Tessaro could not export the movie."),
            tr("The audio input could not be created."), tr(kDoubleCheckSettings),
            {{QStringLiteral("inputAudioSettings"), audioSettings}}, inputError);
        MVLogString(5, QStringLiteral("-[XRMovieExporterAVF configureAudioInputForAudioGraph:] error %1").arg(failure.description()));
        return platform::fail(error, failure);
    }
    m_writerAudioInputs.push_back(input);
    return true;
}

bool XRMovieExporterAVF::startWriting(const platform::DispatchGroup& group, platform::Error* error)
{
    if (!setUpVideoInput(error) || !setUpAudioInputs(error))
        return false;
    MVLog(5, "ASSET WRITER STARTING WRITING");
    m_queue = platform::DispatchQueue(QStringLiteral("XRMovieExporterQueue"));

    platform::Error writerError;
    if (!m_assetWriter->startWriting(&writerError)) {
        MVLogString(1, writerError.description());
        const QUrl destination = destinationURL();
        if (XRIsFilePermissionsError(writerError)) {
            QVariantMap userInfo = XRExtraUserInfoForFilePermissionsError(destination);
            return platform::fail(
                error, applicationError(kErrorCannotCreateFile,
                                        tr("The recording could not be exported because the movie writer could not "
                                           "create a file at the chosen location."),
                                        writerError.localizedFailureReason(),
                                        tr("Check that your user has writable file permissions for folder “%1”. Also, "
                                           "try exporting to a different location or disk.")
                                            .arg(QFileInfo(QFileInfo(destination.toLocalFile()).absolutePath()).fileName()),
                                        userInfo, writerError));
        }
        // Without a permission error, a test write at the destination may still tell why no file can be made.
        if (const auto tryError = XRTestWritingToURL(destination, true)) {
            const auto orWriter = [](const QString& text, const QString& fallback) { return text.isEmpty() ? fallback : text; };
            return platform::fail(
                error, applicationError(
                           kErrorCannotCreateFile,
                           orWriter(tryError->userInfo().value(platform::NSLocalizedDescriptionKey).toString(),
                                    tr("The recording could not be exported because the movie writer could not start "
                                       "writing.")),
                           orWriter(tryError->localizedFailureReason(), writerError.localizedFailureReason()),
                           orWriter(tryError->localizedRecoverySuggestion(), writerError.localizedRecoverySuggestion()),
                           {{QStringLiteral("tryError"), QVariant::fromValue(*tryError)}}, writerError));
        }
        return platform::fail(error, applicationError(kErrorWriterDidNotStart,
                                                      tr("The recording could not be exported because the movie "
                                                         "writer could not start writing."),
                                                      writerError.localizedFailureReason(),
                                                      writerError.localizedRecoverySuggestion(), {}, writerError));
    }
    m_assetWriter->startSessionAtSourceTime(platform::MediaTime(0, kMovieTimeScale));
    if (m_assetWriter->status() != XRAssetWriter::Status::Writing) {
        const platform::Error failed = m_assetWriter->error();
        return platform::fail(error, applicationError(kErrorSessionDidNotStart,
                                                      tr("The recording could not be exported because the movie "
                                                         "writer failed after starting the session."),
                                                      failed.localizedFailureReason(),
                                                      failed.localizedRecoverySuggestion(), {}, failed));
    }
    writeVideoToAsset(group);
    writeAudioToAsset(group);
    return true;
}

void XRMovieExporterAVF::writeVideoToAsset(const platform::DispatchGroup& group)
{
    MVLog(5, "writeVideoToAsset starting");
    m_group = std::make_unique<platform::DispatchGroup>(group);
    m_frameDuration = compositedMovie()->frameDuration();
    const std::int32_t timescale = m_frameDuration.timescale();
    const double durationSeconds = compositedMovie()->duration();
    // Whole seconds, for the log's "done" and "done early"; progress uses the exact duration.
    std::int64_t end = std::int64_t(durationSeconds * timescale);
    end -= end % timescale;
    m_movieDuration = platform::MediaTime(end, timescale);
    m_exactMovieDurationSeconds = durationSeconds;
    m_currentVideoExportTime = platform::MediaTime(0, timescale);
    m_encoder->setFrameDuration(m_frameDuration.value());
    m_encoder->setTimescale(timescale);

    compositedFrameProducer()->startRunningAtMovieTime(platform::MediaTime(0, timescale), false);
    XRExportTrackingStart(QFileInfo(destinationURL().toLocalFile()).completeBaseName());
    m_videoPump.start(m_writerVideoInput, m_queue, *m_group,
                      {[this] { return videoStopReason(); }, [this] { return videoStep(); },
                       [this](bool withError, const char* reason) { videoEnded(withError, reason); }});
}

const char* XRMovieExporterAVF::videoStopReason()
{
    if (isCancelled())
        return "cancelled";
    if (compositedFrameProducer()->isCancelled())
        return "self.compositedFrameProducer.cancelled";
    if (m_anErrorOccurred)
        return "_anErrorOccurred";
    return nullptr;
}

XRTrackPump::Step XRMovieExporterAVF::videoStep()
{
    const bool last = m_currentVideoExportTime >= m_movieDuration;
    XRExportTrack(0, 1, std::int64_t(m_consumedFrameNumber));
    const std::shared_ptr<platform::SampleBuffer> sample = m_encoder->consume();
    XRExportTrack(1, 1, std::int64_t(m_consumedFrameNumber));
    if (sample) {
        XRExportTrack(0, 2, std::int64_t(m_consumedFrameNumber));
        const auto packet = sample->payload<PLEncodedVideoPacket>();
        const bool appended = packet && m_writerVideoInput->appendVideoPacket(packet->packet());
        XRExportTrack(1, 2, std::int64_t(m_consumedFrameNumber));
        if (!appended)
            return XRTrackPump::Step::fail("writer input rejected sample buffer");
    } else {
        MVLog(5, "Nil sample from PLFrameEncoder");
    }

    if (const auto& handler = progressHandler()) {
        __AllowOnceEvery(
            [&] {
                const double current = m_currentVideoExportTime.seconds();
                const double progress =
                    m_exactMovieDurationSeconds > 0.0 ? std::min(1.0, current / m_exactMovieDurationSeconds) : 0.0;
                bool stop = false;
                handler(progress, nullptr, &stop);
                if (stop)
                    setCancelled(true);
            },
            &m_lastProgressTime, kProgressInterval);
    }
    m_currentVideoExportTime = m_currentVideoExportTime + m_frameDuration;
    ++m_consumedFrameNumber;
    __AllowOnceEvery(
        [&] {
            MVLogString(5, QStringLiteral("_currentVideoExportTime = %1, _movieDuration = %2")
                               .arg(m_currentVideoExportTime.seconds(), 0, 'f', 6)
                               .arg(m_movieDuration.seconds(), 0, 'f', 6));
        },
        &m_lastTimeLog, 10.0);
    if (sample && last)
        MVLogString(6, QStringLiteral("isLastFrame, has compositedFrame, _currentVideoExportTime = %1, _movieDuration = %2")
                           .arg(m_currentVideoExportTime.seconds(), 0, 'f', 6)
                           .arg(m_movieDuration.seconds(), 0, 'f', 6));
    if (!sample) {
        if (!compositedFrameProducer()->error().isNull() || !m_encoder->error().isNull())
            return XRTrackPump::Step::fail("no pixel buffer");
        return XRTrackPump::Step::end(last ? "done" : "done early");
    }
    return XRTrackPump::Step::more();
}

void XRMovieExporterAVF::videoEnded(bool withError, const char* reason)
{
    MVLog(5, "stopVideoWriting: %d - %s", int(withError), reason);
    m_encoder->cancel();
    compositedFrameProducer()->setCancelled(true);
    if (withError)
        m_anErrorOccurred = true;
    MVLog(5, "writeVideoToAsset leaving group. %s", reason);
    XRExportTrackingStop();
}

void XRMovieExporterAVF::writeAudioToAsset(const platform::DispatchGroup&)
{
    MVLog(5, "writeAudioToAsset inputs:%d", int(m_writerAudioInputs.size()));
    m_audioPumps.clear();
    for (std::size_t i = 0; i < m_writerAudioInputs.size(); ++i) {
        MVLog(5, "audio input(%d) entering group", int(i));
        m_audioPumps.push_back(std::make_unique<XRTrackPump>());
        m_audioPumps.back()->start(
            m_writerAudioInputs[i], m_queue, *m_group,
            {[this] { return audioStopReason(); }, [this, i] { return audioStep(i); },
             [this, i](bool withError, const char* reason) { audioEnded(i, withError, reason); }});
    }
}

const char* XRMovieExporterAVF::audioStopReason()
{
    if (isCancelled())
        return "cancelled";
    if (m_anErrorOccurred)
        return "_anErrorOccurred";
    return nullptr;
}

XRTrackPump::Step XRMovieExporterAVF::audioStep(std::size_t index)
{
    XRAudioTimeStamp timeStamp;
    timeStamp.mSampleTime = -1.0;
    const std::shared_ptr<platform::SampleBuffer> buffer = audioGraphs()[index]->copySampleBuffer(&timeStamp);
    if (!buffer)
        return XRTrackPump::Step::end("audio graph returned no sample");
    const auto chunk = buffer->payload<XRAudioChunk>();
    const float* planes[XRAudioChunk::kChannels] = {chunk ? chunk->channel(0) : nullptr,
                                                    chunk ? chunk->channel(1) : nullptr};
    if (!chunk || !m_writerAudioInputs[index]->appendAudio(planes, XRAudioChunk::kChannels, int(chunk->frameCount())))
        return XRTrackPump::Step::end("audio input rejected sample buffer");
    return XRTrackPump::Step::more();
}

void XRMovieExporterAVF::audioEnded(std::size_t index, bool withError, const char* reason)
{
    MVLog(5, "stopAudioWriting: %d - %s", int(withError), reason);
    if (const platform::Error graphError = audioGraphs()[index]->error(); !graphError.isNull()) {
        MVLogString(1, QStringLiteral("audio graph error, so we're cancelling asset writer writing ... %1")
                           .arg(graphError.description()));
        m_anErrorOccurred = true;
    }
    if (withError)
        m_anErrorOccurred = true;
    MVLog(5, "writeAudioToAsset input(%d) leaving group. %s", int(index), reason);
}

bool XRMovieExporterAVF::writingDidFail(platform::Error* error)
{
    if (m_assetWriter && m_assetWriter->status() == XRAssetWriter::Status::Failed)
        return !platform::fail(error, makeErrorFromAssetWriterError(m_assetWriter->error()));
    // A frame the encoder could not compress ends the video early: the movie would be cut short, so the
    // export fails instead of finishing it.
    if (m_encoder && !m_encoder->error().isNull())
        return !platform::fail(error, makeErrorFromAssetWriterError(m_encoder->error()));
    return false;
}

platform::Error XRMovieExporterAVF::makeErrorFromAssetWriterError(const platform::Error& w) const
{
    const QString description = tr("The recording could not be exported because the movie writer had a failure.");
    if (auto refined = XRExportErrors::fileSystemWriterFailure(
            w, {description, tr("The recording could not be exported because there is a problem with the file system."),
                tr("The recording could not be exported because the file is too big for the file system.")}))
        return *refined;
    if (w.domain() == platform::NSOSStatusErrorDomain && w.code() == kVTVideoEncoderMalfunctionErr) {
        const QVariantMap video = videoSettings();
        const QVariantMap audio = settings().value(XRAVFOptionAudioSettingsKey).toMap();
        return applicationError(kErrorWriterFailed, description,
                         tr("The video encoder had an internal malfunction."), tr("Try exporting the recording again."),
                         {{QStringLiteral("videoSettings"), video.isEmpty() ? QVariant(QStringLiteral("nil")) : QVariant(video)},
                          {QStringLiteral("audioSettings"), audio.isEmpty() ? QVariant(QStringLiteral("nil")) : QVariant(audio)}},
                         w);
    }
    if (w.code() == kAVErrorOutputSettingsNotSupported) {
        QVariantMap userInfo;
        if (settings().contains(XRAVFOptionVideoSettingsKey))
            userInfo.insert(QStringLiteral("videoSettings"), videoSettings());
        if (settings().contains(XRAVFOptionAudioSettingsKey))
            userInfo.insert(QStringLiteral("audioSettings"), settings().value(XRAVFOptionAudioSettingsKey));
        return applicationError(kErrorOutputSettingsNotSupported, description,
                         w.localizedFailureReason(), w.localizedRecoverySuggestion(), userInfo, w);
    }
    return applicationError(kErrorWriterFailed, description, w.localizedFailureReason(),
                     w.localizedRecoverySuggestion(), {}, w);
}

void XRMovieExporterAVF::finishWritingWithCompletionHandler(std::function<void(const platform::Error&)> handler)
{
    XRAssetWriter* writer = m_assetWriter.get();
    writer->finishWriting([writer, handler = std::move(handler)] {
        platform::Error result;
        if (writer->status() != XRAssetWriter::Status::Completed) {
            const platform::Error w = writer->error();
            const bool diskFull =
                w.domain() == XRExportErrors::AVFoundationErrorDomain && w.code() == XRExportErrors::AVErrorDiskFull;
            result = MVMakeError([&](MVNSErrorBuilder& b) {
                b.setDomain(diskFull ? w.domain() : platform::kApplicationErrorDomain);
                b.setCode(diskFull ? w.code() : kErrorFinishingFailed);
                b.setLocalizedDescription(tr("The recording could not be exported because the movie writer "
                                             "encountered an error when finishing."));
                if (!w.localizedFailureReason().isEmpty())
                    b.setLocalizedFailureReason(w.localizedFailureReason());
                if (!w.localizedRecoverySuggestion().isEmpty())
                    b.setLocalizedRecoverySuggestion(w.localizedRecoverySuggestion());
                b.setUnderlyingError(w);
            });
            MVLogString(1, QStringLiteral("AVFExport: finishing error %1").arg(result.description()));
        } else {
            MVLog(5, "[mAssetWriter finishWriting] Done!");
        }
        handler(result);
    });
}

void XRMovieExporterAVF::cancelWriting()
{
    if (m_assetWriter)
        m_assetWriter->cancelWriting();
}

void XRMovieExporterAVF::cleanupWriting()
{
    // A request for data queued before the lanes ended must not outlive the inputs it names.
    if (!m_queue.isNull())
        m_queue.sync([] {});
    if (m_encoder)
        m_encoder->cancel();
    m_encoder.reset();
    m_writerVideoInput = nullptr;
    m_writerAudioInputs.clear();
    m_assetWriter.reset();
    m_group.reset();
    m_queue = platform::DispatchQueue();
}
