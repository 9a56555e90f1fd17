#pragma once

// Writes two channels of float audio into an M4A file (MPEG-4 audio, the "ipod" layout): AAC at 48 kHz, or
// Apple Lossless at 96 kHz with 24 significant bits. Input is two planes of float at 96 kHz unless the writer is
// made for another input rate (the voice-processed microphone gives 48 kHz). The file is
// fragmented every 60 s, so a file cut short by a kill or a full disk still plays up to its last fragment.
//
// One thread at a time (the recorder's writing thread).
//
// Not named like the export's audio writer: two classes of one name in two of our libraries share their
// member symbols at load time, and a call would reach the other library's code.

#include "platform/Error.h"

#include <QString>

#include <cstdint>
#include <memory>

struct AVCodecContext;
struct AVFormatContext;
struct AVPacket;
struct AVStream;

class XRDeviceAudioFileWriter
{
public:
    enum class Format { AAC, AppleLossless };
    static constexpr std::uint32_t kInputSampleRate = 96000;
    static constexpr std::uint32_t kChannels = 2;
    // Apple's top encoder quality has no libavcodec setting; this rate is where AAC stereo at 48 kHz is
    // transparent to the ear.
    static constexpr std::int64_t kAACBitRate = 256000;

    // Null with *error when the file or the encoder cannot be made; nothing is left on disk then.
    static std::unique_ptr<XRDeviceAudioFileWriter> create(const QString& path, Format format, platform::Error* error,
                                                     std::uint32_t inputSampleRate = kInputSampleRate);
    ~XRDeviceAudioFileWriter();
    XRDeviceAudioFileWriter(const XRDeviceAudioFileWriter&) = delete;
    XRDeviceAudioFileWriter& operator=(const XRDeviceAudioFileWriter&) = delete;

    // `planes` holds two channels of `frames` samples each.
    bool append(const float* const* planes, std::uint32_t frames, platform::Error* error);
    // Encodes what is held, writes the trailer and closes the file. Called once; append() is refused after.
    bool finish(platform::Error* error);
    std::uint64_t framesAppended() const { return m_framesAppended; }

    // An FFmpeg failure as an error value: a full disk is AVFoundation's -11807, so the recording's stop says so.
    static platform::Error writeError(int code, const QString& what);
    // Moves every packet the encoder has ready into `stream` of the muxer, checking the file's own I/O error
    // too; `encoding` names the encoder's work in an error, `path` the file.
    static bool writeReadyPackets(AVCodecContext* codec, AVPacket* packet, AVStream* stream, AVFormatContext* format,
                                  const QString& encoding, const QString& path, platform::Error* error);

private:
    struct State;
    explicit XRDeviceAudioFileWriter(std::unique_ptr<State> state);
    bool encodeFifo(bool flushAll, platform::Error* error);
    bool drainPackets(platform::Error* error);

    std::unique_ptr<State> m_state;
    std::uint64_t m_framesAppended = 0;
    bool m_finished = false;
};
