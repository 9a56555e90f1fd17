#include "app/engine/XREngineServices.h"

#include "app/capture/session/XRCaptureServices.h"
#include "app/capture/session/XRRecordingController.h"
#include "app/compositing/visualizers/XRVisualizerStyleManager.h"
#include "app/export/exporter/XRMovieExporter.h"
#include "app/media/XRMediaServices.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieOptions.h"
#include "app/store/library/XRFrameRetriever.h"
#include "app/store/options/XRMovieExportOptions.h"
#include "foundation/MVUserDefaults.h"

namespace {

void stopRecordingDueToError(const platform::Error& error)
{
    XRRecordingController::sharedInstance().stopRecordingDueToError(error);
}

}  // namespace

void XREngineServices::install()
{
    MVUserDefaults::install();

    XRCapturedMovieOptions::setStyleExistsHook([](const QString& styleID, const QString& styleType) {
        return XRVisualizerStyleManager::shared().styleWithID(styleID, styleType) != nullptr;
    });
    XRCapturedMovie::setPreviewFrameHook(&XRFrameRetriever::previewImage);

    for (const unsigned exportAPI : {XRExportAPIAVFoundation, XRExportAPIWebM, XRExportAPIGIF, XRExportAPIAudioOnly,
                                     XRExportAPICameraOnly, XRExportAPIPassthrough})
        XRMovieExporter::setWorkerFactory(exportAPI, {});

    XRRecordingController::Services controllerServices;
    XRMediaServices::addCameraPreviewServices(controllerServices);
    XRRecordingController::setDefaultServices(std::move(controllerServices));

    XRCaptureServices::installDefaults();

    XRMediaServices::installAudioRecorder(&stopRecordingDueToError);
    XRMediaServices::installCameraRecorder(&stopRecordingDueToError);
}
