#include "app/mixing/XRNewAudioGraph.h"

#include "app/store/codec/XRVTCodecSupport.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <rubberband/RubberBandStretcher.h>

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>

using platform::Error;
using platform::MediaTime;

namespace {

constexpr double kTimePitchThreshold = 0.005;
// Compacting the player's buffer once this much has been read keeps it small without moving data every call.
constexpr std::size_t kCompactAfterFrames = 16384;
constexpr std::size_t kStretchBlockFrames = 1024;

struct FormatClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct SwrFree {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

Error fileError(const QUrl& url, int status)
{
    const QString path = url.toLocalFile();
    const bool missing = !QFileInfo::exists(path);
    return MVMakeError([&](MVNSErrorBuilder& b) {
        if (missing) {
            b.setDomain(platform::NSPOSIXErrorDomain);
            b.setCode(ENOENT);
            b.setLocalizedDescription(
                QStringLiteral("Tessaro could not process the audio file \"%1\" because the file does not exist.")
                    .arg(QFileInfo(path).fileName()));
            b.setLocalizedFailureReason(QString::fromLocal8Bit(std::strerror(ENOENT)));
        } else {
            b.setDomain(platform::NSOSStatusErrorDomain);
            b.setCode(status);
            b.setLocalizedDescription(QStringLiteral("Tessaro could not process the audio file at %1.").arg(path));
            b.setLocalizedFailureReason(xrvt::avErrorText(status));
        }
        b.setLocalizedRecoverySuggestion(QStringLiteral("Contact Morvane support."));
        b.setURL(url);
        b.setUnderlyingError(Error(QStringLiteral("FFmpeg"), status,
                                   {{platform::NSLocalizedDescriptionKey, xrvt::avErrorText(status)}}));
    });
}

Error processingError(const QString& description, const QString& step, int status)
{
    return MVMakeError([&](MVNSErrorBuilder& b) {
        b.setDomain(platform::NSOSStatusErrorDomain);
        b.setCode(0);
        b.setLocalizedDescription(description);
        b.setLocalizedFailureReason(
            QStringLiteral("%1 failed with error code %2 (%3).").arg(step).arg(status).arg(xrvt::avErrorText(status)));
        b.setLocalizedRecoverySuggestion(QStringLiteral("Contact Morvane support."));
    });
}

}  // namespace

XRAudioChunk::XRAudioChunk(std::uint32_t capacityFrames)
{
    for (auto& plane : m_planes)
        plane.assign(capacityFrames, 0.0f);
}

struct XRNewAudioGraph::ChunkPool {
    std::mutex mutex;
    std::vector<std::unique_ptr<XRAudioChunk>> free;

    static std::shared_ptr<XRAudioChunk> take(const std::shared_ptr<ChunkPool>& pool)
    {
        std::unique_ptr<XRAudioChunk> chunk;
        {
            std::lock_guard lock(pool->mutex);
            if (!pool->free.empty()) {
                chunk = std::move(pool->free.back());
                pool->free.pop_back();
            }
        }
        if (!chunk)
            chunk = std::make_unique<XRAudioChunk>(kMaxFramesPerChunk);
        return std::shared_ptr<XRAudioChunk>(chunk.release(), [pool](XRAudioChunk* returned) {
            std::lock_guard lock(pool->mutex);
            pool->free.emplace_back(returned);
        });
    }
};

// One file's way to the mix: decoded, cut to its segment, converted to the output rate (the "player", which
// runs in player frames at the output rate: leading silence for a delay, the file, then silence for ever), and
// with a time rate, stretched by librubberband with the pitch kept.
struct XRNewAudioGraph::Track {
    QUrl url;
    std::uint64_t startSample = 0;
    double volume = 1.0;
    double delay = 0.0;

    std::unique_ptr<AVFormatContext, FormatClose> format;
    int streamIndex = -1;
    int fileRate = 0;
    int fileChannels = 0;

    xrvt::CodecContextPtr decoder;
    std::unique_ptr<SwrContext, SwrFree> swr;
    xrvt::FramePtr frame;
    xrvt::PacketPtr packet;
    std::int64_t startFrame = 0;       // file frame where the segment begins
    std::int64_t filePosition = -1;    // file frame of the next decoded sample; -1 until known
    std::int64_t silenceFrames = 0;    // player frames of leading silence still to give
    bool inputEnded = false;           // the file has given everything (the player then gives silence)
    std::vector<float> fifo[2];        // player frames at the output rate
    std::size_t fifoRead = 0;
    std::vector<std::uint8_t*> convertOut;
    std::vector<float> convertPlanes;  // swr output, one plane per file channel


    std::size_t available() const { return fifo[0].size() - fifoRead; }

    void append(const float* left, const float* right, std::size_t frames)
    {
        fifo[0].insert(fifo[0].end(), left, left + frames);
        fifo[1].insert(fifo[1].end(), right, right + frames);
    }

    void appendSilence(std::size_t frames)
    {
        fifo[0].resize(fifo[0].size() + frames, 0.0f);
        fifo[1].resize(fifo[1].size() + frames, 0.0f);
    }

    // Converts `count` decoded file frames, starting `offset` frames into the decoded frame, to the output rate.
    int convert(const std::uint8_t* const* data, int offset, int count)
    {
        const int capacity = int(swr_get_out_samples(swr.get(), count)) + 32;
        convertPlanes.resize(std::size_t(capacity) * std::size_t(fileChannels));
        convertOut.resize(std::size_t(fileChannels));
        for (int c = 0; c < fileChannels; ++c)
            convertOut[std::size_t(c)] = reinterpret_cast<std::uint8_t*>(convertPlanes.data() + std::size_t(c) * std::size_t(capacity));
        const std::uint8_t* in[AV_NUM_DATA_POINTERS] = {};
        if (data) {
            const AVSampleFormat sampleFormat = decoder->sample_fmt;
            const std::size_t bytes = std::size_t(av_get_bytes_per_sample(sampleFormat));
            if (av_sample_fmt_is_planar(sampleFormat)) {
                for (int c = 0; c < fileChannels && c < AV_NUM_DATA_POINTERS; ++c)
                    in[c] = data[c] + std::size_t(offset) * bytes;
            } else {
                in[0] = data[0] + std::size_t(offset) * bytes * std::size_t(fileChannels);
            }
        }
        const int converted = swr_convert(swr.get(), convertOut.data(), capacity, data ? in : nullptr, count);
        if (converted < 0)
            return converted;
        const float* left = convertPlanes.data();
        const float* right = fileChannels > 1 ? convertPlanes.data() + capacity : left;  // mono plays on both sides
        append(left, right, std::size_t(converted));
        return 0;
    }

    // Takes one decoded frame, dropping what lies before the segment's start.
    int takeFrame(AVFrame* decoded)
    {
        if (filePosition < 0) {
            const AVStream* stream = format->streams[streamIndex];
            const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
            filePosition = decoded->pts == AV_NOPTS_VALUE
                               ? 0
                               : av_rescale_q(decoded->pts - start, stream->time_base, AVRational{1, fileRate});
            if (filePosition > startFrame)
                MVLog(kMVLogLevelWarning, "Audio graph: %s starts %lld frames late after seeking",
                      qUtf8Printable(url.toLocalFile()), static_cast<long long>(filePosition - startFrame));
        }
        int offset = 0;
        if (filePosition < startFrame)
            offset = int(std::min<std::int64_t>(startFrame - filePosition, decoded->nb_samples));
        filePosition += decoded->nb_samples;
        if (offset >= decoded->nb_samples)
            return 0;
        return convert(decoded->extended_data, offset, decoded->nb_samples - offset);
    }

    // Decodes until the player holds `wanted` frames, or the file has ended. Negative: FFmpeg's failure.
    int decodeMore(std::size_t wanted)
    {
        while (available() < wanted && !inputEnded) {
            int rc = avcodec_receive_frame(decoder.get(), frame.get());
            if (rc == 0) {
                rc = takeFrame(frame.get());
                av_frame_unref(frame.get());
                if (rc < 0)
                    return rc;
                continue;
            }
            if (rc == AVERROR_EOF) {
                // What the resampler still holds belongs to the end of the file.
                if ((rc = convert(nullptr, 0, 0)) < 0)
                    return rc;
                inputEnded = true;
                break;
            }
            if (rc != AVERROR(EAGAIN))
                return rc;
            rc = av_read_frame(format.get(), packet.get());
            if (rc == AVERROR_EOF) {
                avcodec_send_packet(decoder.get(), nullptr);
                continue;
            }
            if (rc < 0)
                return rc;
            if (packet->stream_index == streamIndex) {
                rc = avcodec_send_packet(decoder.get(), packet.get());
                // A damaged packet in a recording cut short by a crash: skip it, keep the rest.
                if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
                    av_packet_unref(packet.get());
                    return rc;
                }
            }
            av_packet_unref(packet.get());
        }
        return 0;
    }

    // The next `frames` player frames into `out`.
    int pullPlayer(float* out[2], std::size_t frames)
    {
        if (silenceFrames > 0) {
            const std::size_t n = std::size_t(std::min<std::int64_t>(silenceFrames, std::int64_t(frames)));
            appendSilence(n);
            silenceFrames -= std::int64_t(n);
        }
        if (int rc = decodeMore(frames); rc < 0)
            return rc;
        if (available() < frames)
            appendSilence(frames - available());
        std::memcpy(out[0], fifo[0].data() + fifoRead, frames * sizeof(float));
        std::memcpy(out[1], fifo[1].data() + fifoRead, frames * sizeof(float));
        fifoRead += frames;
        if (fifoRead >= kCompactAfterFrames) {
            for (auto& plane : fifo)
                plane.erase(plane.begin(), plane.begin() + std::ptrdiff_t(fifoRead));
            fifoRead = 0;
        }
        return 0;
    }
};

// The time-pitch: one mono librubberband stretcher per channel, fed the same blocks, so the two channels stay
// in step; the right one works on a thread of its own while the caller's thread does the left, which halves
// the time a stretched export spends here. Rubberband's finer engine with its short window keeps the pitch
// within a fraction of a percent at any speed and is its fastest setting.
struct XRNewAudioGraph::Stretch {
    using RB = RubberBand::RubberBandStretcher;

    Stretch(unsigned sampleRate, double rate)
    {
        for (auto& c : channel) {
            c = std::make_unique<RB>(sampleRate, 1,
                                     RB::OptionProcessRealTime | RB::OptionEngineFiner | RB::OptionWindowShort |
                                         RB::OptionThreadingNever,
                                     rate, 1.0);
            c->setMaxProcessSize(kStretchBlockFrames);
        }
        for (auto& plane : in)
            plane.assign(kStretchBlockFrames, 0.0f);
        thread = std::thread([this] { run(); });
        // The stretchers' own latency: prime them with silence and drop what they say comes before the start.
        const std::size_t pad = channel[0]->getPreferredStartPad();
        for (std::size_t done = 0; done < pad;) {
            const std::size_t n = std::min(pad - done, kStretchBlockFrames);
            processBoth(n);
            done += n;
        }
        discard = std::int64_t(channel[0]->getStartDelay());
    }

    ~Stretch()
    {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        thread.join();
    }

    // Both channels take `frames` frames of `in`.
    void processBoth(std::size_t frames)
    {
        {
            std::lock_guard lock(mutex);
            pending = frames;
        }
        changed.notify_all();
        const float* left = in[0].data();
        channel[0]->process(&left, frames, false);
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return pending == 0; });
    }

    void run()
    {
        pthread_setname_np(pthread_self(), "XRAudioStretch");
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stop || pending > 0; });
            if (stop)
                return;
            const std::size_t frames = pending;
            lock.unlock();
            const float* right = in[1].data();
            channel[1]->process(&right, frames, false);
            lock.lock();
            pending = 0;
            changed.notify_all();
        }
    }

    std::unique_ptr<RB> channel[2];
    std::int64_t discard = 0;  // output frames of the start delay still to drop
    std::vector<float> in[2];  // the block both take; also where dropped frames land

    std::mutex mutex;  // guards the three below
    std::condition_variable changed;
    std::size_t pending = 0;  // frames the right channel has still to take
    bool stop = false;
    std::thread thread;
};

XRNewAudioGraph::XRNewAudioGraph() : m_pool(std::make_shared<ChunkPool>()) {}

XRNewAudioGraph::~XRNewAudioGraph()
{
    cleanup();
}

bool XRNewAudioGraph::addAudioFileURL(const QUrl& url, std::uint64_t startingAtSample, double volume, double delay,
                                      Error* error)
{
    xrvt::quietLibraryLogging();
    if (m_trackFileCount >= kMaxTrackFiles) {
        return platform::fail(error, MVMakeError([&](MVNSErrorBuilder& b) {
                                  b.setDomain(platform::kApplicationErrorDomain);
                                  b.setCode(kErrorTooManyFiles);
                                  b.setLocalizedDescription(QStringLiteral("Tessaro could not process the audio file at %1.")
                                                                .arg(url.toLocalFile()));
                                  b.setLocalizedFailureReason(QStringLiteral("A mix holds at most four audio files."));
                                  b.setLocalizedRecoverySuggestion(QStringLiteral("Contact Morvane support."));
                              }));
    }
    if (!std::isfinite(volume) || !std::isfinite(delay))
        return platform::fail(error, fileError(url, AVERROR(EINVAL)));
    auto track = std::make_unique<Track>();
    track->url = url;
    track->startSample = startingAtSample;
    track->volume = volume;
    track->delay = delay;
    AVFormatContext* format = nullptr;
    const QByteArray path = url.toLocalFile().toUtf8();
    int rc = url.isLocalFile() ? avformat_open_input(&format, path.constData(), nullptr, nullptr) : AVERROR(EINVAL);
    if (rc < 0)
        return platform::fail(error, fileError(url, rc));
    track->format.reset(format);
    if ((rc = avformat_find_stream_info(format, nullptr)) < 0)
        return platform::fail(error, fileError(url, rc));
    rc = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (rc < 0)
        return platform::fail(error, fileError(url, rc));
    track->streamIndex = rc;
    const AVCodecParameters* parameters = format->streams[rc]->codecpar;
    track->fileRate = parameters->sample_rate;
    track->fileChannels = parameters->ch_layout.nb_channels;
    if (track->fileRate <= 0 || track->fileChannels <= 0)
        return platform::fail(error, fileError(url, AVERROR_INVALIDDATA));
    m_volumes[std::size_t(m_trackFileCount)].store(float(volume));
    m_tracks[std::size_t(m_trackFileCount++)] = std::move(track);
    return true;
}

bool XRNewAudioGraph::startAtTime(double startTime, double duration, double rate, unsigned sampleRate, Error* error)
{
    const auto startError = [&](const QString& step, int status) {
        cleanup();
        return platform::fail(
            error, processingError(QStringLiteral("Tessaro could not start processing the audio files."), step, status));
    };
    if (m_started || sampleRate == 0 || sampleRate > 768000 || !(rate > 0.0) || !std::isfinite(rate) ||
        !std::isfinite(startTime) || !std::isfinite(duration) || duration < 0.0)
        return startError(QStringLiteral("Starting the audio graph"), AVERROR(EINVAL));
    m_timeRate = rate;
    m_usingTimePitch = std::fabs(rate - 1.0) > kTimePitchThreshold;
    m_sampleRate = double(sampleRate);

    for (int i = 0; i < m_trackFileCount; ++i) {
        Track& t = *m_tracks[std::size_t(i)];
        AVStream* stream = t.format->streams[t.streamIndex];
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        t.decoder.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
        t.frame.reset(av_frame_alloc());
        t.packet.reset(av_packet_alloc());
        if (!t.decoder || !t.frame || !t.packet)
            return startError(QStringLiteral("Opening the audio decoder"), AVERROR_DECODER_NOT_FOUND);
        int rc = avcodec_parameters_to_context(t.decoder.get(), stream->codecpar);
        if (rc >= 0)
            rc = avcodec_open2(t.decoder.get(), codec, nullptr);
        if (rc < 0)
            return startError(QStringLiteral("Opening the audio decoder"), rc);

        // Decoded samples become float planar at the output rate, each channel on its own.
        SwrContext* swr = nullptr;
        AVChannelLayout layout;
        av_channel_layout_default(&layout, t.fileChannels);
        rc = swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLTP, int(sampleRate), &layout,
                                 t.decoder->sample_fmt, t.fileRate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        t.swr.reset(swr);
        if (rc >= 0)
            rc = swr_init(swr);
        if (rc < 0)
            return startError(QStringLiteral("Setting up the sample-rate converter"), rc);

        // Segment: the file frame at the range's start, moved further in by a negative delay; a positive
        // delay is silence before it, in output frames.
        t.startFrame = std::int64_t(double(t.fileRate) * startTime + double(t.startSample));
        if (t.delay >= 0.0) {
            t.silenceFrames = std::int64_t(t.delay * m_sampleRate);
        } else {
            t.startFrame += std::int64_t(double(t.fileRate) * -t.delay);
        }
        t.startFrame = std::max<std::int64_t>(t.startFrame, 0);
        // Far into the file: seek near it instead of decoding everything before it.
        if (t.startFrame > std::int64_t(t.fileRate) * 2) {
            const std::int64_t target = av_rescale_q(t.startFrame - t.fileRate / 2, AVRational{1, t.fileRate},
                                                     stream->time_base) +
                                        (stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time);
            if (avformat_seek_file(t.format.get(), t.streamIndex, INT64_MIN, target, target, 0) < 0)
                avformat_seek_file(t.format.get(), t.streamIndex, INT64_MIN, 0, 0, 0);
            avcodec_flush_buffers(t.decoder.get());
        }

    }

    if (m_usingTimePitch) {
        // One time-pitch after the sum: the files are stretched together, as one stretch of each would, at a
        // fraction of the cost.
        m_stretch = std::make_unique<Stretch>(sampleRate, rate);
    }

    m_audioTimeStamp = XRAudioTimeStamp{};
    m_audioTimeStamp.mFlags = kAudioTimeStampSampleTimeValid;
    m_outputDurationSeconds = duration * m_timeRate;
    // Whole frames of the output; the small allowance keeps 10 s × 1.004 × 48 kHz at 481,920 frames, not one
    // less for the binary representation of 1.004.
    m_totalNumberOfOutputFrames = std::int64_t(std::floor(m_outputDurationSeconds * m_sampleRate + 1e-6));
    for (auto& plane : m_scratch)
        plane.assign(kMaxFramesPerChunk, 0.0f);
    // 5 ms ahead, so a peak is met by a ramp rather than a step, and 50 ms back to unity gain.
    m_limiter = std::make_unique<XRMixLimiter>(std::size_t(std::lround(0.005 * m_sampleRate)),
                                               std::size_t(std::lround(0.05 * m_sampleRate)));
    m_limiterFed = false;
    m_started = true;
    return true;
}

std::shared_ptr<platform::SampleBuffer> XRNewAudioGraph::copySampleBuffer(XRAudioTimeStamp* timeStamp)
{
    if (!m_started)
        return nullptr;
    const std::int64_t rendered = std::int64_t(m_audioTimeStamp.mSampleTime);
    const std::int64_t remaining = m_totalNumberOfOutputFrames - rendered;
    if (remaining <= 0)
        return nullptr;
    const std::uint32_t frames = std::uint32_t(std::min<std::int64_t>(remaining, kMaxFramesPerChunk));
    if (timeStamp)
        *timeStamp = m_audioTimeStamp;

    std::shared_ptr<XRAudioChunk> chunk = ChunkPool::take(m_pool);
    float* mix[2] = {chunk->mutableChannel(0), chunk->mutableChannel(1)};
    const auto render = [this](float* out[2], std::size_t count) {
        std::fill_n(out[0], count, 0.0f);
        std::fill_n(out[1], count, 0.0f);
        const int rc = m_stretch ? stretch(out, count) : mixPlayers(out, count);
        if (rc < 0)
            MVLogString(kMVLogLevelError, QStringLiteral("Audio graph: %1").arg(m_renderingError.description()));
        return rc >= 0;
    };
    if (!m_limiterFed) {
        // The limiter's look-ahead of the mix goes in first; what comes out meanwhile is its silence.
        const std::size_t ahead = m_limiter->latency();
        if (!render(mix, ahead))
            return nullptr;
        m_limiter->process(mix, mix, ahead);
        m_limiterFed = true;
    }
    if (!render(mix, frames))
        return nullptr;
    m_limiter->process(mix, mix, frames);
    chunk->setFrameCount(frames, m_sampleRate);
    m_audioTimeStamp.mSampleTime += double(frames);

    const std::int32_t timescale = std::int32_t(m_sampleRate);
    return platform::SampleBuffer::create(MediaTime(0, timescale), MediaTime(1, timescale),
                                          std::size_t(frames) * sizeof(float) * 2, std::move(chunk));
}

int XRNewAudioGraph::mixPlayers(float* out[2], std::size_t frames)
{
    std::fill_n(out[0], frames, 0.0f);
    std::fill_n(out[1], frames, 0.0f);
    float* scratch[2] = {m_scratch[0].data(), m_scratch[1].data()};
    for (int i = 0; i < m_trackFileCount; ++i) {
        Track& t = *m_tracks[std::size_t(i)];
        if (const int rc = t.pullPlayer(scratch, frames); rc < 0) {
            m_renderingError = processingError(QStringLiteral("Tessaro could not process the audio."),
                                               QStringLiteral("Decoding %1").arg(t.url.toLocalFile()), rc);
            return rc;
        }
        const float gain = m_volumes[std::size_t(i)].load(std::memory_order_relaxed);
        for (int c = 0; c < 2; ++c)
            for (std::size_t k = 0; k < frames; ++k)
                out[c][k] += gain * scratch[c][k];
    }
    return 0;
}

int XRNewAudioGraph::stretch(float* out[2], std::size_t frames)
{
    Stretch& st = *m_stretch;
    std::size_t produced = 0;
    while (produced < frames) {
        const int ready = std::min(st.channel[0]->available(), st.channel[1]->available());
        if (ready > 0) {
            const std::size_t n = st.discard > 0
                                      ? std::min({std::size_t(ready), std::size_t(st.discard), kStretchBlockFrames})
                                      : std::min(std::size_t(ready), frames - produced);
            float* left = st.discard > 0 ? st.in[0].data() : out[0] + produced;
            float* right = st.discard > 0 ? st.in[1].data() : out[1] + produced;
            const std::size_t got = std::min(st.channel[0]->retrieve(&left, n), st.channel[1]->retrieve(&right, n));
            if (st.discard > 0)
                st.discard -= std::int64_t(got);
            else
                produced += got;
            continue;
        }
        const std::size_t needed = std::clamp<std::size_t>(st.channel[0]->getSamplesRequired(), 1, kStretchBlockFrames);
        float* in[2] = {st.in[0].data(), st.in[1].data()};
        if (const int rc = mixPlayers(in, needed); rc < 0)
            return rc;
        st.processBoth(needed);
    }
    return 0;
}

int XRNewAudioGraph::trackSampleRate(int index) const
{
    return index >= 0 && index < m_trackFileCount ? m_tracks[std::size_t(index)]->fileRate : 0;
}

void XRNewAudioGraph::setTrackVolume(int index, double volume)
{
    if (index >= 0 && index < kMaxTrackFiles && std::isfinite(volume))
        m_volumes[std::size_t(index)].store(float(volume), std::memory_order_relaxed);
}

XRAudioStreamDescription XRNewAudioGraph::outputStreamFormat() const
{
    constexpr std::uint32_t kFormatLinearPCM = 0x6c70636d;  // 'lpcm'
    constexpr std::uint32_t kFlagIsFloat = 1u << 0;
    constexpr std::uint32_t kFlagIsPacked = 1u << 3;
    constexpr std::uint32_t kFlagIsNonInterleaved = 1u << 5;
    XRAudioStreamDescription description;
    description.mSampleRate = m_sampleRate;
    description.mFormatID = kFormatLinearPCM;
    description.mFormatFlags = kFlagIsFloat | kFlagIsPacked | kFlagIsNonInterleaved;
    description.mBytesPerPacket = 4;
    description.mFramesPerPacket = 1;
    description.mBytesPerFrame = 4;
    description.mChannelsPerFrame = 2;
    description.mBitsPerChannel = 32;
    return description;
}

void XRNewAudioGraph::finish()
{
    cleanup();
}

void XRNewAudioGraph::cleanup()
{
    m_stretch.reset();
    m_limiter.reset();
    for (auto& track : m_tracks)
        track.reset();
    m_trackFileCount = 0;
    m_started = false;
}
