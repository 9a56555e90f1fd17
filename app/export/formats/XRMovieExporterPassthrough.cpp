#include "app/export/formats/XRMovieExporterPassthrough.h"

#include "app/export/formats/XRCopiedTrack.h"
#include "app/export/formats/XRMovieExporterAudioOnly.h"
#include "app/export/formats/XRPacketTrackReader.h"
#include "app/export/support/XRExportErrors.h"
#include "app/store/codec/XRVTSample.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRFileWritability.h"
#include "app/store/options/XRMovieExportOptions.h"
#include "app/store/video/PLFrameReaderV4.h"
#include "foundation/MVDispatchHelpers.h"
#include "foundation/MVErrorAdditions.h"
#include "platform/Bundle.h"
#include "platform/DispatchSemaphore.h"
#include "platform/Exception.h"
#include "platform/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

using XRExportErrors::applicationError;

QString tr(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

platform::Error notPassthroughVideo(const QString& reason)
{
    return applicationError(XRMovieExporterPassthrough::kErrorNotPassthroughVideo,
                            tr("The video could not be exported because the recording's video cannot be copied."),
                            reason,
                            tr("Export the recording in another format, such as an MPEG-4 or QuickTime movie."));
}

platform::Error audioSourceError(qint64 code, const QString& path, const QString& reason)
{
    return applicationError(code, tr("Cannot open system audio source for %1.").arg(path), reason);
}

}  // namespace

XRMovieExporterPassthrough::XRMovieExporterPassthrough() = default;

XRMovieExporterPassthrough::~XRMovieExporterPassthrough()
{
    cleanup();
    std::lock_guard lock(m_settingsMutex);
    m_settings.clear();
}

void XRMovieExporterPassthrough::setSettings(const QVariantMap& settings)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings = settings;
}

QVariantMap XRMovieExporterPassthrough::settings() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_settings;
}

QString XRMovieExporterPassthrough::fileTypeFor(const QString& chosenFileType, std::uint32_t codecType)
{
    const bool mpeg4Codec =
        codecType == XRVTFormatDescription::kCodecTypeH264 || codecType == XRVTFormatDescription::kCodecTypeHEVC;
    return chosenFileType == XRAssetWriter::kFileTypeMPEG4 && mpeg4Codec ? XRAssetWriter::kFileTypeMPEG4
                                                                         : XRAssetWriter::kFileTypeQuickTimeMovie;
}

bool XRMovieExporterPassthrough::includeSystemAudio() const
{
    return settings().value(XRPassthroughOptionIncludeSystemAudioKey).toBool() && m_capturedMovie &&
           m_capturedMovie->systemAudioExists();
}

bool XRMovieExporterPassthrough::includeMicrophoneAudio() const
{
    return settings().value(XRPassthroughOptionIncludeMicrophoneAudioKey).toBool() && m_capturedMovie &&
           m_capturedMovie->microphoneAudioExists();
}

platform::av::ParametersPtr XRMovieExporterPassthrough::codecParametersForFormatDescription(
    const XRVTFormatDescription& description, QString* reason)
{
    AVCodecID id = AV_CODEC_ID_NONE;
    QString atom;
    switch (description.codecType()) {
    case XRVTFormatDescription::kCodecTypeH264: id = AV_CODEC_ID_H264; atom = QStringLiteral("avcC"); break;
    case XRVTFormatDescription::kCodecTypeHEVC: id = AV_CODEC_ID_HEVC; atom = QStringLiteral("hvcC"); break;
    case 0x61706368:  // 'apch'
    case 0x6170636e:  // 'apcn'
    case 0x61706373:  // 'apcs'
    case 0x6170636f:  // 'apco'
    case XRVTFormatDescription::kCodecTypeProRes4444:
    case 0x61703478:  // 'ap4x'
        id = AV_CODEC_ID_PRORES;
        break;
    default:
        *reason = tr("The recording's video codec cannot be copied into a movie.");
        return nullptr;
    }
    const QByteArray record = atom.isEmpty() ? QByteArray() : description.extensionAtom(atom);
    if (!atom.isEmpty() && record.isEmpty()) {
        *reason = tr("The recording's first video sample has no codec configuration.");
        return nullptr;
    }
    if (description.width() <= 0 || description.height() <= 0) {
        *reason = tr("The recording's first video sample has no picture size.");
        return nullptr;
    }
    platform::av::ParametersPtr parameters(avcodec_parameters_alloc());
    if (!parameters) {
        *reason = tr("Out of memory.");
        return nullptr;
    }
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = id;
    // The file's four characters, first character most significant; the muxer's tags are little-endian.
    const std::uint32_t c = description.codecType();
    parameters->codec_tag = c >> 24 | ((c >> 8) & 0xff00) | ((c << 8) & 0xff0000) | (c << 24);
    parameters->width = description.width();
    parameters->height = description.height();
    parameters->sample_aspect_ratio = AVRational{1, 1};
    const QVariantMap& extensions = description.extensions();
    const auto tagged = [&](const QString& key) { return extensions.value(key).toString(); };
    if (tagged(XRVTFormatDescription::kColorPrimariesKey) == XRVTFormatDescription::kITU_R_709_2)
        parameters->color_primaries = AVCOL_PRI_BT709;
    if (tagged(XRVTFormatDescription::kTransferFunctionKey) == XRVTFormatDescription::kITU_R_709_2)
        parameters->color_trc = AVCOL_TRC_BT709;
    if (tagged(XRVTFormatDescription::kYCbCrMatrixKey) == XRVTFormatDescription::kITU_R_709_2)
        parameters->color_space = AVCOL_SPC_BT709;
    else if (tagged(XRVTFormatDescription::kYCbCrMatrixKey) == XRVTFormatDescription::kITU_R_601_4)
        parameters->color_space = AVCOL_SPC_SMPTE170M;
    if (!record.isEmpty()) {
        parameters->extradata = static_cast<std::uint8_t*>(av_mallocz(std::size_t(record.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!parameters->extradata) {
            *reason = tr("Out of memory.");
            return nullptr;
        }
        std::memcpy(parameters->extradata, record.constData(), std::size_t(record.size()));
        parameters->extradata_size = int(record.size());
    }
    return parameters;
}

bool XRMovieExporterPassthrough::exportMovie(const std::shared_ptr<XRCapturedMovie>& movie, const QUrl& destinationURL,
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

    // What we are given is the export's own file beside the destination; anything there is a leftover.
    if (!XRExportErrors::removeLeftover(path, error))
        return finish(false);

    platform::Error readerError;
    std::unique_ptr<PLFrameReader> reader =
        PLFrameReader::readerWithFilePath(movie->videoDataPath(), movie->colorProfileData(), &readerError);
    if (!reader)
        return finish(platform::fail(error, readerError));
    // A version-3 file holds dirty rectangles, not samples: there is nothing to copy.
    if (!dynamic_cast<PLFrameReaderV4*>(reader.get())) {
        return finish(platform::fail(error, notPassthroughVideo(tr("Only recordings stored as H.264, HEVC or ProRes "
                                                                   "video can be exported as they were recorded."))));
    }
    m_frameReader.reset(static_cast<PLFrameReaderV4*>(reader.release()));

    std::shared_ptr<PLRawPartialSampleFrame> firstFrame;
    if (m_frameReader->numberOfFrames() > 0) {
        try {
            m_frameReader->gotoFrameIndex(0);
            firstFrame = m_frameReader->readSampleFrame();
        } catch (const platform::Exception& exception) {
            MVLogString(1, QStringLiteral("Passthrough: first frame not read: %1").arg(exception.reason()));
        }
    }
    const std::shared_ptr<platform::SampleBuffer> firstSample = firstFrame ? firstFrame->compressedSampleBuffer() : nullptr;
    const auto firstVTSample = firstSample ? firstSample->payload<XRVTSample>() : nullptr;
    if (!firstVTSample || !firstVTSample->formatDescription) {
        const QString reason = !firstFrame    ? tr("The recording's video file has no first frame.")
                               : !firstVTSample ? tr("The recording's first video frame has no sample.")
                                                : tr("The recording's first video sample has no format.");
        return finish(platform::fail(error, notPassthroughVideo(reason)));
    }
    m_videoFormatDescription = firstVTSample->formatDescription;

    m_queue = platform::DispatchQueue(QStringLiteral("XRMovieExporterPassthrough"));
    m_group = platform::DispatchGroup();

    platform::Error writerError;
    const QString fileType = fileTypeFor(settings().value(XRPassthroughOptionFileTypeKey).toString(),
                                         m_videoFormatDescription->codecType());
    m_assetWriter = XRAssetWriter::create(path, fileType, &writerError);
    if (!m_assetWriter) {
        return finish(platform::fail(error, XRExportErrors::writerNotCreated(fileType, path, writerError)));
    }
    m_assetWriter->setMetadata(XRMovieExporterAudioOnly::metadataItems(*movie));

    if (!configureVideo(error))
        return finish(false);
    if (includeSystemAudio()) {
        m_systemAudio = std::make_unique<XRCopiedTrack>("system audio");
        if (!configureAudio(movie->systemAudioPath(), m_systemAudio.get(), error))
            return finish(false);
    }
    if (includeMicrophoneAudio()) {
        m_microphoneAudio = std::make_unique<XRCopiedTrack>("microphone");
        if (!configureAudio(movie->microphoneAudioPath(), m_microphoneAudio.get(), error))
            return finish(false);
    }

    MVLog(5, "ASSET WRITER STARTING WRITING");
    if (!m_assetWriter->startWriting(&writerError)) {
        MVLogString(1, writerError.description());
        if (XRIsFilePermissionsError(writerError)) {
            return finish(platform::fail(error, XRExportErrors::cannotCreateFile(path, destinationURL, writerError,
                                                                                 XRTestWritingToURL(destinationURL, true))));
        }
        return finish(platform::fail(error, XRExportErrors::writerDidNotStart(writerError)));
    }
    if (m_assetWriter->status() != XRAssetWriter::Status::Writing) {
        const platform::Error w = m_assetWriter->error();
        return finish(platform::fail(
            error, applicationError(kErrorSessionDidNotStart,
                                    tr("The video could not be exported because the movie writer failed after starting "
                                       "the session."),
                                    w.localizedFailureReason(), w.localizedRecoverySuggestion(), {}, w)));
    }

    writeVideoToAsset();
    if (m_systemAudio)
        writeAudioToAsset(*m_systemAudio);
    if (m_microphoneAudio)
        writeAudioToAsset(*m_microphoneAudio);
    m_group.wait();
    MVLog(5, "AssetWriter writing is done.");

    if (isCancelled()) {
        MVLog(5, "AVFExport: cancelled");
        m_assetWriter->cancelWriting();
        return finish(true);
    }
    if (m_assetWriter->status() == XRAssetWriter::Status::Failed) {
        const platform::Error w = m_assetWriter->error();
        MVLogString(1, QStringLiteral("AVFExport: asset writer error %1").arg(w.description()));
        m_assetWriter->cancelWriting();
        return finish(platform::fail(
            error, XRExportErrors::refineWriterFailure(
                       w, kErrorWriterFailed,
                       {tr("The audio could not be exported because the movie writer had a failure."),
                        tr("The audio could not be exported because there is a problem with the file system."),
                        tr("The audio could not be exported because the file is too big for the file system.")})));
    }

    MVLog(5, "[_assetWriter finishWriting]");
    if (m_progressHandler)
        m_progressHandler(-99.0, nullptr);
    platform::DispatchSemaphore finished;
    m_assetWriter->finishWriting([finished] { finished.signal(); });
    finished.wait();
    bool result = true;
    if (m_assetWriter->status() != XRAssetWriter::Status::Completed) {
        const platform::Error w = m_assetWriter->error();
        const platform::Error failure = XRExportErrors::finishingFailure(
            w, kErrorFinishingFailed,
            tr("The audio could not be exported because the movie writer encountered an error when finishing."));
        MVLogString(1, QStringLiteral("AVFExport: finishing error %1").arg(failure.description()));
        // What the writer left is no export: it goes with the writer.
        m_assetWriter->cancelWriting();
        platform::fail(error, failure);
        result = false;
    }
    if (m_progressHandler)
        m_progressHandler(1.0, nullptr);
    MVLog(5, "[_assetWriter finishWriting] Done!");
    MVLog(5, "AVFExport: all done");
    return finish(result);
}

bool XRMovieExporterPassthrough::configureVideo(platform::Error* error)
{
    QString reason;
    const platform::av::ParametersPtr parameters =
        codecParametersForFormatDescription(*m_videoFormatDescription, &reason);
    if (!parameters)
        return platform::fail(error, notPassthroughVideo(reason));
    platform::Error inputError;
    m_writerVideoInput = m_assetWriter->addPassthroughInput(parameters.get(), PLFrameReaderV4::kTimescale, &inputError);
    if (!m_writerVideoInput) {
        return platform::fail(error, applicationError(kErrorInputRejected, tr("Tessaro could not export the movie."),
                                                      tr("The video writer input was rejected by the asset writer."),
                                                      tr("Double-check the settings and contact Morvane support."), {},
                                                      inputError));
    }
    return true;
}

bool XRMovieExporterPassthrough::configureAudio(const QString& path, XRCopiedTrack* track, platform::Error* error)
{
    XRPacketTrackReader::Failure failure = XRPacketTrackReader::Failure::None;
    platform::Error readerError;
    track->reader = XRPacketTrackReader::open(path, XRPacketTrackReader::Kind::Audio, &failure, &readerError);
    if (!track->reader) {
        if (failure == XRPacketTrackReader::Failure::NoTrack)
            return platform::fail(error, audioSourceError(kErrorNoAudioTrack, path,
                                                          tr("There is no audio track in the movie file.")));
        return platform::fail(
            error, applicationError(kErrorCannotOpenFile, tr("The file \"%1\" could not be opened.").arg(QFileInfo(path).fileName()),
                                    readerError.localizedFailureReason(), readerError.localizedRecoverySuggestion(), {},
                                    readerError));
    }
    platform::Error inputError;
    track->input = m_assetWriter->addPassthroughInput(track->reader->codecParameters(), track->reader->timescale(),
                                                      &inputError);
    if (!track->input) {
        return platform::fail(error, applicationError(kErrorInputRejected, tr("Tessaro could not export the movie."),
                                                      tr("The audio writer input was rejected by the asset writer."),
                                                      tr("Double-check the settings and contact Morvane support."), {},
                                                      inputError));
    }
    return true;
}

void XRMovieExporterPassthrough::writeVideoToAsset()
{
    m_frameReader->gotoFrameIndex(0);
    m_numberOfFrames = m_frameReader->numberOfFrames();
    m_frameNumber = 0;
    m_videoPump.start(m_writerVideoInput, m_queue, m_group,
                      {[this] { return stopReason(); }, [this] { return videoStep(); },
                       [this](bool withError, const char* note) { videoEnded(withError, note); }});
}

const char* XRMovieExporterPassthrough::stopReason() const
{
    if (isCancelled())
        return "cancelled";
    if (m_anErrorOccurred)
        return "_anErrorOccurred";
    return nullptr;
}

bool XRMovieExporterPassthrough::appendHeldVideoPacket(std::int64_t nextPts)
{
    if (!m_heldVideoPacket)
        return true;
    // A sample lasts until the next one; the last one as long as the one before it.
    if (nextPts != AV_NOPTS_VALUE)
        m_lastVideoDuration = std::max<std::int64_t>(0, nextPts - m_heldVideoPacket->pts);
    m_heldVideoPacket->duration = m_lastVideoDuration;
    const bool appended = m_writerVideoInput->appendVideoPacket(m_heldVideoPacket.get());
    m_heldVideoPacket.reset();
    return appended;
}

XRTrackPump::Step XRMovieExporterPassthrough::videoStep()
{
    std::shared_ptr<PLRawPartialSampleFrame> frame = m_frameReader->readSampleFrame();
    if (!frame) {
        if (!appendHeldVideoPacket(AV_NOPTS_VALUE))
            return XRTrackPump::Step::fail("writer input rejected sample buffer");
        if (m_frameNumber >= m_numberOfFrames)
            return XRTrackPump::Step::end("done");
        // The index promised more than the file holds (a recording cut short): the movie ends here.
        MVLog(kMVLogLevelWarning, "Passthrough: the video file ended after %u of the %u frames its index lists.",
              unsigned(m_frameNumber), unsigned(m_numberOfFrames));
        return XRTrackPump::Step::end("done early");
    }
    ++m_frameNumber;
    // A record stored without image holds nothing to copy: the sample before it stays on screen.
    const std::shared_ptr<platform::SampleBuffer> sample = frame->compressedSampleBuffer();
    const auto vtSample = sample ? sample->payload<XRVTSample>() : nullptr;
    if (vtSample && vtSample->size > 0) {
        platform::av::PacketPtr packet(av_packet_alloc());
        if (!packet || av_new_packet(packet.get(), int(vtSample->size)) < 0)
            return XRTrackPump::Step::fail("writer input rejected sample buffer");
        std::memcpy(packet->data, vtSample->data, vtSample->size);
        packet->pts = packet->dts = vtSample->presentationTime.convertScale(PLFrameReaderV4::kTimescale).value();
        const bool key = vtSample->attachments.notSync ? !*vtSample->attachments.notSync
                                                       : !vtSample->attachments.dependsOnOthers.value_or(false);
        if (key)
            packet->flags |= AV_PKT_FLAG_KEY;
        if (!appendHeldVideoPacket(packet->pts))
            return XRTrackPump::Step::fail("writer input rejected sample buffer");
        m_heldVideoPacket = std::move(packet);
    }
    reportProgress();
    return XRTrackPump::Step::more();
}

void XRMovieExporterPassthrough::reportProgress()
{
    const double progress = m_numberOfFrames > 0 ? std::min(1.0, double(m_frameNumber) / m_numberOfFrames) : 0.0;
    if (m_progressHandler) {
        __AllowOnceEvery(
            [&] {
                bool stop = false;
                m_progressHandler(progress, &stop);
                if (stop)
                    m_cancelled = true;
            },
            &m_lastProgressTime, kProgressInterval);
    }
    __AllowOnceEvery([&] { MVLog(5, "progress = %f", progress); }, &m_lastProgressLogTime, kProgressLogInterval);
}

void XRMovieExporterPassthrough::videoEnded(bool withError, const char* note)
{
    m_heldVideoPacket.reset();
    MVLog(5, "stopVideoWriting: %d - %s", int(withError), note);
    if (withError)
        m_anErrorOccurred = true;
    MVLog(5, "writeVideoToAsset leaving group. %s", note);
}

void XRMovieExporterPassthrough::writeAudioToAsset(XRCopiedTrack& track)
{
    track.pump.start(track.input, m_queue, m_group,
                     {[this] { return stopReason(); }, [this, &track] { return audioStep(track); },
                      [this](bool withError, const char* note) { audioEnded(withError, note); }});
}

XRTrackPump::Step XRMovieExporterPassthrough::audioStep(XRCopiedTrack& track)
{
    switch (track.copyNext()) {
    case XRCopiedTrack::Step::Appended: break;
    case XRCopiedTrack::Step::End: return XRTrackPump::Step::end("done");
    case XRCopiedTrack::Step::ReadFailed:
        MVLogString(kMVLogLevelWarning, QStringLiteral("Passthrough: %1 ended early: %2")
                                            .arg(track.reader->path(), track.reader->error().description()));
        return XRTrackPump::Step::end("done early");
    case XRCopiedTrack::Step::Rejected: return XRTrackPump::Step::fail("audio writer input rejected sample buffer");
    }
    return XRTrackPump::Step::more();
}

void XRMovieExporterPassthrough::audioEnded(bool withError, const char* note)
{
    MVLog(5, "stopAudioWriting: %d - %s", int(withError), note);
    if (withError)
        m_anErrorOccurred = true;
    MVLog(5, "writeAudioToAsset leaving group. %s", note);
}

void XRMovieExporterPassthrough::cleanup()
{
    // A request an input queued before it finished may still wait on the queue; it must run (and find the
    // input finished) before the writer and its inputs go.
    if (!m_queue.isNull())
        m_queue.sync([] {});
    m_assetWriter.reset();
    m_writerVideoInput = nullptr;
    m_systemAudio.reset();
    m_microphoneAudio.reset();
    m_heldVideoPacket.reset();
    m_frameReader.reset();
    m_videoFormatDescription.reset();
    m_queue = platform::DispatchQueue();
    m_group = platform::DispatchGroup();
    m_capturedMovie.reset();
    m_progressHandler = nullptr;
}
