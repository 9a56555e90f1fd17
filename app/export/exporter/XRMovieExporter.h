#pragma once

// One export of one recording to one destination file: the single entry point of the export engine. The export
// manager's in-process runner and the export process each make one exporter per export, start it, may cancel it,
// and learn its progress and its end only through XRMovieExporterDelegate.
//
// The exporter encodes nothing itself: it picks the worker of the export interface the export options name,
// hands it the recording, the per-format settings and a progress handler, and turns the worker's outcome into
// done, cancelled or failed. Around that it keeps the status text and the estimates the delegate reads, hands
// the delegate at most one frame picture a second, and posts a desktop notification when an export that took
// more than a minute ends.

#include "app/compositing/producer/XRCompositedMovieOptions.h"
#include "app/export/support/XRExportTracking.h"
#include "platform/Error.h"
#include "platform/PixelBuffer.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class XRCapturedMovie;
class XRCompositedMovie;
class XRMovieExporter;

// What an exporter tells its creator. Every call arrives on the main thread, in the order it was queued, with
// the exporter that makes it. Exactly one of the three ending calls is made per started export, after every
// progress and status call queued before the worker returned.
class XRMovieExporterDelegate
{
public:
    virtual ~XRMovieExporterDelegate() = default;

    virtual void movieExporterDidChangeStatus(XRMovieExporter& exporter, const QString& status) = 0;
    // Part of the protocol; the exporter never calls it.
    virtual void movieExporterWillBeginVideoCompression(XRMovieExporter& exporter) = 0;
    // Each progress report of the worker, unchanged: 0 to 1, and -99.0 while the file is finished or rewritten.
    virtual void movieExporterVideoCompressionDidProgress(XRMovieExporter& exporter, double progress) = 0;
    // Only through callbackWillBeginAudioCompression(), which no worker calls.
    virtual void movieExporterWillBeginAudioCompression(XRMovieExporter& exporter) = 0;
    // Part of the protocol; the exporter never calls it.
    virtual void movieExporterAudioCompressionDidProgress(XRMovieExporter& exporter, double progress) = 0;
    virtual void movieExporterIsDoneCompressing(XRMovieExporter& exporter, const QString& movieFilePath) = 0;
    virtual void movieExporterCompressionWasCancelled(XRMovieExporter& exporter) = 0;
    virtual void movieExporterCompressionFailed(XRMovieExporter& exporter, const platform::Error& error) = 0;
    // At most once a second while a worker supplies frames; the buffer is valid for the call.
    virtual void movieExporterWillExportFrame(XRMovieExporter& exporter, const platform::PixelBufferRef& frame) = 0;
};

// The worker contract. A worker is made per export, given its settings dictionary (the matching dictionary of
// the export options) and then called once, synchronously, on the exporter's body thread. It returns true when
// the file was written or the export was cancelled, false with an error otherwise. It reports progress from 0
// to 1, and -99.0 while the movie file is finished or rewritten; after each report that passed a stop flag it
// checks the flag and ends as cancelled when it is set. The destination is replaced only when the worker
// succeeds: a failed or cancelled export leaves whatever was there before.
//
// Progress handlers may be called from any thread of the worker.
using XRCompositedProgressHandler = std::function<void(double progress, const platform::PixelBufferRef& frame,
                                                       bool* stop)>;
using XRPlainProgressHandler = std::function<void(double progress, bool* stop)>;

// Asset writer, WebM, GIF: they encode the frames of a composited movie the exporter makes for them.
class XRMovieExporterCompositedWorker
{
public:
    virtual ~XRMovieExporterCompositedWorker() = default;
    virtual void setSettings(const QVariantMap& settings) = 0;
    virtual bool exportMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                             const std::shared_ptr<XRCompositedMovie>& compositedMovie, const QUrl& destinationURL,
                             const XRCompositedProgressHandler& progressHandler, platform::Error* error) = 0;
};

// Audio only, camera only, pass-through: they work from the recording alone.
class XRMovieExporterPlainWorker
{
public:
    virtual ~XRMovieExporterPlainWorker() = default;
    virtual void setSettings(const QVariantMap& settings) = 0;
    virtual bool exportMovie(const std::shared_ptr<XRCapturedMovie>& movie, const QUrl& destinationURL,
                             const XRPlainProgressHandler& progressHandler, platform::Error* error) = 0;
};

class XRMovieExporter : public std::enable_shared_from_this<XRMovieExporter>
{
public:
    // Results of a launcher.
    enum Result : std::int32_t { ResultDone = 0, ResultCancelled = 1, ResultFailed = -1 };
    enum Stage : std::int32_t { StageExporting = 4, StageEnded = 5 };

    static constexpr double kUserNotificationAfterSeconds = 60.0;

    // Status keys; the text shown is the key's translation in the application's tables.
    static inline const char* const kExportingMovieStatusMessage = "XRExportingMovieStatusMessage";
    static inline const char* const kRewritingMovieFileStatusMessage = "XRRewritingMovieFileStatusMessage";
    static inline const char* const kCompressingAudioStatusMessage = "XRCompressingAudioStatusMessage";
    static inline const char* const kConvertingMovieStatusMessage = "XRConvertingMovieStatusMessage";

    // Seconds on the wall clock (since the platform's reference date); tests drive time with their own.
    using Clock = std::function<double()>;

    // Makes the worker of one export interface. Null factories mean "no worker for that interface".
    struct WorkerFactory {
        std::function<std::unique_ptr<XRMovieExporterCompositedWorker>()> composited;
        std::function<std::unique_ptr<XRMovieExporterPlainWorker>()> plain;
    };

    // Identifier, movie and options must be given (a missing one is a broken invariant). The delegate is not
    // owned: its creator keeps it alive until the ending call has arrived.
    static std::shared_ptr<XRMovieExporter> create(const QString& exportIdentifier,
                                                   const std::shared_ptr<XRCapturedMovie>& movie,
                                                   const std::shared_ptr<XRCompositedMovieOptions>& options,
                                                   XRMovieExporterDelegate* delegate, Clock clock = nullptr);
    ~XRMovieExporter();
    XRMovieExporter(const XRMovieExporter&) = delete;
    XRMovieExporter& operator=(const XRMovieExporter&) = delete;

    // Starts the export body on the global queue and returns true at once; never fails. Once per exporter.
    bool beginExportingToURL(const QUrl& url, platform::Error* error);
    // Thread-safe. The running worker learns of it at its next progress report; the export then ends cancelled.
    void cancelExporting();
    // Hands a frame picture to the delegate on the main thread, at most one a second. Null does nothing.
    void handlePixelBufferAsTemporaryImage(const platform::PixelBufferRef& pixelBuffer);

    // Offered to workers; no worker calls them.
    void callbackWillBeginAudioCompression();
    void callbackWillBeginConversion();

    // Thread-safe readers.
    QString exportIdentifier() const { return m_exportIdentifier; }
    const std::shared_ptr<XRCapturedMovie>& movie() const { return m_movie; }
    const std::shared_ptr<XRCompositedMovieOptions>& options() const { return m_options; }
    bool isExporting() const { return m_isExporting.load(); }
    bool isCancelled() const { return m_cancelExporting.load(); }
    QString statusMessage() const;
    std::uint64_t estimatedFileSize() const { return m_estimatedFileSize2.load(); }
    double estimatedTimeRemaining() const { return m_estimatedTimeRemaining.load(); }
    std::int32_t exportStage() const { return m_exportStage.load(); }
    QString destinationPath() const;

    // Called with the new value whenever isExporting changes, on the thread that changes it.
    void setIsExportingObserver(std::function<void(bool isExporting)> observer);

    // The worker of an export interface, for every exporter of the process from now on; an empty factory puts
    // back the built-in one. Tests put fake workers here.
    static void setWorkerFactory(unsigned exportAPI, WorkerFactory factory);
    // The factory an exporter of `exportAPI` would use now: the one set, else the built-in one.
    static WorkerFactory workerFactory(unsigned exportAPI);
    // The built-in worker of an export interface; empty for an unknown one.
    static WorkerFactory builtInWorkerFactory(unsigned exportAPI);

    // The estimates, open for tests (normally driven by the progress handlers). Seconds are the clock's.
    void beginStage(std::int32_t stage);
    void calculateTimeRemaining(double progress);
    void calculateFileSize(std::uint64_t bytesWritten, double progress);

private:
    XRMovieExporter(const QString& exportIdentifier, const std::shared_ptr<XRCapturedMovie>& movie,
                    const std::shared_ptr<XRCompositedMovieOptions>& options, XRMovieExporterDelegate* delegate,
                    Clock clock);

    void exportBody();
    // The worker writes to `destination`, the temporary file beside the real destination.
    std::int32_t launchComposited(unsigned exportAPI, const QUrl& destination, platform::Error* error);
    std::int32_t launchPlain(unsigned exportAPI, const QUrl& destination, platform::Error* error);
    void compositedProgress(unsigned exportAPI, double progress, const platform::PixelBufferRef& frame, bool* stop);
    void plainProgress(double progress, bool* stop);
    void setStatusMessage(const QString& message);
    void setIsExporting(bool exporting);
    void postUserNotification(std::int32_t result, const platform::Error& error) const;
    // Queues the call on the main queue; the block keeps the exporter alive until it has run.
    void toDelegate(std::function<void(XRMovieExporterDelegate&, XRMovieExporter&)> call);
    double now() const;

    const QString m_exportIdentifier;
    const std::shared_ptr<XRCapturedMovie> m_movie;
    const std::shared_ptr<XRCompositedMovieOptions> m_options;
    XRMovieExporterDelegate* const m_delegate;
    const Clock m_clock;

    mutable std::mutex m_textMutex;  // guards the two strings and the observer
    QString m_destinationPath;
    QString m_statusMessage;
    std::function<void(bool)> m_isExportingObserver;

    std::atomic<std::int32_t> m_exportStage{0};
    std::atomic<bool> m_isExporting{false};
    std::atomic<bool> m_cancelExporting{false};
    std::atomic<bool> m_began{false};
    std::atomic<double> m_timeOfLastFrame{0.0};

    // The estimates: written by whichever thread reports progress (one at a time), read from any thread.
    std::atomic<double> m_timeAtStartOfStage{0.0};
    std::atomic<double> m_estimatedTimeRemaining{0.0};
    std::atomic<double> m_timeOfLastTimeEstimation{0.0};
    std::mutex m_sizeMutex;  // guards the size estimate's working values below
    std::atomic<std::uint64_t> m_estimatedFileSize{0};
    std::atomic<std::uint64_t> m_estimatedFileSize2{0};
    double m_lastSizeEstimationProgress = 0.0;
    double m_timeOfLastSizeEstimation = 0.0;
    double m_progressAtAvg1 = 0.0;
    double m_progressAtAvg2 = 0.0;
    std::uint64_t m_avg1 = 0;
    std::uint64_t m_avg2 = 0;
    std::uint64_t m_avg = 0;
    std::uint64_t m_avgCount = 0;
    double m_timeOfLastAverage = 0.0;
    std::uint64_t m_projectionsSum = 0;
    std::uint32_t m_projectionsCount = 0;
};
