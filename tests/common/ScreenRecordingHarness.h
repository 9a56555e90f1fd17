#pragma once

// A real recording for a test: the real screen recorder on a private X server, the recording controller with the
// stored area, and the package in a movies folder of the test's own; the defaults that would open windows, count
// down or pick other devices switched off. What a test records besides the screen (system audio, microphone,
// camera) it installs through the recorders hook, which hears how a recorder stops the recording on an error.
//
// Main thread. The test calls setUp() from its SetUp and may call tearDown() from its TearDown to order its own
// steps around it; the destructor tears down what is left.

#include "tests/common/EventLoop.h"
#include "tests/common/IsolatedDefaults.h"
#include "tests/common/PrivateXServer.h"

#include "app/capture/session/XRCaptureServices.h"
#include "app/capture/session/XRRecordingController.h"
#include "app/store/events/XREventRecorder.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

class ScreenRecordingHarness
{
public:
    using StopDueToError = std::function<void(const platform::Error& error)>;

    struct Options {
        int captureRate = 10;
        QString screenSelectionRect = QStringLiteral("{{100, 100}, {320, 240}}");
        // Stored after the harness's own, so they win (recordSystemAudio, chosenCameraDevice, ...).
        QVariantMap defaults;
        // Installs the recorders the test records with besides the screen's.
        std::function<void(const StopDueToError& stop)> installRecorders;
        // The controller's roles and services (the area selection, the camera preview, ...).
        std::function<void(XRRecordingController::Services& services)> controllerServices;
    };

    ScreenRecordingHarness() = default;
    ~ScreenRecordingHarness() { tearDown(); }
    ScreenRecordingHarness(const ScreenRecordingHarness&) = delete;
    ScreenRecordingHarness& operator=(const ScreenRecordingHarness&) = delete;

    // False when no private X server runs here (the test skips) or the movies folder cannot be made.
    bool setUp(const Options& options)
    {
        if (!m_xserver.isRunning() || !m_folder.isValid())
            return false;
        platform::UserDefaultsStore& store = isolatedDefaults();
        for (const char* key : {"hideDesktop", "showFloatingRecordingControls", "showCountdownBeforeRecording",
                                "nameMoviesWithTimestamp", "stopRecordingIfLowDiskSpaceAvailable", "showCameraBounds",
                                "recordCameraInput", "recordSystemAudio", "recordMicrophoneInput",
                                "recordLosslessAudio"})
            store.setValue(key, false);
        store.setValue("moviesFolderPath", QDir(m_folder.path()).filePath("Movies"));
        store.setValue("captureRate", options.captureRate);
        store.setValue("cameraMode", 0);
        store.setValue("captureScale", 1.0);
        store.setValue("screenSelectionRect", options.screenSelectionRect);
        for (auto it = options.defaults.constBegin(); it != options.defaults.constEnd(); ++it)
            store.setValue(it.key(), it.value());

        const StopDueToError stop = [this](const platform::Error& error) {
            if (m_controller)
                m_controller->stopRecordingDueToError(error);
        };
        XRRecordingSession::setServices(XRCaptureServices::sessionServices(stop));
        if (options.installRecorders)
            options.installRecorders(stop);
        m_savedEventServices = XREventRecorder::services();
        XRCaptureServices::installInputFeed();

        XRRecordingController::Services services;
        if (options.controllerServices)
            options.controllerServices(services);
        m_controller = std::make_unique<XRRecordingController>(services);
        m_observer = platform::NotificationCenter::defaultCenter().addObserver(
            XRRecordingDidEndNotification, nullptr,
            [this](const platform::Notification& notification) { m_ends.push_back(notification.userInfo()); });
        return true;
    }

    void tearDown()
    {
        if (!m_controller)
            return;
        m_controller.reset();
        platform::NotificationCenter::defaultCenter().removeObserver(m_observer);
        XRRecordingSession::setServices({});
        XREventRecorder::setServices(m_savedEventServices);
        spinFor(20);
    }

    PrivateXServer& xserver() { return m_xserver; }
    XRRecordingController& controller() { return *m_controller; }
    // The user info of each recording's end notification, in order; "movieFolderPath" names its package.
    const std::vector<QVariantMap>& ends() const { return m_ends; }

private:
    PrivateXServer m_xserver;
    QTemporaryDir m_folder;
    XREventRecorder::Services m_savedEventServices;
    std::unique_ptr<XRRecordingController> m_controller;
    platform::ObserverToken m_observer;
    std::vector<QVariantMap> m_ends;
};

}  // namespace testsupport
