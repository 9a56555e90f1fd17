#pragma once

#include "app/export/exporter/XRMovieExporter.h"
#include "app/export/support/XRExportErrors.h"
#include "platform/DispatchGroup.h"

#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class PLCompositedFrameProducer;
class XRNewAudioGraph;

// The common base of the workers that write composited video with mixed audio (asset writer, WebM). It runs one
// export as a fixed sequence: prepare the destination, make the frame producer, build the audio graphs, let the
// subclass write, wait for its writing lanes, decide the outcome (cancelled, producer error, audio error,
// writer error) and finish the file. The subclass fills in the container through the hooks below.
//
// One object serves one export, on the exporter's body thread, which exportMovie() blocks until the end. The
// subclass's lanes run on its own queues; they touch only the group, cancelled() and their own state.
class XRMovieExporterWithProducerAndAudioGraph : public XRMovieExporterCompositedWorker
{
public:
    // Application-domain codes of the base.
    static constexpr qint64 kErrorProducerNeedsRepair = -1401;
    static constexpr qint64 kErrorProducerFailed = XRExportErrors::kErrorProducerFailed;
    static constexpr qint64 kErrorAudioGraphFailed = XRExportErrors::kErrorAudioGraphFailed;

    ~XRMovieExporterWithProducerAndAudioGraph() override;

    void setSettings(const QVariantMap& settings) override { m_settings = settings; }
    // True when the file was written or the export cancelled; false with the error otherwise.
    bool exportMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                     const std::shared_ptr<XRCompositedMovie>& compositedMovie, const QUrl& destinationURL,
                     const XRCompositedProgressHandler& progressHandler, platform::Error* error) override;

    const QVariantMap& settings() const { return m_settings; }
    const QUrl& destinationURL() const { return m_destinationURL; }
    const std::shared_ptr<XRCapturedMovie>& capturedMovie() const { return m_capturedMovie; }
    const std::shared_ptr<XRCompositedMovie>& compositedMovie() const { return m_compositedMovie; }
    const XRCompositedProgressHandler& progressHandler() const { return m_progressHandler; }
    const std::shared_ptr<PLCompositedFrameProducer>& compositedFrameProducer() const { return m_producer; }
    const std::vector<std::shared_ptr<XRNewAudioGraph>>& audioGraphs() const { return m_audioGraphs; }
    bool isCancelled() const { return m_cancelled.load(); }
    void setCancelled(bool cancelled) { m_cancelled.store(cancelled); }

    // The rate the audio graphs render at.
    virtual double audioGraphSampleRate() const = 0;

    // The recorded duration of an export of this composited movie: trim end − trim start when trimmed, else the
    // movie's duration divided by its time scale.
    static double recordedDuration(const XRCompositedMovie& compositedMovie);

protected:
    XRMovieExporterWithProducerAndAudioGraph() = default;

    // Creates the writer for destinationURL().
    virtual bool setupDestination(platform::Error* error) = 0;
    // Starts the writing lanes; each lane enters the group when it starts and leaves it when it ends, whatever
    // the reason.
    virtual bool startWriting(const platform::DispatchGroup& group, platform::Error* error) = 0;
    // True with the writer's error when the writer has failed.
    virtual bool writingDidFail(platform::Error* error) = 0;
    // Finishes the file; the handler receives null or the error, on any thread.
    virtual void finishWritingWithCompletionHandler(std::function<void(const platform::Error& error)> handler) = 0;
    // Abandons the partial file.
    virtual void cancelWriting() = 0;
    // Releases the subclass's writer, inputs and queues; called at the end of every export.
    virtual void cleanupWriting() {}

    bool configureVideo(platform::Error* error);
    bool configureAudio(platform::Error* error);
    void cleanup();

private:
    platform::Error producerFailure(const platform::Error& producerError) const;
    static platform::Error fileSystemError(const platform::Error& writerError);

    QVariantMap m_settings;
    QUrl m_destinationURL;
    std::shared_ptr<XRCapturedMovie> m_capturedMovie;
    std::shared_ptr<XRCompositedMovie> m_compositedMovie;
    XRCompositedProgressHandler m_progressHandler;
    std::shared_ptr<PLCompositedFrameProducer> m_producer;
    std::vector<std::shared_ptr<XRNewAudioGraph>> m_audioGraphs;
    std::unique_ptr<platform::DispatchGroup> m_group;
    std::atomic<bool> m_cancelled{false};
};
