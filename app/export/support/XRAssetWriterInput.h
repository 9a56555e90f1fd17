#pragma once

#include "app/export/support/XRAudioCompressor.h"
#include "platform/DispatchQueue.h"
#include "platform/Error.h"

#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

struct AVCodecContext;
struct AVPacket;
class XRAssetWriter;

// One track of an XRAssetWriter: a bounded queue of packets the writer's muxing thread takes from, and the
// readiness that the writing loops follow. Audio inputs compress here, on the appending thread. Made and owned
// by the writer; see XRAssetWriter for the threads.
class XRAssetWriterInput
{
public:
    enum class MediaType { Video, Audio };

    ~XRAssetWriterInput();
    XRAssetWriterInput(const XRAssetWriterInput&) = delete;
    XRAssetWriterInput& operator=(const XRAssetWriterInput&) = delete;

    MediaType mediaType() const { return m_mediaType; }
    // True while the queue has room, and always once the writer has failed or been cancelled.
    bool isReadyForMoreMediaData() const;
    // Calls `block` on `queue` whenever the input is ready, again and again while it stays ready, until the
    // input is marked finished. The block appends while the input is ready and returns when it is not.
    void requestMediaDataWhenReadyOnQueue(const platform::DispatchQueue& queue, std::function<void()> block);

    // Video and pass-through inputs: one packet of the encoder (or of the copied file), timestamps in units of
    // 1 / the input's time scale. The writer
    // takes its own reference. False when the writer is not writing (failed, cancelled) or the packet is
    // refused.
    bool appendVideoPacket(const AVPacket* packet);
    // Audio inputs: `frames` frames of float audio, one plane per channel, at the input's source rate and
    // channel count. False when the writer is not writing or encoding failed.
    bool appendAudio(const float* const* planes, int channels, int frames);

    // No more data: an audio input compresses what it still holds. Once.
    void markAsFinished();
    bool isFinished() const;

    // For tests: how many packets wait.
    std::size_t queuedPackets() const;

private:
    friend class XRAssetWriter;

    XRAssetWriterInput(XRAssetWriter& writer, MediaType type, std::size_t capacity);
    // Audio inputs: the encoder, the converter from the source's float planes and the frame queue. False with
    // the reason when the settings cannot be encoded.
    bool openAudioEncoder(const QVariantMap& audioSettings, int sourceChannels, double sourceSampleRate,
                          platform::Error* error);
    const AVCodecContext* audioCodecContext() const;
    void scheduleRequest();  // with the writer's mutex held
    void runRequest();
    bool enqueue(platform::av::PacketPtr packet);
    bool encodeAudio(const float* const* planes, int frames);
    // The compressor's packets into this input's queue.
    XRAudioCompressor::PacketSink packetSink();

    XRAssetWriter& m_writer;
    const MediaType m_mediaType;
    const std::size_t m_capacity;
    int m_streamIndex = -1;
    std::int32_t m_timescale = 0;  // of the packets appended (video)

    // Guarded by the writer's mutex.
    std::deque<platform::av::PacketPtr> m_packets;
    bool m_finished = false;
    platform::DispatchQueue m_requestQueue;
    std::function<void()> m_requestBlock;
    bool m_requestScheduled = false;

    std::unique_ptr<XRAudioCompressor> m_audio;  // the appending thread's
};
