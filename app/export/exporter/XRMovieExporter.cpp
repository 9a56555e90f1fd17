#include "app/export/exporter/XRMovieExporter.h"

#include "app/compositing/producer/XRCompositedMovie.h"
#include "app/export/exporter/MyDumbDebugCoder.h"
#include "app/export/support/XRExportDestination.h"
#include "app/export/support/XRExportUserNotification.h"
#include "app/store/library/XRCapturedMovie.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/DispatchQueue.h"
#include "platform/Log.h"

#include <QCoreApplication>

#include <cstring>
#include <QDateTime>
#include <QFileInfo>

#include <cmath>
#include <map>

namespace {

// Unix time of the platform's reference date, 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateUnixSeconds = 978307200.0;

// The status keys' English texts, used where no translation is installed: a key must never reach the user.
QString localizedStatus(const char* key)
{
    const QString translated = QCoreApplication::translate("Localizable", key);
    if (translated != QLatin1String(key))
        return translated;
    static const std::pair<const char*, const char*> kEnglish[] = {
        {XRMovieExporter::kExportingMovieStatusMessage, "Exporting…"},
        {XRMovieExporter::kRewritingMovieFileStatusMessage, "Finishing the movie…"},
        {XRMovieExporter::kCompressingAudioStatusMessage, "Compressing audio…"},
        {XRMovieExporter::kConvertingMovieStatusMessage, "Converting…"},
    };
    for (const auto& [name, text] : kEnglish) {
        if (std::strcmp(name, key) == 0)
            return QString::fromUtf8(text);
    }
    return translated;
}

std::mutex g_factoriesMutex;
std::map<unsigned, XRMovieExporter::WorkerFactory>& overriddenFactories()
{
    static std::map<unsigned, XRMovieExporter::WorkerFactory> factories;  // guarded by g_factoriesMutex
    return factories;
}

XRMovieExporter::WorkerFactory factoryFor(unsigned exportAPI)
{
    {
        std::lock_guard lock(g_factoriesMutex);
        const auto& overridden = overriddenFactories();
        if (const auto it = overridden.find(exportAPI); it != overridden.end())
            return it->second;
    }
    return XRMovieExporter::builtInWorkerFactory(exportAPI);
}

QVariantMap settingsFor(const XRMovieExportOptions& options, unsigned exportAPI)
{
    switch (exportAPI) {
    case XRExportAPIAVFoundation: return options.AVFOptions();
    case XRExportAPIWebM: return options.WebMOptions();
    case XRExportAPIGIF: return options.GIFOptions();
    case XRExportAPIAudioOnly: return options.AudioOnlyOptions();
    case XRExportAPICameraOnly: return options.CameraOnlyOptions();
    case XRExportAPIPassthrough: return options.PassthroughOptions();
    default: return {};
    }
}

bool isComposited(unsigned exportAPI)
{
    return exportAPI == XRExportAPIAVFoundation || exportAPI == XRExportAPIWebM || exportAPI == XRExportAPIGIF;
}

platform::Error pickingTheAPIError()
{
    return MVMakeError([](MVNSErrorBuilder& b) {
        b.setDomain(platform::kApplicationErrorDomain);
        b.setCode(0);
        b.setLocalizedDescription(QCoreApplication::translate("Localizable", "Tessaro could not export the movie."));
        b.setLocalizedFailureReason(
            QCoreApplication::translate("Localizable", "An internal error occurred picking the API."));
    });
}

// 4:2:0 encoders refuse odd sizes: the asset-writer export rounds the output size down to even here, once,
// before the compositor and its buffer pool are made, and tells the encoder the same size.
std::shared_ptr<XRCompositedMovieOptions> optionsWithEvenVideoSize(const std::shared_ptr<XRCompositedMovieOptions>& options,
                                                                   QVariantMap* settings)
{
    const auto exportOptions = options->exportOptions();
    if (!exportOptions)
        return options;
    const auto even = [](double value) { return double(std::int64_t(value) & ~std::int64_t(1)); };
    const double width = even(exportOptions->videoWidth());
    const double height = even(exportOptions->videoHeight());
    QVariantMap videoSettings = settings->value(XRAVFOptionVideoSettingsKey).toMap();
    if (!videoSettings.isEmpty()) {
        videoSettings.insert(QStringLiteral("AVVideoWidthKey"), qint64(width));
        videoSettings.insert(QStringLiteral("AVVideoHeightKey"), qint64(height));
        settings->insert(XRAVFOptionVideoSettingsKey, videoSettings);
    }
    if (width == double(exportOptions->videoWidth()) && height == double(exportOptions->videoHeight()))
        return options;
    auto evenExportOptions = exportOptions->copy();
    evenExportOptions->setVideoWidth(float(width));
    evenExportOptions->setVideoHeight(float(height));
    auto evenOptions = options->copy();
    evenOptions->setExportOptions(evenExportOptions);
    return evenOptions;
}

}  // namespace

std::shared_ptr<XRMovieExporter> XRMovieExporter::create(const QString& exportIdentifier,
                                                         const std::shared_ptr<XRCapturedMovie>& movie,
                                                         const std::shared_ptr<XRCompositedMovieOptions>& options,
                                                         XRMovieExporterDelegate* delegate, Clock clock)
{
    return std::shared_ptr<XRMovieExporter>(
        new XRMovieExporter(exportIdentifier, movie, options, delegate, std::move(clock)));
}

XRMovieExporter::XRMovieExporter(const QString& exportIdentifier, const std::shared_ptr<XRCapturedMovie>& movie,
                                 const std::shared_ptr<XRCompositedMovieOptions>& options,
                                 XRMovieExporterDelegate* delegate, Clock clock)
    : m_exportIdentifier(exportIdentifier)
    , m_movie(movie)
    , m_options(options)
    , m_delegate(delegate)
    , m_clock(std::move(clock))
{
    {
        // The assertion names what is missing.
        const bool exportIdentifierGiven = !exportIdentifier.isNull();
        const bool& exportIdentifier = exportIdentifierGiven;
        MV_ASSERT(exportIdentifier);
    }
    MV_ASSERT(movie);
    MV_ASSERT(options);
    if (MVLogGetLevel() > 4) {
        const QByteArray exportJSON = MyDumbDebugCoder::archivedDataWithRootObject(m_options->exportOptions());
        const QByteArray compositorJSON = MyDumbDebugCoder::archivedDataWithRootObject(m_options->compositorOptions());
        MVLogString(5, QStringLiteral("Will be exporting with settings::\nexportOptions: %1\ncompositorOptions: %2\n"
                                      "~~~~~ end of export settings ~~~~~")
                           .arg(QString::fromUtf8(exportJSON), QString::fromUtf8(compositorJSON)));
    }
}

XRMovieExporter::~XRMovieExporter() = default;

double XRMovieExporter::now() const
{
    if (m_clock)
        return m_clock();
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceDateUnixSeconds;
}

XRMovieExporter::WorkerFactory XRMovieExporter::workerFactory(unsigned exportAPI)
{
    return factoryFor(exportAPI);
}

void XRMovieExporter::setWorkerFactory(unsigned exportAPI, WorkerFactory factory)
{
    std::lock_guard lock(g_factoriesMutex);
    if (!factory.composited && !factory.plain)
        overriddenFactories().erase(exportAPI);
    else
        overriddenFactories()[exportAPI] = std::move(factory);
}

QString XRMovieExporter::statusMessage() const
{
    std::lock_guard lock(m_textMutex);
    return m_statusMessage;
}

QString XRMovieExporter::destinationPath() const
{
    std::lock_guard lock(m_textMutex);
    return m_destinationPath;
}

void XRMovieExporter::setIsExportingObserver(std::function<void(bool)> observer)
{
    std::lock_guard lock(m_textMutex);
    m_isExportingObserver = std::move(observer);
}

bool XRMovieExporter::beginExportingToURL(const QUrl& url, platform::Error*)
{
    // An exporter serves one export; a second start would run a second body over the same state.
    if (m_began.exchange(true))
        return true;
    {
        std::lock_guard lock(m_textMutex);
        m_destinationPath = url.isLocalFile() ? url.toLocalFile() : url.path();
    }
    auto self = shared_from_this();
    platform::DispatchQueue::global().async([self] { self->exportBody(); });
    return true;
}

void XRMovieExporter::cancelExporting()
{
    m_cancelExporting.store(true);
}

void XRMovieExporter::toDelegate(std::function<void(XRMovieExporterDelegate&, XRMovieExporter&)> call)
{
    if (!m_delegate)
        return;
    auto self = shared_from_this();
    platform::DispatchQueue::main().async([self, call = std::move(call)] { call(*self->m_delegate, *self); });
}

void XRMovieExporter::exportBody()
{
    const double t0 = now();
    setIsExporting(true);

    platform::Error error;
    std::int32_t result = ResultFailed;
    const auto exportOptions = m_options->exportOptions();
    // Options without any settings dictionary name no interface (asking would be a broken invariant).
    const bool hasInterface = exportOptions && (!exportOptions->AVFOptions().isEmpty() || !exportOptions->WebMOptions().isEmpty() ||
                                                !exportOptions->GIFOptions().isEmpty() || !exportOptions->AudioOnlyOptions().isEmpty() ||
                                                !exportOptions->CameraOnlyOptions().isEmpty() ||
                                                !exportOptions->PassthroughOptions().isEmpty());
    const unsigned exportAPI = hasInterface ? exportOptions->exportAPI() : 0;
    const QString destination = destinationPath();
    // The worker writes beside the destination; only a finished file replaces it.
    const QString temporary = XRExportDestination::temporaryPath(destination, m_exportIdentifier);
    if (XRExportDestination::checkDestination(destination, &error)) {
        XRExportDestination::discard(temporary);
        const QUrl workerURL = QUrl::fromLocalFile(temporary);
        if (isComposited(exportAPI))
            result = launchComposited(exportAPI, workerURL, &error);
        else if (exportAPI == XRExportAPIAudioOnly || exportAPI == XRExportAPICameraOnly ||
                 exportAPI == XRExportAPIPassthrough)
            result = launchPlain(exportAPI, workerURL, &error);
        else
            error = pickingTheAPIError();
        if (result == ResultDone && !XRExportDestination::commit(temporary, destination, &error))
            result = ResultFailed;
        if (result != ResultDone)
            XRExportDestination::discard(temporary);
    }

    beginStage(StageEnded);
    setIsExporting(false);

    switch (result) {
    case ResultDone:
        toDelegate([destination](XRMovieExporterDelegate& d, XRMovieExporter& e) {
            d.movieExporterIsDoneCompressing(e, destination);
        });
        break;
    case ResultCancelled:
        toDelegate([](XRMovieExporterDelegate& d, XRMovieExporter& e) { d.movieExporterCompressionWasCancelled(e); });
        break;
    default:
        toDelegate([error](XRMovieExporterDelegate& d, XRMovieExporter& e) { d.movieExporterCompressionFailed(e, error); });
        break;
    }

    if (now() - t0 > kUserNotificationAfterSeconds && result != ResultCancelled)
        postUserNotification(result, error);
}

std::int32_t XRMovieExporter::launchComposited(unsigned exportAPI, const QUrl& destination, platform::Error* error)
{
    beginStage(StageExporting);
    setStatusMessage(localizedStatus(kExportingMovieStatusMessage));

    const WorkerFactory factory = factoryFor(exportAPI);
    if (!factory.composited) {
        *error = pickingTheAPIError();
        return ResultFailed;
    }
    std::unique_ptr<XRMovieExporterCompositedWorker> worker = factory.composited();
    QVariantMap settings = settingsFor(*m_options->exportOptions(), exportAPI);

    std::shared_ptr<XRCompositedMovieOptions> options = m_options;
    std::uint32_t preferredPixelFormat = 0;
    double frameRate = m_options->exportOptions()->frameRate();
    if (exportAPI == XRExportAPIAVFoundation) {
        options = optionsWithEvenVideoSize(m_options, &settings);
        preferredPixelFormat = settings.value(XRAVFOptionPreferredPixelFormatKey).toUInt();
        // The export pages always write the frame rate; a preset without one exports at the options' rate.
        if (settings.contains(XRAVFOptionFrameRateKey))
            frameRate = settings.value(XRAVFOptionFrameRateKey).toDouble();
    }
    worker->setSettings(settings);

    const auto composited = XRCompositedMovie::compositedMovieWithCaptured(m_movie, options, preferredPixelFormat, error);
    if (!composited)
        return ResultFailed;
    MVLogString(6, QStringLiteral("%1 export making XRCompositedMovie %2")
                       .arg(exportAPI == XRExportAPIGIF ? QStringLiteral("GIF") : QStringLiteral("AVF"))
                       .arg(m_movie->name()));
    composited->setFrameDuration(CMTimeFrameDurationForFrameRate(frameRate));

    const auto handler = [this, exportAPI](double progress, const platform::PixelBufferRef& frame, bool* stop) {
        compositedProgress(exportAPI, progress, frame, stop);
    };
    if (!worker->exportMovie(m_movie, composited, destination, handler, error))
        return ResultFailed;
    return m_cancelExporting.load() ? ResultCancelled : ResultDone;
}

std::int32_t XRMovieExporter::launchPlain(unsigned exportAPI, const QUrl& destination, platform::Error* error)
{
    beginStage(StageExporting);
    setStatusMessage(localizedStatus(kExportingMovieStatusMessage));

    const WorkerFactory factory = factoryFor(exportAPI);
    if (!factory.plain) {
        *error = pickingTheAPIError();
        return ResultFailed;
    }
    std::unique_ptr<XRMovieExporterPlainWorker> worker = factory.plain();
    worker->setSettings(settingsFor(*m_options->exportOptions(), exportAPI));
    const auto handler = [this](double progress, bool* stop) { plainProgress(progress, stop); };
    if (!worker->exportMovie(m_movie, destination, handler, error))
        return ResultFailed;
    return m_cancelExporting.load() ? ResultCancelled : ResultDone;
}

void XRMovieExporter::compositedProgress(unsigned exportAPI, double progress, const platform::PixelBufferRef& frame,
                                         bool* stop)
{
    if (stop && m_cancelExporting.load())
        *stop = true;
    if ((exportAPI == XRExportAPIAVFoundation || exportAPI == XRExportAPIWebM) && progress == -99.0)
        setStatusMessage(localizedStatus(kRewritingMovieFileStatusMessage));
    calculateTimeRemaining(progress);
    toDelegate([progress](XRMovieExporterDelegate& d, XRMovieExporter& e) {
        d.movieExporterVideoCompressionDidProgress(e, progress);
    });
    handlePixelBufferAsTemporaryImage(frame);
}

void XRMovieExporter::plainProgress(double progress, bool* stop)
{
    if (stop && m_cancelExporting.load())
        *stop = true;
    calculateTimeRemaining(progress);
    toDelegate([progress](XRMovieExporterDelegate& d, XRMovieExporter& e) {
        d.movieExporterVideoCompressionDidProgress(e, progress);
    });
}

void XRMovieExporter::handlePixelBufferAsTemporaryImage(const platform::PixelBufferRef& pixelBuffer)
{
    if (!pixelBuffer)
        return;
    const double t = now();
    double last = m_timeOfLastFrame.load();
    if (!(t - last > 1.0) || !m_timeOfLastFrame.compare_exchange_strong(last, t))
        return;
    toDelegate([pixelBuffer](XRMovieExporterDelegate& d, XRMovieExporter& e) { d.movieExporterWillExportFrame(e, pixelBuffer); });
}

void XRMovieExporter::callbackWillBeginAudioCompression()
{
    toDelegate([](XRMovieExporterDelegate& d, XRMovieExporter& e) {
        d.movieExporterWillBeginAudioCompression(e);
        e.setStatusMessage(localizedStatus(kCompressingAudioStatusMessage));
    });
}

void XRMovieExporter::callbackWillBeginConversion()
{
    toDelegate([](XRMovieExporterDelegate& d, XRMovieExporter& e) {
        e.setStatusMessage(localizedStatus(kConvertingMovieStatusMessage));
        d.movieExporterVideoCompressionDidProgress(e, 0.0);
    });
}

void XRMovieExporter::setStatusMessage(const QString& message)
{
    {
        std::lock_guard lock(m_textMutex);
        m_statusMessage = message;
    }
    toDelegate([message](XRMovieExporterDelegate& d, XRMovieExporter& e) { d.movieExporterDidChangeStatus(e, message); });
}

void XRMovieExporter::setIsExporting(bool exporting)
{
    if (m_isExporting.exchange(exporting) == exporting)
        return;
    std::function<void(bool)> observer;
    {
        std::lock_guard lock(m_textMutex);
        observer = m_isExportingObserver;
    }
    if (observer)
        observer(exporting);
}

void XRMovieExporter::beginStage(std::int32_t stage)
{
    m_exportStage.store(stage);
    m_timeAtStartOfStage.store(now());
    m_estimatedTimeRemaining.store(0.0);
}

void XRMovieExporter::calculateTimeRemaining(double progress)
{
    if (progress == -99.0) {
        m_estimatedTimeRemaining.store(0.0);
        m_timeOfLastTimeEstimation.store(0.0);
        return;
    }
    // Nothing can be extrapolated from no progress (the estimate would be infinite).
    if (!(progress > 0.0))
        return;
    const double t = now();
    if (!(t - m_timeOfLastTimeEstimation.load() > 1.0))
        return;
    const double elapsed = t - m_timeAtStartOfStage.load();
    const double current = m_estimatedTimeRemaining.load();
    double estimate = 0.0;
    if (elapsed > 10.0) {
        const double raw = elapsed / progress - elapsed;
        estimate = current > 0.0 ? current + 0.1 * (raw - current) : raw;
    }
    m_timeOfLastTimeEstimation.store(t);
    m_estimatedTimeRemaining.store(std::isfinite(estimate) && estimate >= 0.0 ? estimate : 0.0);
}

void XRMovieExporter::calculateFileSize(std::uint64_t bytesWritten, double progress)
{
    std::lock_guard lock(m_sizeMutex);
    if (bytesWritten == 0) {
        m_estimatedFileSize.store(0);
        m_estimatedFileSize2.store(0);
        return;
    }
    if (!(progress > 0.0))
        return;
    const std::uint64_t estimated = m_estimatedFileSize.load();
    std::uint64_t projection = std::uint64_t(double(bytesWritten) / progress);
    if (estimated != 0)
        projection = std::uint64_t(double(estimated) + 0.1 * (double(projection) - double(estimated)));

    m_avg += projection;
    ++m_avgCount;
    const double t = now();
    if (m_avgCount > 100) {
        m_progressAtAvg1 = m_progressAtAvg2;
        m_avg1 = m_avg2;
        m_progressAtAvg2 = progress;
        m_avg2 = m_avg / m_avgCount;
        m_timeOfLastAverage = t;
    }
    if (m_avg1 != 0 && m_avg2 != 0 && m_progressAtAvg2 != m_progressAtAvg1) {
        const double d = double(estimated) + (1.0 - progress) / (m_progressAtAvg2 - m_progressAtAvg1) *
                                                 (double(m_avg2) - double(m_avg1));
        m_projectionsSum += d < 0.0 ? estimated : std::uint64_t(std::round(d));
        ++m_projectionsCount;
    }
    if (!(t - m_timeOfLastSizeEstimation > 1.0))
        return;
    m_estimatedFileSize.store(projection);
    std::uint64_t reported = 0;
    if (m_projectionsCount != 0 && t - m_timeAtStartOfStage.load() > 10.0)
        reported = std::uint64_t(double(projection) * progress +
                                 (1.0 - progress) * double(m_projectionsSum / m_projectionsCount));
    m_estimatedFileSize2.store(reported);
    m_timeOfLastSizeEstimation = t;
    m_lastSizeEstimationProgress = progress;
}

void XRMovieExporter::postUserNotification(std::int32_t result, const platform::Error& error) const
{
    const QString destination = destinationPath();
    XRExportUserNotification notification;
    notification.title = result == ResultDone
                             ? QCoreApplication::translate("Localizable", "Movie export succeeded.")
                             : QCoreApplication::translate("Localizable", "Movie export failed.");
    notification.subtitle = QFileInfo(destination).fileName();
    if (result == ResultDone)
        notification.userInfo.insert(QStringLiteral("movieFilePath"), destination);
    else
        notification.informativeText = error.localizedDescription();
    XRExportUserNotification::deliver(notification);
}
