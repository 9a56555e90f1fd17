#include "app/export/gif/XRMovieExporterGIF.h"

#include "app/compositing/producer/PLCompositedFrameProducer.h"
#include "app/compositing/compositor/XRCompositedFrame.h"
#include "app/compositing/producer/XRCompositedMovie.h"
#include "app/export/gif/MVGIFWriter.h"
#include "app/export/support/XRExportDestination.h"
#include "app/export/support/XRExportErrors.h"
#include "foundation/MVDispatchHelpers.h"
#include "platform/Assert.h"
#include "platform/Log.h"

#include <cmath>

XRMovieExporterGIF::XRMovieExporterGIF() = default;

XRMovieExporterGIF::~XRMovieExporterGIF()
{
    cleanup();
}

bool XRMovieExporterGIF::exportMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                                     const std::shared_ptr<XRCompositedMovie>& compositedMovie,
                                     const QUrl& destinationURL, const XRCompositedProgressHandler& progressHandler,
                                     platform::Error* error)
{
    MV_ASSERT(compositedMovie);
    m_capturedMovie = movie;
    m_compositedMovie = compositedMovie;
    m_progressHandler = progressHandler;
    m_destinationURL = destinationURL;
    const auto finish = [this](bool result) {
        cleanup();
        return result;
    };

    // The destination here is the exporter's temporary file: whatever an earlier run left there goes.
    const QString path = destinationURL.toLocalFile();
    XRExportDestination::discard(path);

    m_compositedFrameProducer = PLCompositedFrameProducer::create(compositedMovie, error);
    if (!m_compositedFrameProducer)
        return finish(false);

    const XRVideoDimensions dimensions = compositedMovie->dimensions();
    m_writer = MVGIFWriter::create(path, unsigned(std::max(0, dimensions.width)), unsigned(std::max(0, dimensions.height)),
                                   error);
    if (!m_writer)
        return finish(false);
    m_writer->setLooping(m_settings.value(kLoopingKey).toBool());
    m_writer->setColorStrategy(m_settings.value(kColorStrategyKey).toUInt());
    m_writer->setDithering(m_settings.value(kDitheringKey).toDouble());
    m_writer->setDurationOfLastFrame(m_settings.value(kDurationOfLastFrameKey).toDouble());

    writeVideoToAsset();

    if (m_cancelled) {
        MVLog(5, "XRMovieExporterGIF: cancelled");
        m_writer->cancelWriting();
        return finish(true);
    }
    if (const platform::Error producerError = m_compositedFrameProducer->error(); !producerError.isNull()) {
        MVLogString(1, QStringLiteral("XRMovieExporterGIF: producer error %1").arg(producerError.description()));
        m_writer->cancelWriting();
        platform::fail(error, producerError);
        return finish(false);
    }
    if (!m_writer->error().isNull()) {
        const platform::Error writerError = m_writer->error();
        MVLogString(1, QStringLiteral("XRMovieExporterGIF: writer error %1").arg(writerError.description()));
        m_writer->cancelWriting();
        platform::fail(error, writerFailure(writerError));
        return finish(false);
    }
    if (!m_writer->finishWriting()) {
        const platform::Error writerError = m_writer->error();
        MVLogString(1, QStringLiteral("XRMovieExporterGIF: finishing error %1").arg(writerError.description()));
        // The file is incomplete: it goes, so nothing half-written is left behind.
        m_writer->cancelWriting();
        platform::fail(error, writerFailure(writerError));
        return finish(false);
    }
    return finish(true);
}

void XRMovieExporterGIF::writeVideoToAsset()
{
    m_frameDuration = m_compositedMovie->frameDuration().seconds();
    m_movieDuration = m_compositedMovie->duration();
    m_currentVideoExportTime = 0.0;
    m_compositedFrameProducer->startRunningAtMovieTime(
        platform::MediaTime(0, m_compositedMovie->frameDuration().timescale()), false);
    for (;;) {
        // Hundredths, truncated, of a time that advances by adding the frame duration.
        const platform::MediaTime presentationTime(std::int64_t(m_currentVideoExportTime * 100.0), 100);
        const std::shared_ptr<XRCompositedFrame> frame = m_compositedFrameProducer->consume();
        if (!frame)
            break;
        MVLog(5, "New frame at %f", presentationTime.seconds());
        MV_ASSERT(frame->pixelBuffer());
        if (!m_writer->appendPixelBuffer(*frame->pixelBuffer(), presentationTime, false)) {
            m_compositedFrameProducer->setCancelled(true);
            break;
        }
        if (m_progressHandler) {
            __AllowOnceEvery(
                [&] {
                    const double progress = m_movieDuration > 0.0 ? m_currentVideoExportTime / m_movieDuration : 0.0;
                    m_progressHandler(progress, nullptr, &m_cancelled);
                },
                &m_lastProgressTime, kProgressInterval);
        }
        // The producer ends the stream after the grid's last frame; a time summed frame by frame may pass a
        // duration that is itself such a sum before the last frame came.
        m_currentVideoExportTime += m_frameDuration;
        if (m_cancelled) {
            m_compositedFrameProducer->setCancelled(true);
            break;
        }
    }
}

platform::Error XRMovieExporterGIF::writerFailure(const platform::Error& writerError) const
{
    if (const platform::Error fileSystem = XRExportErrors::fileSystemFailure(writerError); !fileSystem.isNull())
        return fileSystem;
    return writerError;
}

void XRMovieExporterGIF::cleanup()
{
    if (m_compositedFrameProducer) {
        m_compositedFrameProducer->drain();
        m_compositedFrameProducer.reset();
    }
    // Every path above finished or cancelled the writer; one left open here (an export that never reached
    // the end of its body) is abandoned as cancelled.
    if (m_writer && m_writer->status() != MVGIFWriter::StatusCompleted &&
        m_writer->status() != MVGIFWriter::StatusCancelled)
        m_writer->cancelWriting();
    m_writer.reset();
    m_capturedMovie.reset();
    m_compositedMovie.reset();
    m_progressHandler = nullptr;
    m_destinationURL = QUrl();
}
