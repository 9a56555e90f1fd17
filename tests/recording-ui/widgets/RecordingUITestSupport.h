#pragma once

#include "app/capture/core/XRSessionOptions.h"
#include "platform/UserDefaultsStore.h"

#include <QApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <memory>

namespace recordingui::test {

// The offscreen platform with two screens of different sizes, the second one right of the first and lower.
QApplication& application();

// A user-defaults store of the test's own in a temporary folder, standard while it lives. `failingKey`, when set,
// refuses every write of that key as a full disk would, keeping the old value.
class ScopedDefaults
{
public:
    explicit ScopedDefaults(const QString& failingKey = QString());
    ~ScopedDefaults();
    platform::UserDefaultsStore& store() { return *m_store; }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<platform::UserDefaultsStore> m_store;
};

// The session options as the selection writes them.
class RecordedOptions : public XRSessionOptions
{
public:
    QDateTime startAt;
    double stopAfter = 0;
    std::int64_t delayOption = 0;
    std::uint32_t delayDisplay = 0;
    int writes = 0;

    void setRecordingSettings(std::int32_t, double, bool) override {}
    std::int32_t initialCameraMode() const override { return 0; }
    std::int32_t cameraMode() const override { return 0; }
    void setCameraMode(std::int32_t) override {}
    double numberOfFramesPerSecond() const override { return 30; }
    bool displayMovieBounds() const override { return false; }
    QDateTime startRecordingAt() const override { return startAt; }
    double stopRecordingAfter() const override { return stopAfter; }
    std::int64_t recordingDelayOption() const override { return delayOption; }
    std::uint32_t recordingDelayDisplayID() const override { return delayDisplay; }
    void setStartRecordingAt(const QDateTime& date) override { startAt = date, ++writes; }
    void setStopRecordingAfter(double seconds) override { stopAfter = seconds, ++writes; }
    void setRecordingDelayOption(std::int64_t option) override { delayOption = option, ++writes; }
    void setRecordingDelayDisplayID(std::uint32_t id) override { delayDisplay = id, ++writes; }
    void setScreen(std::uint32_t, const QRectF&, const QRectF&, bool, double) override {}
    std::uint32_t displayID() const override { return 0; }
    QRectF screenFrame() const override { return {}; }
    QRectF initialScreenFrame() const override { return {}; }
    bool recordFullRetina() const override { return false; }
    double captureScalePref() const override { return 1; }
    QRectF globalCaptureRect() const override { return {}; }
    QSize captureSizeInScreenBacking() const override { return {}; }
    void updateGlobalCaptureRectTo(const QRectF&) override {}
    void setContentFilter(bool, std::int64_t, const QStringList&) override {}
    QStringList descriptionLines() const override { return {}; }
};

}  // namespace recordingui::test
