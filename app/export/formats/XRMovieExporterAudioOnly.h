#pragma once

// The worker of the audio-only export: the recording's system and microphone audio, mixed into one track or
// kept as one track per file, trimmed to the recording's trim range with each file's volume and delay, written
// in the file type and audio format chosen on the export page. No frames are composited; the graphs play at
// rate 1.0.
//
// The tracks are rendered and written on the export thread, a chunk of each track in turn. Progress (frames
// rendered over frames to render) is reported with a stop flag while writing, then -99.0 before the file is
// finished (a stop raised there still cancels) and 1.0 after. A cancelled or failed export removes its file.

#include "app/export/exporter/XRMovieExporter.h"
#include "app/export/support/XRExportErrors.h"

#include <atomic>
#include <memory>
#include <vector>

class XRAudioFileWriter;
class XRNewAudioGraph;

// The audio-only settings keys the export page writes besides the three the worker reads.
inline const QString XRAudioBitDepthOptionKey = QStringLiteral("XRAudioBitDepthOptionKey");

class XRMovieExporterAudioOnly final : public XRMovieExporterPlainWorker
{
public:
    // Application-domain codes of this worker.
    static constexpr qint64 kErrorAudioInputException = XRExportErrors::kErrorAudioInputException;
    static constexpr qint64 kErrorAudioInputNotCreated = XRExportErrors::kErrorAudioInputNotCreated;
    static constexpr qint64 kErrorWriterNotCreated = XRExportErrors::kErrorWriterNotCreated;
    static constexpr qint64 kErrorWriterDidNotStart = XRExportErrors::kErrorWriterDidNotStart;
    static constexpr qint64 kErrorAudioGraphFailed = XRExportErrors::kErrorAudioGraphFailed;
    static constexpr qint64 kErrorWriterFailed = XRExportErrors::kErrorWriterFailed;
    static constexpr qint64 kErrorOutputSettingsNotSupported = XRExportErrors::kErrorOutputSettingsNotSupported;
    static constexpr qint64 kErrorFinishingFailed = XRExportErrors::kErrorFinishingFailed;
    static constexpr qint64 kErrorCannotCreateFile = XRExportErrors::kErrorCannotCreateFile;
    static constexpr qint64 kAVErrorOutputSettingsNotSupported = XRExportErrors::kAVErrorOutputSettingsNotSupported;

    static constexpr double kProgressInterval = 1.0 / 15.0;

    XRMovieExporterAudioOnly();
    ~XRMovieExporterAudioOnly() override;

    void setSettings(const QVariantMap& settings) override;
    QVariantMap settings() const;
    bool exportMovie(const std::shared_ptr<XRCapturedMovie>& movie, const QUrl& destinationURL,
                     const XRPlainProgressHandler& progressHandler, platform::Error* error) override;

    // The export's error for a writer failure after the audio was written: a failing file system, a full disk
    // and a file past the size limit keep their own domains and codes; the rest become -109 or -110.
    platform::Error makeErrorFromWriterError(const platform::Error& writerError) const;
    // The metadata every writer-based export gives its file: title, copyright and description of the recording,
    // each when not empty.
    static QVariantMap metadataItems(const XRCapturedMovie& movie);

private:
    bool configureAudio(platform::Error* error);
    bool configureAudioInputForAudioGraph(std::size_t index, platform::Error* error);
    // False when a track failed (graph or writer); cancellation ends it with true.
    void writeAudioToAsset();
    bool reportProgress(double progress);
    void cleanup();

    mutable std::mutex m_settingsMutex;
    QVariantMap m_settings;

    QUrl m_destinationURL;
    std::shared_ptr<XRCapturedMovie> m_capturedMovie;
    XRPlainProgressHandler m_progressHandler;
    bool m_anErrorOccurred = false;
    bool m_cancelled = false;
    std::vector<std::unique_ptr<XRNewAudioGraph>> m_audioGraphs;
    std::unique_ptr<XRAudioFileWriter> m_assetWriter;
    std::vector<int> m_writerAudioInputs;
    double m_lastProgressTime = -1.0e9;  // one throttle per export
};
