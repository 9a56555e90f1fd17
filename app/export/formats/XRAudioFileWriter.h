#pragma once

// The audio-only export's file writer: a QuickTime movie, an MPEG-4 audio file, an AIFF or a WAVE file with one
// or more sound tracks, written by libavformat through our own I/O (so a full disk, a file-size limit or a
// failing device reach the error with their errno), from float planar PCM compressed here by libavcodec.
//
// Which muxer and which encoder a file gets is decided in one place, formatFor(): the file types and audio
// settings the export page stores map to a muxer and an encoder, and anything else is refused before a file is
// opened.
//
// Used from one thread: tracks are added, then startWriting(), then appends (tracks in any order; packets are
// interleaved by time), then finishWriting() or cancelWriting(). The file is opened exclusively (an existing file
// is an error), and cancelWriting() or a failure before the end removes it.

#include "app/export/support/XRExportFileOutput.h"
#include "platform/Error.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <vector>

struct AVPacket;

class XRAudioFileWriter
{
public:
    // File types, as the audio-only export settings name them.
    static inline const QString kFileTypeQuickTimeMovie = QStringLiteral("com.apple.quicktime-movie");
    static inline const QString kFileTypeAppleM4A = QStringLiteral("com.apple.m4a-audio");
    static inline const QString kFileTypeAIFF = QStringLiteral("public.aiff-audio");
    static inline const QString kFileTypeWAVE = QStringLiteral("com.microsoft.waveform-audio");

    // Audio settings keys (the asset writer's, plus the bit depth of linear PCM) and format codes.
    static inline const QString AVFormatIDKey = QStringLiteral("AVFormatIDKey");
    static inline const QString AVSampleRateKey = QStringLiteral("AVSampleRateKey");
    static inline const QString AVNumberOfChannelsKey = QStringLiteral("AVNumberOfChannelsKey");
    static inline const QString AVEncoderBitRateKey = QStringLiteral("AVEncoderBitRateKey");
    static inline const QString AVLinearPCMBitDepthKey = QStringLiteral("AVLinearPCMBitDepthKey");
    static inline const QString AVLinearPCMIsFloatKey = QStringLiteral("AVLinearPCMIsFloatKey");
    static inline const QString AVLinearPCMIsBigEndianKey = QStringLiteral("AVLinearPCMIsBigEndianKey");
    static inline const QString AVLinearPCMIsNonInterleaved = QStringLiteral("AVLinearPCMIsNonInterleaved");
    static inline const QString AVEncoderBitDepthHintKey = QStringLiteral("AVEncoderBitDepthHintKey");
    // A 32-byte channel layout (tag, bitmap, description count, one zeroed description), host byte order.
    static inline const QString AVChannelLayoutKey = QStringLiteral("AVChannelLayoutKey");
    static constexpr std::uint32_t kAudioChannelLayoutTag_Stereo = 0x00650002;
    static constexpr std::uint32_t kAudioFormatLinearPCM = 0x6c70636d;      // 'lpcm'
    static constexpr std::uint32_t kAudioFormatMPEG4AAC = 0x61616320;       // 'aac '
    static constexpr std::uint32_t kAudioFormatAppleLossless = 0x616c6163;  // 'alac'
    static constexpr std::uint32_t kAudioFormatMPEG4AAC_HE = 0x61616368;     // 'aach'
    static constexpr std::uint32_t kAudioFormatMPEG4AAC_HE_V2 = 0x61616370;  // 'aacp'
    static constexpr std::uint32_t kAudioFormatMPEG4AAC_LD = 0x6161636c;     // 'aacl'
    static constexpr std::uint32_t kAudioFormatMPEG4AAC_ELD = 0x61616365;    // 'aace'

    // The muxer and encoder (FFmpeg's names) for a file type and audio settings; empty names when we do not
    // write that combination. Linear PCM is 16, 24 or 32-bit integers (16 when no depth is given) or 32-bit
    // floating point; AIFF is big-endian, WAVE and QuickTime little-endian. MPEG-4 audio holds AAC or Apple Lossless only, AIFF and WAVE linear PCM only.
    struct Format {
        const char* muxer = nullptr;
        const char* encoder = nullptr;
        bool isValid() const { return muxer && encoder; }
    };
    static Format formatFor(const QString& fileType, const QVariantMap& audioSettings);

    // Null with an error (OSStatus domain) when the file type is not one we write. Nothing is opened yet.
    static std::unique_ptr<XRAudioFileWriter> create(const QString& path, const QString& fileType,
                                                     platform::Error* error);
    ~XRAudioFileWriter();
    XRAudioFileWriter(const XRAudioFileWriter&) = delete;
    XRAudioFileWriter& operator=(const XRAudioFileWriter&) = delete;

    QString path() const { return m_path; }
    QString fileType() const { return m_fileType; }
    // The index goes to the front of QuickTime and MPEG-4 files; meaningless (and ignored) for AIFF and WAVE.
    void setShouldOptimizeForNetworkUse(bool optimize) { m_optimizeForNetworkUse = optimize; }
    // "title", "copyright", "description" and their texts; empty texts are left out.
    void setMetadata(const QVariantMap& metadata) { m_metadata = metadata; }

    // Before startWriting(): a track that compresses `sourceChannels` channels of float audio at
    // `sourceSampleRate` as `audioSettings` ask. Its index, or -1 with an error for settings we cannot encode
    // into this file type. AIFF and WAVE hold one track.
    int addTrack(const QVariantMap& audioSettings, int sourceChannels, double sourceSampleRate, platform::Error* error);
    int trackCount() const { return int(m_tracks.size()); }

    // Opens the file (exclusively, never following a link) and writes the header.
    bool startWriting(platform::Error* error);
    // `frames` frames, one plane per channel. False once the writer has failed (error() says why).
    bool appendAudio(int track, const float* const* planes, int frames);
    // Writes what the tracks still hold, the index, and flushes the file to disk. False with the error; the
    // file is then left as it is for the caller to remove.
    bool finishWriting(platform::Error* error);
    // Stops and removes the file.
    void cancelWriting();

    platform::Error error() const { return m_error; }
    bool hasFailed() const { return !m_error.isNull(); }
    // Frames appended to a track so far, at its source rate.
    std::int64_t appendedFrames(int track) const;

private:
    struct Track;
    XRAudioFileWriter() = default;
    bool fail(const platform::Error& error);
    platform::Error ioError(int status, const QString& reason) const;
    bool writePacket(const Track& track, AVPacket* packet);
    void closeFile(bool removeFile);

    QString m_path;
    QString m_fileType;
    const char* m_muxer = nullptr;
    bool m_optimizeForNetworkUse = false;
    QVariantMap m_metadata;
    platform::av::CustomIOFormatPtr m_context;
    std::vector<std::unique_ptr<Track>> m_tracks;
    std::unique_ptr<XRExportFileOutput> m_output;
    bool m_started = false;
    bool m_finished = false;
    platform::Error m_error;
};
