#include "app/export/formats/XRAudioFileWriter.h"

#include "app/export/support/XRLinearPCMSettings.h"

#include "app/export/support/XRExportErrors.h"
#include "app/export/support/XRAudioCompressor.h"
#include "app/export/support/XRExportFileOutput.h"
#include "platform/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace {


platform::Error writerError(qint64 code, const QString& reason)
{
    return platform::Error(platform::NSOSStatusErrorDomain, code, {{platform::NSLocalizedFailureReasonErrorKey, reason}});
}

// The writer's "cannot do that" (unknown file type, settings out of range), as the platform's writer says it.
constexpr qint64 kErrorOutputSettingsNotSupported = XRExportErrors::kAVErrorOutputSettingsNotSupported;
constexpr qint64 kErrorWriterFailure = -12780;

struct FileTypeEntry {
    const QString* fileType;
    const char* muxer;
    bool allowsCompressed;  // AAC and Apple Lossless
    bool allowsPCM;
    bool bigEndianPCM;
    int maxTracks;
};

const FileTypeEntry* entryFor(const QString& fileType)
{
    static const FileTypeEntry entries[] = {
        {&XRAudioFileWriter::kFileTypeQuickTimeMovie, "mov", true, true, false, 8},
        {&XRAudioFileWriter::kFileTypeAppleM4A, "ipod", true, false, false, 8},
        {&XRAudioFileWriter::kFileTypeAIFF, "aiff", false, true, true, 1},
        {&XRAudioFileWriter::kFileTypeWAVE, "wav", false, true, false, 1},
    };
    for (const FileTypeEntry& e : entries)
        if (*e.fileType == fileType)
            return &e;
    return nullptr;
}

}  // namespace

struct XRAudioFileWriter::Track {
    std::unique_ptr<XRAudioCompressor> compressor;
    int streamIndex = -1;
    std::int64_t appended = 0;
};

XRAudioFileWriter::Format XRAudioFileWriter::formatFor(const QString& fileType, const QVariantMap& audioSettings)
{
    const FileTypeEntry* entry = entryFor(fileType);
    if (!entry)
        return {};
    const std::uint32_t formatID = std::uint32_t(audioSettings.value(AVFormatIDKey, kAudioFormatMPEG4AAC).toLongLong());
    if (formatID == kAudioFormatMPEG4AAC && entry->allowsCompressed)
        return {entry->muxer, "aac"};
    if (formatID == kAudioFormatAppleLossless && entry->allowsCompressed)
        return {entry->muxer, "alac"};
    if (formatID == kAudioFormatLinearPCM && entry->allowsPCM) {
        if (const char* encoder = XRLinearPCMSettings::encoderName(audioSettings, 16, entry->bigEndianPCM))
            return {entry->muxer, encoder};
    }
    return {};
}

std::unique_ptr<XRAudioFileWriter> XRAudioFileWriter::create(const QString& path, const QString& fileType,
                                                             platform::Error* error)
{
    const FileTypeEntry* entry = entryFor(fileType);
    if (!entry) {
        platform::fail(error, writerError(kErrorOutputSettingsNotSupported,
                                          QStringLiteral("The file type “%1” is not one we write.").arg(fileType)));
        return nullptr;
    }
    std::unique_ptr<XRAudioFileWriter> writer(new XRAudioFileWriter);
    writer->m_path = path;
    writer->m_fileType = fileType;
    writer->m_muxer = entry->muxer;
    writer->m_output = std::make_unique<XRExportFileOutput>(path);
    // The muxer knows the path: moving a movie's index to the front reads the file back by its name.
    AVFormatContext* format = nullptr;
    const int rc = avformat_alloc_output_context2(&format, nullptr, entry->muxer, QFile::encodeName(path).constData());
    writer->m_context.reset(format);
    if (rc < 0 || !writer->m_context) {
        platform::fail(error, writerError(kErrorWriterFailure, QStringLiteral("The %1 muxer is not available.").arg(entry->muxer)));
        return nullptr;
    }
    return writer;
}

XRAudioFileWriter::~XRAudioFileWriter()
{
    if (m_started && !m_finished)
        cancelWriting();
    closeFile(false);
}

int XRAudioFileWriter::addTrack(const QVariantMap& audioSettings, int sourceChannels, double sourceSampleRate,
                                platform::Error* error)
{
    const auto refuse = [&](const QString& reason) {
        platform::fail(error, writerError(kErrorOutputSettingsNotSupported, reason));
        return -1;
    };
    const FileTypeEntry* entry = entryFor(m_fileType);
    if (m_started || !entry)
        return refuse(QStringLiteral("Tracks are added before writing starts."));
    if (int(m_tracks.size()) >= entry->maxTracks)
        return refuse(QStringLiteral("A %1 file holds only one audio track.").arg(QString::fromLatin1(m_muxer).toUpper()));
    const Format format = formatFor(m_fileType, audioSettings);
    if (!format.isValid())
        return refuse(QStringLiteral("These audio settings cannot be written to a file of type “%1”.").arg(m_fileType));
    if (sourceChannels < 1 || sourceChannels > 8 || !(sourceSampleRate >= 1000.0))
        return refuse(QStringLiteral("The audio source is not one we can encode."));
    const int rate = int(audioSettings.value(AVSampleRateKey, sourceSampleRate).toDouble());
    const int channels = audioSettings.value(AVNumberOfChannelsKey, 2).toInt();
    const qint64 bitRate = audioSettings.value(AVEncoderBitRateKey, 0).toLongLong();
    if (rate < 8000 || rate > 192000 || channels < 1 || channels > 2 || bitRate < 0)
        return refuse(QStringLiteral("The audio settings are out of range."));
    const AVCodec* codec = avcodec_find_encoder_by_name(format.encoder);
    if (!codec)
        return refuse(QStringLiteral("No audio encoder %1.").arg(QString::fromLatin1(format.encoder)));

    auto track = std::make_unique<Track>();
    QString failure;
    track->compressor = XRAudioCompressor::open(
        {codec, rate, channels, bitRate, (m_context.get()->oformat->flags & AVFMT_GLOBALHEADER) != 0, sourceChannels,
         sourceSampleRate},
        &failure);
    if (!track->compressor)
        return refuse(failure);
    const AVCodecContext* c = track->compressor->codecContext();
    AVStream* stream = avformat_new_stream(m_context.get(), nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, c) < 0)
        return refuse(QStringLiteral("The writer rejected the audio track."));
    stream->time_base = c->time_base;
    track->streamIndex = stream->index;
    m_tracks.push_back(std::move(track));
    return int(m_tracks.size()) - 1;
}

bool XRAudioFileWriter::fail(const platform::Error& error)
{
    if (m_error.isNull())
        m_error = error;
    return false;
}

platform::Error XRAudioFileWriter::ioError(int status, const QString& reason) const
{
    if (m_output->ioErrno())
        return m_output->errorForStatus(status);
    const platform::Error av = XRExportErrors::errorForAVStatus(status, m_path);
    return platform::Error(av.domain(), av.code(),
                           {{platform::NSLocalizedFailureReasonErrorKey, reason + QStringLiteral(": ") + XRExportErrors::avErrorText(status)},
                            {platform::NSUnderlyingErrorKey, QVariant::fromValue(av)}});
}

bool XRAudioFileWriter::startWriting(platform::Error* error)
{
    if (m_started || m_tracks.empty())
        return platform::fail(error, writerError(kErrorWriterFailure, QStringLiteral("The writer has no track to write.")));
    platform::Error openError;
    if (!m_output->open(m_context.get(), &openError)) {
        fail(openError);
        if (m_output->isOpen()) {
            m_started = true;
            closeFile(true);
        }
        return platform::fail(error, openError);
    }
    m_started = true;
    AVFormatContext* ctx = m_context.get();
    for (auto it = m_metadata.cbegin(); it != m_metadata.cend(); ++it) {
        const QString text = it.value().toString();
        // QuickTime's description atom (©des) is what libavformat writes for a "comment".
        const QString tag = it.key() == QLatin1String("description") && qstrcmp(m_muxer, "mov") == 0
                                ? QStringLiteral("comment")
                                : it.key();
        if (!text.isEmpty())
            av_dict_set(&ctx->metadata, tag.toUtf8().constData(), text.toUtf8().constData(), 0);
    }
    AVDictionary* options = nullptr;
    const bool isMovie = qstrcmp(m_muxer, "mov") == 0 || qstrcmp(m_muxer, "ipod") == 0;
    if (isMovie && m_optimizeForNetworkUse)
        av_dict_set(&options, "movflags", "+faststart", 0);
    const int rc = avformat_write_header(ctx, &options);
    av_dict_free(&options);
    if (rc < 0) {
        const platform::Error e = ioError(rc, QStringLiteral("The file header could not be written"));
        fail(e);
        closeFile(true);
        return platform::fail(error, e);
    }
    return true;
}

bool XRAudioFileWriter::writePacket(const Track& track, AVPacket* packet)
{
    packet->stream_index = track.streamIndex;
    av_packet_rescale_ts(packet, track.compressor->codecContext()->time_base,
                         m_context.get()->streams[track.streamIndex]->time_base);
    const int rc = av_interleaved_write_frame(m_context.get(), packet);
    if (rc < 0)
        return fail(ioError(rc, QStringLiteral("A sound packet could not be written")));
    return true;
}

bool XRAudioFileWriter::appendAudio(int index, const float* const* planes, int frames)
{
    if (!m_started || m_finished || hasFailed() || index < 0 || index >= int(m_tracks.size()) || frames < 0)
        return false;
    Track& t = *m_tracks[std::size_t(index)];
    if (frames == 0)
        return true;
    QString failure;
    if (!t.compressor->convert(planes, frames, &failure))
        return fail(writerError(kErrorWriterFailure, failure));
    t.appended += frames;
    if (!t.compressor->drain(false, [&](AVPacket* packet) { return writePacket(t, packet); }, &failure))
        return fail(writerError(kErrorWriterFailure, failure));
    return true;
}

std::int64_t XRAudioFileWriter::appendedFrames(int track) const
{
    return track >= 0 && track < int(m_tracks.size()) ? m_tracks[std::size_t(track)]->appended : 0;
}

bool XRAudioFileWriter::finishWriting(platform::Error* error)
{
    if (!m_started || m_finished)
        return platform::fail(error, writerError(kErrorWriterFailure, QStringLiteral("The writer is not writing.")));
    m_finished = true;
    if (!hasFailed()) {
        for (const auto& t : m_tracks) {
            // What the converter still holds (nothing when rates match), then the encoder's tail.
            QString failure;
            if (!t->compressor->finish([&](AVPacket* packet) { return writePacket(*t, packet); }, &failure)) {
                fail(writerError(kErrorWriterFailure, failure));
                break;
            }
        }
    }
    if (!hasFailed()) {
        if (const int rc = av_interleaved_write_frame(m_context.get(), nullptr); rc < 0)
            fail(ioError(rc, QStringLiteral("The last sound packets could not be written")));
    }
    if (!hasFailed()) {
        if (const int rc = av_write_trailer(m_context.get()); rc < 0)
            fail(ioError(rc, QStringLiteral("The file's index could not be written")));
    }
    if (!hasFailed()) {
        avio_flush(m_context.get()->pb);
        if (m_output->ioErrno() || m_context.get()->pb->error < 0)
            fail(ioError(m_context.get()->pb->error, QStringLiteral("The file could not be written")));
    }
    if (!hasFailed() && ::fsync(m_output->fd()) != 0 && errno != EINVAL)
        fail(XRExportErrors::errorForErrno(errno, m_path));
    if (const int closeErrno = m_output->closeReportingErrno(); closeErrno && !hasFailed())
        fail(XRExportErrors::errorForErrno(closeErrno, m_path));
    if (hasFailed())
        return platform::fail(error, m_error);
    return true;
}

void XRAudioFileWriter::cancelWriting()
{
    m_finished = true;
    closeFile(true);
}

void XRAudioFileWriter::closeFile(bool removeFile)
{
    if (m_output)
        m_output->close(removeFile);
}
