#include "app/export/webm/XRMovieExporterWebM.h"

#include "app/compositing/producer/PLCompositedFrameProducer.h"
#include "app/compositing/compositor/XRCompositedFrame.h"
#include "app/compositing/producer/XRCompositedMovie.h"
#include "app/mixing/XRNewAudioGraph.h"
#include "app/export/support/XRExportErrors.h"
#include "app/export/webm/VPXEncoder.h"
#include "app/export/webm/VorbisEncoder.h"
#include "app/export/webm/WebMWriter.h"
#include "app/store/options/XRMovieExportOptions.h"
#include "foundation/MVDispatchHelpers.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Assert.h"
#include "platform/BufferQueue.h"
#include "platform/Bundle.h"
#include "platform/DispatchGroup.h"
#include "platform/Log.h"

#include <QCoreApplication>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

constexpr std::size_t kSampleQueueCapacity = 30;
constexpr std::size_t kVideoQueueLimit = 8;
constexpr std::size_t kAudioQueueLimit = 16;
// Frames the VPX encoder may hold before the video input waits: VP9 at 1080p encodes slower than composition,
// and every waiting frame is a full picture.
constexpr std::size_t kEncoderPendingLimit = 8;
// Back pressure waits on the input's queue: a sample taken out or handed over, the end of data and a stop end the
// wait at once; this only bounds it.
constexpr auto kBackPressureWaitLimit = std::chrono::milliseconds(100);

platform::Error inputError(const platform::Error& encoderError, const QString& description)
{
    return MVMakeError([&](MVNSErrorBuilder& b) {
        b.setDomain(encoderError.domain());
        b.setCode(encoderError.code());
        b.setLocalizedDescription(description);
        b.setLocalizedFailureReason(tr("An error occurred."));
        b.setUnderlyingError(encoderError);
    });
}

platform::Error encodingError(const QString& domain, qint64 code, const QString& reason)
{
    return platform::Error(domain, code,
                           {{platform::NSLocalizedDescriptionKey,
                             tr("The recording could not be exported because the movie writer had a failure.")},
                            {platform::NSLocalizedFailureReasonErrorKey, reason}});
}

}  // namespace

// The common face of the inputs: a queue of encoded samples, the writer's track number, and one encoding
// thread that starts once, runs inside the export's group and ends by reaching the end of its data, by a
// failure (reported through `fail`) or by stop().
class XRMovieExporterWebMInput : public std::enable_shared_from_this<XRMovieExporterWebMInput>
{
public:
    using FailureHandler = std::function<void(const platform::Error&)>;

    virtual ~XRMovieExporterWebMInput() = default;
    platform::BufferQueue& queue() { return m_queue; }
    std::uint64_t trackID = 0;
    bool isVideo() const { return m_video; }

    void start(const platform::DispatchGroup& group, FailureHandler fail)
    {
        {
            std::lock_guard lock(m_lock);
            if (m_started)
                return;
            m_started = true;
        }
        m_fail = std::move(fail);
        group.enter();
        platform::DispatchQueue::global().async([self = shared_from_this(), group] {
            self->run();
            group.leave();
        });
    }
    // Ends the waits on the queue too, so that the encoding thread sees the stop at once.
    virtual void stop()
    {
        m_stopped.store(true);
        m_queue.wakeWaiters();
    }

protected:
    explicit XRMovieExporterWebMInput(bool video) : m_video(video) {}
    virtual void run() = 0;
    bool stopped() const { return m_stopped.load(); }

    // A full queue is waited on, never dropped; only a stopped writer ends the wait.
    bool enqueue(std::shared_ptr<platform::SampleBuffer> sample)
    {
        for (;;) {
            const platform::BufferQueue::Status status = m_queue.enqueueWaitingForRoom(sample, kBackPressureWaitLimit);
            if (status == platform::BufferQueue::kNoError)
                return true;
            if (status != platform::BufferQueue::kQueueIsFull || stopped())
                return false;
        }
    }
    void fail(const platform::Error& error)
    {
        if (m_fail)
            m_fail(error);
    }

private:
    const bool m_video;
    platform::BufferQueue m_queue{kSampleQueueCapacity};
    std::mutex m_lock;  // guards m_started
    bool m_started = false;
    std::atomic<bool> m_stopped{false};
    FailureHandler m_fail;
};

namespace {

class VPXInput final : public XRMovieExporterWebMInput
{
public:
    static std::shared_ptr<VPXInput> create(std::shared_ptr<PLCompositedFrameProducer> producer,
                                            const QVariantMap& videoSettings, platform::Error* error)
    {
        platform::Error encoderError;
        auto encoder = VPXEncoder::create(videoSettings, &encoderError);
        if (!encoder) {
            platform::fail(error, inputError(encoderError, tr("The recording could not be exported because the VPX "
                                                              "encoder could not be created.")));
            return nullptr;
        }
        std::shared_ptr<VPXInput> input(new VPXInput(std::move(producer), std::move(encoder)));
        std::weak_ptr<VPXInput> weak = input;
        input->m_encoder->setOutputHandler(
            [weak](std::int32_t status, std::uint32_t flags, const std::shared_ptr<platform::SampleBuffer>& sample,
                   platform::MediaTime pts, platform::MediaTime) {
                const auto self = weak.lock();
                if (!self)
                    return;
                if (status != VPXEncoder::kStatusOK || (flags & VPXEncoder::kInfoFrameDropped) || !sample) {
                    // A lost frame would leave every later frame decoding against a missing reference.
                    const platform::Error encoderError = self->m_encoder->error();
                    self->fail(encoderError.isNull()
                                   ? encodingError(VPXEncoder::kErrorDomain, status,
                                                   tr("The video encoder could not encode the frame at %1 s.")
                                                       .arg(pts.seconds()))
                                   : encoderError);
                    return;
                }
                if (!self->enqueue(sample) && !self->stopped())
                    self->fail(encodingError(VPXEncoder::kErrorDomain, VPXEncoder::kStatusFailed,
                                             tr("An encoded video frame could not be queued for writing.")));
            },
            input->m_outputQueue);
        return input;
    }

    void stop() override
    {
        XRMovieExporterWebMInput::stop();
        m_producer->setCancelled(true);
    }

private:
    VPXInput(std::shared_ptr<PLCompositedFrameProducer> producer, std::unique_ptr<VPXEncoder> encoder)
        : XRMovieExporterWebMInput(true), m_producer(std::move(producer)), m_encoder(std::move(encoder)),
          m_outputQueue(QStringLiteral("XRMovieExporterWebMVPXInput output"))
    {
    }

    void run() override
    {
        const platform::MediaTime frameDuration = m_producer->frameDuration();
        m_producer->startRunningAtMovieTime(platform::MediaTime(0, frameDuration.timescale()), false);
        // Presentation times are exact multiples of the frame duration, whatever the producer attached.
        platform::MediaTime frameTime(0, frameDuration.timescale());
        for (;;) {
            if (m_producer->isCancelled()) {
                MVLog(5, "XRMovieExporterWebMVPXInput: Stopping because producer is cancelled");
                break;
            }
            // The writer taking a sample out and the encoder handing one over both change the queue.
            const std::uint64_t seen = queue().changes();
            if (queue().count() > kVideoQueueLimit || m_encoder->pendingFrameCount() > kEncoderPendingLimit) {
                queue().waitForChangeSince(seen, kBackPressureWaitLimit);
                continue;
            }
            const std::shared_ptr<XRCompositedFrame> frame = m_producer->consume();
            if (!frame) {
                MVLog(5, "XRMovieExporterWebMVPXInput: Did reach the end");
                break;
            }
            MV_ASSERT(frame->pixelBuffer());
            const std::int32_t status = m_encoder->encodeFrame(frame->pixelBuffer(), frameTime, frameDuration);
            if (status != VPXEncoder::kStatusOK) {
                MVLog(1, "VPXEncoder encodeFrame failed: %d", status);
                const platform::Error encoderError = m_encoder->error();
                fail(encoderError.isNull()
                         ? encodingError(VPXEncoder::kErrorDomain, status, tr("The video encoder refused a frame."))
                         : encoderError);
                break;
            }
            frameTime = frameTime + frameDuration;
        }
        if (m_producer->isCancelled())
            m_encoder->invalidate();
        m_encoder->completeFrames();
        // Behind every output the encoder has handed over, so the last frames are queued before the mark.
        m_outputQueue.sync([this] { queue().markEndOfData(); });
        m_encoder.reset();
    }

    std::shared_ptr<PLCompositedFrameProducer> m_producer;
    std::unique_ptr<VPXEncoder> m_encoder;
    platform::DispatchQueue m_outputQueue;
};

class VorbisInput final : public XRMovieExporterWebMInput
{
public:
    static std::shared_ptr<VorbisInput> create(std::shared_ptr<XRNewAudioGraph> graph, const QVariantMap& audioSettings,
                                               platform::Error* error)
    {
        platform::Error encoderError;
        auto encoder = VorbisEncoder::create(audioSettings, &encoderError);
        if (!encoder) {
            platform::fail(error, inputError(encoderError, tr("The recording could not be exported because the Vorbis "
                                                              "encoder could not be created.")));
            return nullptr;
        }
        return std::shared_ptr<VorbisInput>(new VorbisInput(std::move(graph), std::move(encoder)));
    }

    const std::vector<std::uint8_t>& codecPrivate() const { return m_codecPrivate; }

private:
    VorbisInput(std::shared_ptr<XRNewAudioGraph> graph, std::unique_ptr<VorbisEncoder> encoder)
        : XRMovieExporterWebMInput(false), m_graph(std::move(graph)), m_encoder(std::move(encoder)),
          m_codecPrivate(m_encoder->codecPrivateData())
    {
    }

    // Everything the encoder has ready into the queue; false after a failure.
    bool pull()
    {
        for (;;) {
            platform::Error error;
            std::shared_ptr<platform::SampleBuffer> packet = m_encoder->pullCompressedAudio(&error);
            if (!packet) {
                if (error.isNull())
                    return true;
                MVLog(5, "XRMovieExporterWebMVorbisInput: Audio encoding failed");
                fail(error);
                return false;
            }
            if (!enqueue(std::move(packet))) {
                if (!stopped())
                    fail(encodingError(VorbisEncoder::kErrorDomain, -1, tr("An audio packet could not be queued for "
                                                                          "writing.")));
                return false;
            }
        }
    }

    void run() override
    {
        for (;;) {
            if (stopped()) {
                MVLog(5, "XRMovieExporterWebMVorbisInput: Stopping because cancelled");
                break;
            }
            const std::uint64_t seen = queue().changes();
            if (queue().count() > kAudioQueueLimit) {
                queue().waitForChangeSince(seen, kBackPressureWaitLimit);
                continue;
            }
            const std::shared_ptr<platform::SampleBuffer> buffer = m_graph->copySampleBuffer();
            if (!buffer) {
                MVLog(5, "XRMovieExporterWebMVorbisInput: Did reach the end");
                // The end of the stream releases the audio libvorbis still holds.
                if (m_graph->error().isNull() && m_encoder->finish() == 0)
                    pull();
                break;
            }
            const std::int32_t status = m_encoder->encodeAudio(*buffer);
            if (status != 0) {
                MVLog(1, "VorbisEncoder encodeAudio failed: %d", status);
                fail(encodingError(VorbisEncoder::kErrorDomain, status, tr("The audio encoder refused the audio.")));
                break;
            }
            if (!pull())
                break;
        }
        m_encoder.reset();
        queue().markEndOfData();
    }

    std::shared_ptr<XRNewAudioGraph> m_graph;
    std::unique_ptr<VorbisEncoder> m_encoder;
    const std::vector<std::uint8_t> m_codecPrivate;
};

}  // namespace

XRMovieExporterWebM::XRMovieExporterWebM() = default;

XRMovieExporterWebM::~XRMovieExporterWebM()
{
    cleanupWriting();
}

double XRMovieExporterWebM::audioGraphSampleRate() const
{
    const QVariantMap audio = settings().value(XRWebMOptionAudioSettingsKey).toMap();
    const double rate = audio.value(VorbisEncoder::kPropertyKey_SampleRate).toDouble();
    return rate > 0.0 ? rate : kDefaultAudioSampleRate;
}

bool XRMovieExporterWebM::setupDestination(platform::Error* error)
{
    const QString path = destinationURL().toLocalFile();
    const QString fileType = settings().value(XRWebMOptionFileTypeKey).toString();
    platform::Error writerError;
    // The settings come from stored presets: a file type other than WebM is refused, not trusted.
    if (fileType == QStringLiteral("webm"))
        m_writer = WebMWriter::create(path, &writerError);
    if (!m_writer) {
        return platform::fail(error, MVMakeError([&](MVNSErrorBuilder& b) {
                                  b.setDomain(platform::kApplicationErrorDomain);
                                  b.setCode(kErrorWriterNotCreated);
                                  b.setLocalizedDescription(tr("The recording could not be exported because the "
                                                               "movie writer could not be initialized."));
                                  b.setLocalizedFailureReason(tr("The WebMWriter could not be initialized with the "
                                                                 "file type %1 to write to:\n%2.")
                                                                  .arg(fileType, path));
                                  if (!writerError.isNull())
                                      b.setUnderlyingError(writerError);
                              }));
    }
    return true;
}

bool XRMovieExporterWebM::setUpVideoInput(platform::Error* error)
{
    const QVariantMap videoSettings = settings().value(XRWebMOptionVideoSettingsKey).toMap();
    auto input = VPXInput::create(compositedFrameProducer(), videoSettings, error);
    if (!input)
        return false;
    const std::uint32_t codec = videoSettings.contains(VPXEncoder::kPropertyKey_Codec)
                                    ? videoSettings.value(VPXEncoder::kPropertyKey_Codec).toUInt()
                                    : VPXEncoder::kCodecVP8;
    const XRVideoDimensions dimensions = compositedMovie()->dimensions();
    input->trackID = m_writer->addVideoTrack(codec, unsigned(dimensions.width), unsigned(dimensions.height));
    if (input->trackID == 0)
        return platform::fail(error, writerFailure(encodingError(WebMWriter::kErrorDomain, -1,
                                                                 tr("The video track could not be added."))));
    m_videoInput = std::move(input);
    m_frameDuration = compositedMovie()->frameDuration();
    m_movieDurationSeconds = compositedMovie()->duration();
    return true;
}

bool XRMovieExporterWebM::setUpAudioInputs(platform::Error* error)
{
    // The graphs mix to stereo, so the encoder and the track both carry two channels whatever the preset says.
    QVariantMap audioSettings = settings().value(XRWebMOptionAudioSettingsKey).toMap();
    audioSettings.insert(VorbisEncoder::kPropertyKey_NumberOfChannels, XRAudioChunk::kChannels);
    audioSettings.insert(VorbisEncoder::kPropertyKey_SampleRate, int(audioGraphSampleRate()));
    for (const auto& graph : audioGraphs()) {
        auto input = VorbisInput::create(graph, audioSettings, error);
        if (!input) {
            m_audioInputs.clear();
            MVLogString(5, QStringLiteral("-[XRMovieExporterWebM setUpAudioInputs:] error %1")
                               .arg(error ? error->description() : QString()));
            return false;
        }
        input->trackID = m_writer->addAudioTrack(int(audioGraphSampleRate()), XRAudioChunk::kChannels,
                                                 input->codecPrivate().data(), input->codecPrivate().size());
        if (input->trackID == 0)
            return platform::fail(error, writerFailure(encodingError(WebMWriter::kErrorDomain, -1,
                                                                     tr("The audio track could not be added."))));
        m_audioInputs.push_back(std::move(input));
    }
    MVLog(5, "-[XRMovieExporterWebM setUpAudioInputs:] end");
    return true;
}

bool XRMovieExporterWebM::startWriting(const platform::DispatchGroup& group, platform::Error* error)
{
    if (!setUpVideoInput(error) || !setUpAudioInputs(error))
        return false;
    MVLog(5, "ASSET WRITER STARTING WRITING");
    platform::Error writerError;
    if (!m_writer->startWriting(&writerError))
        return platform::fail(error, writerFailure(writerError));

    m_writingQueue = platform::DispatchQueue(QStringLiteral("XRMovieExporterWebM Queue"));
    m_writingAvailableSource = platform::DispatchSource::createDataAdd(m_writingQueue);
    m_writingAvailableSource.setEventHandler([this] { writeAvailableMedia(); });
    m_writingAvailableSource.resume();
    m_writingGroup = std::make_unique<platform::DispatchGroup>(group);
    m_writingGroup->enter();

    std::vector<XRMovieExporterWebMInput*> inputs{m_videoInput.get()};
    for (const auto& input : m_audioInputs)
        inputs.push_back(input.get());
    const platform::DispatchSource source = m_writingAvailableSource;
    for (XRMovieExporterWebMInput* input : inputs) {
        m_triggers.push_back(input->queue().installTrigger(platform::BufferQueue::TriggerCondition::WhenDataBecomesReady,
                                                           [source] { source.mergeData(1); }));
    }
    const auto fail = [this](const platform::Error& failure) { recordFailure(failure); };
    for (XRMovieExporterWebMInput* input : inputs)
        input->start(group, fail);

    m_writingTimerSource = platform::DispatchSource::createTimer(m_writingQueue);
    m_writingTimerSource.setTimer(platform::DispatchTime::nowNs(), 1000000000, 1000000000);
    m_writingTimerSource.setEventHandler([this] { writeAvailableMedia(); });
    m_writingTimerSource.resume();
    return true;
}

void XRMovieExporterWebM::recordFailure(const platform::Error& failure)
{
    {
        std::lock_guard lock(m_failureMutex);
        if (!m_failure.isNull())
            return;
        m_failure = failure;
    }
    MVLogString(1, QStringLiteral("XRMovieExporterWebM: %1").arg(failure.description()));
    // Wake the writing queue so that it stops at once.
    if (!m_writingAvailableSource.isNull())
        m_writingAvailableSource.mergeData(1);
}

void XRMovieExporterWebM::writeAvailableMedia()
{
    if (!m_writingGroup)
        return;  // writing has stopped; a late wake-up
    if (isCancelled())
        return stopWriting(true, "cancelled");
    for (;;) {
        {
            std::lock_guard lock(m_failureMutex);
            if (!m_failure.isNull())
                return stopWriting(false, "failure");
        }
        if (compositedFrameProducer()->isCancelled())
            return stopWriting(false, "self.compositedFrameProducer.cancelled");
        bool allAtEnd = m_videoInput->queue().isAtEndOfData();
        for (const auto& input : m_audioInputs)
            allAtEnd = allAtEnd && input->queue().isAtEndOfData();
        if (allAtEnd)
            return stopWriting(false, "Finished");

        // Wait while a queue that has not ended is empty: its next sample may come before any other.
        const auto waiting = [](XRMovieExporterWebMInput& input) {
            return !input.queue().firstPresentationTimeStamp().isValid() && !input.queue().isAtEndOfData();
        };
        for (const auto& input : m_audioInputs)
            if (waiting(*input))
                return;
        if (waiting(*m_videoInput))
            return;
        // The smallest first time; video wins ties, then the earlier audio track. An ended queue is never chosen.
        XRMovieExporterWebMInput* chosen = nullptr;
        platform::MediaTime best;
        const auto consider = [&](XRMovieExporterWebMInput& input) {
            const platform::MediaTime first = input.queue().firstPresentationTimeStamp();
            if (first.isValid() && (!chosen || platform::MediaTime::compare(first, best) < 0)) {
                chosen = &input;
                best = first;
            }
        };
        consider(*m_videoInput);
        for (const auto& input : m_audioInputs)
            consider(*input);
        MV_ASSERT(chosen);

        const std::shared_ptr<platform::SampleBuffer> sample = chosen->queue().dequeue();
        MV_ASSERT(sample);
        platform::Error appendError;
        const bool appended = chosen->isVideo() ? m_writer->appendVideoFrame(*sample, chosen->trackID, &appendError)
                                                : m_writer->appendAudioFrame(*sample, chosen->trackID, &appendError);
        if (!appended) {
            recordFailure(appendError);
            return stopWriting(false, "append failed");
        }

        const double seconds = sample->presentationTimeStamp().seconds();
        if (const auto& handler = progressHandler()) {
            __AllowOnceEvery(
                [&] {
                    const double progress =
                        m_movieDurationSeconds > 0.0 ? std::min(1.0, seconds / m_movieDurationSeconds) : 0.0;
                    bool stop = false;
                    handler(progress, nullptr, &stop);
                    if (stop)
                        setCancelled(true);
                },
                &m_lastProgressTime, kProgressInterval);
        }
        __AllowOnceEvery(
            [&] {
                MVLogString(5, QStringLiteral("_currentVideoExportTime = %1, _movieDuration = %2")
                                   .arg(seconds, 0, 'f', 6)
                                   .arg(m_movieDurationSeconds, 0, 'f', 6));
            },
            &m_lastTimeLog, 10.0);
        if (isCancelled())
            return stopWriting(true, "cancelled");
    }
}

void XRMovieExporterWebM::stopWriting(bool cancelled, const char* reason)
{
    if (!m_writingGroup)
        return;
    MVLog(5, "stopWriting: %d - %s", int(cancelled), reason);
    m_videoInput->stop();
    for (const auto& input : m_audioInputs)
        input->stop();
    std::size_t i = 0;
    m_videoInput->queue().removeTrigger(m_triggers[i++]);
    for (const auto& input : m_audioInputs)
        input->queue().removeTrigger(m_triggers[i++]);
    m_triggers.clear();
    if (cancelled)
        m_writer->cancelWriting();
    m_writingAvailableSource.cancel();
    m_writingTimerSource.cancel();
    const std::unique_ptr<platform::DispatchGroup> group = std::move(m_writingGroup);
    group->leave();
}

platform::Error XRMovieExporterWebM::writerFailure(const platform::Error& underlying) const
{
    // A full disk keeps its own error; a failing file system and a file past the size limit get texts of their
    // own, whether a write or the finishing met them.
    if (const platform::Error fileSystem = XRExportErrors::fileSystemFailure(underlying); !fileSystem.isNull())
        return fileSystem;
    return MVMakeError([&](MVNSErrorBuilder& b) {
        b.setDomain(platform::kApplicationErrorDomain);
        b.setCode(kErrorWriterFailed);
        b.setLocalizedDescription(tr("The recording could not be exported because the movie writer had a failure."));
        if (!underlying.localizedFailureReason().isEmpty())
            b.setLocalizedFailureReason(underlying.localizedFailureReason());
        b.setUnderlyingError(underlying);
    });
}

bool XRMovieExporterWebM::writingDidFail(platform::Error* error)
{
    platform::Error failure;
    {
        std::lock_guard lock(m_failureMutex);
        failure = m_failure;
    }
    if (failure.isNull() && m_writer && !m_writer->error().isNull())
        failure = m_writer->error();
    if (failure.isNull())
        return false;
    return !platform::fail(error, writerFailure(failure));
}

void XRMovieExporterWebM::finishWritingWithCompletionHandler(std::function<void(const platform::Error&)> handler)
{
    platform::Error finishError;
    const bool finished = m_writer->finishWriting(&finishError);
    MVLogString(5, QStringLiteral("[WebMWriter finishWriting] Done! error: %1")
                       .arg(finished ? QStringLiteral("(null)") : finishError.description()));
    handler(finished ? platform::Error() : writerFailure(finishError));
}

void XRMovieExporterWebM::cancelWriting()
{
    if (m_writer)
        m_writer->cancelWriting();
}

void XRMovieExporterWebM::cleanupWriting()
{
    // Every input's thread ran inside the group, so none is left; wake-ups queued before the sources were
    // cancelled must not outlive what they name.
    if (!m_writingQueue.isNull())
        m_writingQueue.sync([] {});
    m_videoInput.reset();
    m_audioInputs.clear();
    m_writer.reset();
    m_writingAvailableSource = platform::DispatchSource();
    m_writingTimerSource = platform::DispatchSource();
    m_writingQueue = platform::DispatchQueue();
}
