// The composition root: after XREngineServices::install() every hook the engine fills is set, and what it wires
// answers as the real service does.

#include "app/engine/XREngineServices.h"

#include "app/capture/session/XRCaptureDeviceServices.h"
#include "app/capture/session/XRRecordingSession.h"
#include "app/export/exporter/XRMovieExporter.h"
#include "app/export/mpeg4/XRMovieExporterAVF.h"
#include "app/export/formats/XRMovieExporterPassthrough.h"
#include "app/export/gif/XRMovieExporterGIF.h"
#include "app/export/webm/XRMovieExporterWebM.h"
#include "app/media/XRAudioRecordingController.h"
#include "app/media/camera/XRAVCameraRecorder.h"
#include "app/media/phone/XRRemoteCameraRecorder.h"
#include "app/store/events/XREventRecorder.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieOptions.h"
#include "app/store/options/XRKeyboardOptions.h"
#include "app/store/options/XRMouseOptions.h"
#include "app/store/options/XRMovieExportOptions.h"
#include "tests/common/EventLoop.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class EngineServices : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        testsupport::application();
        XREngineServices::install();
    }
};

struct HookCase {
    const char* name;
    bool (*isSet)();
};

class EngineServicesHook : public EngineServices, public testing::WithParamInterface<HookCase>
{
};

// The hooks whose defaults do nothing (or are absent) until the application installs them.
const HookCase kHooks[] = {
    {"SessionScreenRecorder", [] { return bool(XRRecordingSession::services().makeScreenRecorder); }},
    {"SessionAudioRecorder", [] { return bool(XRRecordingSession::services().makeAudioRecorder); }},
    {"SessionCameraRecorder", [] { return bool(XRRecordingSession::services().makeCameraRecorder); }},
    {"SessionWillSleep", [] { return bool(XRRecordingSession::services().observeWillSleep); }},
    {"EventRecorderMonitor", [] { return bool(XREventRecorder::services().installMonitorHandler); }},
    {"EventRecorderPermission", [] { return bool(XREventRecorder::services().hasPermissionToMonitorEvents); }},
    {"AudioRecorderStopsTheRecording",
     [] { return bool(XRAudioRecordingController::services().stopRecordingDueToError); }},
    {"CameraRecorderStopsTheRecording", [] { return bool(XRAVCameraRecorder::services().stopRecordingDueToError); }},
    {"PhoneRecorderStopsTheRecording",
     [] { return bool(XRRemoteCameraRecorder::services().stopRecordingDueToError); }},
    {"PhoneAsCamera", [] { return bool(captureDeviceServices().connectedPhoneCameraName); }},
    {"MoviePreviewFrame", [] { return bool(XRCapturedMovie::previewFrameHook()); }},
};

TEST_P(EngineServicesHook, IsSetAfterInstall)
{
    EXPECT_TRUE(GetParam().isSet()) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Hooks, EngineServicesHook, testing::ValuesIn(kHooks),
                         [](const testing::TestParamInfo<HookCase>& info) { return std::string(info.param.name); });

// Without the compositor's style store behind it the store answers that no style exists, and a recording's
// options never report a style as in use.
TEST_F(EngineServices, TheStoreSeesTheCompositorsVisualizerStyles)
{
    QTemporaryDir folder;
    platform::Error error;
    const auto options = XRCapturedMovieOptions::initWithPackagePaths(XRCapturedMoviePaths(folder.path()), {}, &error);
    ASSERT_TRUE(options) << error.description().toStdString();
    options->setMouseOptions(std::make_shared<XRMouseOptions>());
    options->setKeyboardOptions(std::make_shared<XRKeyboardOptions>());

    EXPECT_TRUE(options->usesVisualizerStyleWithID(QStringLiteral("default"), QStringLiteral("mouse")));
    EXPECT_TRUE(options->usesVisualizerStyleWithID(QStringLiteral("default"), QStringLiteral("keyboard")));
    EXPECT_FALSE(options->usesVisualizerStyleWithID(QStringLiteral("no-such-style"), QStringLiteral("mouse")));
}

// A worker a test left behind is replaced by the built-in one of each export interface.
TEST_F(EngineServices, PutsBackTheBuiltInWorkers)
{
    XRMovieExporter::setWorkerFactory(XRExportAPIWebM,
                                      {[] { return std::unique_ptr<XRMovieExporterCompositedWorker>(); }, {}});
    XREngineServices::install();

    const auto composited = [](unsigned api) {
        const XRMovieExporter::WorkerFactory factory = XRMovieExporter::workerFactory(api);
        return factory.composited ? factory.composited() : nullptr;
    };
    EXPECT_TRUE(dynamic_cast<XRMovieExporterAVF*>(composited(XRExportAPIAVFoundation).get()));
    EXPECT_TRUE(dynamic_cast<XRMovieExporterWebM*>(composited(XRExportAPIWebM).get()));
    EXPECT_TRUE(dynamic_cast<XRMovieExporterGIF*>(composited(XRExportAPIGIF).get()));
    for (const unsigned api : {XRExportAPIAudioOnly, XRExportAPICameraOnly, XRExportAPIPassthrough})
        EXPECT_TRUE(XRMovieExporter::workerFactory(api).plain) << api;
}

}  // namespace
