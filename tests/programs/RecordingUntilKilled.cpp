// A recording through the controller that runs until the process is killed, for the test that kills recordings
// (tests/capture/KilledRecordingTest.cpp). It records the screen of $DISPLAY with the real screen recorder and
// input feed, paints a moving picture and clicks into the recorded area with XTest, and notes what it did in a
// journal the test reads after the kill:
//
//   started <package folder>
//   beat <host time ns> <frames written to the video file>
//   click <host time ns>            (one line per button press sent, written before it is sent)
//
// Each line reaches the kernel with one write(), so a kill never leaves half a line.
//
// Usage: tessaro_recording_until_killed <movies folder> <video version 3|4> <journal path> <recording name>

#include "app/capture/session/XRCaptureServices.h"
#include "app/capture/session/XRRecordingController.h"
#include "app/capture/session/XRRecordingSession.h"
#include "app/store/options/XRExportDataRates.h"
#include "app/store/support/XRHostTime.h"
#include "platform/Bundle.h"
#include "platform/UserDefaultsStore.h"
#include "platform/X11Connection.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// The recorded area in X11 root coordinates; the stored selection below is the same area, y up.
constexpr int kAreaX = 100, kAreaY = 100, kAreaWidth = 480, kAreaHeight = 360;
constexpr int kFramesPerSecond = 15;

int g_journal = -1;
std::atomic<XRSessionScreenRecorder*> g_screenRecorder{nullptr};

void note(const QByteArray& line)
{
    const QByteArray whole = line + '\n';
    if (::write(g_journal, whole.constData(), std::size_t(whole.size())) != whole.size())
        std::_Exit(3);
}

class Screen
{
public:
    Screen()
    {
        m_connection = platform::connectToDisplay(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_gc = xcb_generate_id(m_connection);
        xcb_create_gc(m_connection, m_gc, m_root, 0, nullptr);
    }
    ~Screen() { xcb_disconnect(m_connection); }
    bool isOpen() const { return xcb_connection_has_error(m_connection) == 0; }

    // A picture that changes everywhere a little and in one moving block a lot, so records carry real JPEG data.
    void paint(int step)
    {
        const std::uint32_t background = 0x203040u + std::uint32_t(step % 64) * 0x010101u;
        fill(kAreaX, kAreaY, kAreaWidth, kAreaHeight, background);
        const int x = kAreaX + (step * 17) % (kAreaWidth - 80);
        const int y = kAreaY + (step * 11) % (kAreaHeight - 60);
        fill(x, y, 80, 60, 0xE0C020u ^ std::uint32_t(step * 0x050301));
        sync();
    }
    void fake(std::uint8_t type, int detail, int x = 0, int y = 0)
    {
        xcb_test_fake_input(m_connection, type, std::uint8_t(detail), XCB_CURRENT_TIME,
                            type == XCB_MOTION_NOTIFY ? m_root : XCB_NONE, std::int16_t(x), std::int16_t(y), 0);
        sync();
    }

private:
    void fill(int x, int y, int width, int height, std::uint32_t rgb)
    {
        const std::uint32_t values[] = {rgb};
        xcb_change_gc(m_connection, m_gc, XCB_GC_FOREGROUND, values);
        const xcb_rectangle_t rect{std::int16_t(x), std::int16_t(y), std::uint16_t(width), std::uint16_t(height)};
        xcb_poly_fill_rectangle(m_connection, m_root, m_gc, 1, &rect);
    }
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_gcontext_t m_gc = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <movies folder> <3|4> <journal> <name>\n", argv[0]);
        return 2;
    }
    const QString moviesFolder = QString::fromLocal8Bit(argv[1]);
    const bool version4 = QByteArray(argv[2]) == "4";
    g_journal = ::open(argv[3], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (g_journal < 0)
        return 2;
    const QString name = QString::fromLocal8Bit(argv[4]);

    QGuiApplication application(argc, argv);
    Screen screen;
    if (!screen.isOpen())
        return 2;

    QTemporaryDir defaultsFolder;
    platform::UserDefaultsStore store(platform::kApplicationBundleIdentifier, defaultsFolder.path());
    platform::UserDefaultsStore::setStandard(store);
    for (const char* key : {"recordMicrophoneInput", "recordSystemAudio", "recordCameraInput", "hideDesktop",
                            "showFloatingRecordingControls", "showCountdownBeforeRecording",
                            "stopRecordingIfLowDiskSpaceAvailable", "showCameraBounds"})
        store.setValue(key, false);
    store.setValue("moviesFolderPath", moviesFolder);
    store.setValue("captureRate", kFramesPerSecond);
    store.setValue("captureScale", 1.0);
    // Global coordinates, y up, on the 1920 × 1080 test screen: X11's (100, 100) to (580, 460).
    store.setValue("screenSelectionRect",
                   QStringLiteral("{{%1, %2}, {%3, %4}}").arg(kAreaX).arg(1080 - kAreaY - kAreaHeight).arg(kAreaWidth).arg(kAreaHeight));
    if (version4) {
        // A launch argument is the only way to another codec; the machine must look able to code video.
        store.setArguments({QStringLiteral("-videoRecordingCompression"), QStringLiteral("2")});
        XRSetProcessorFamilyProvider([] { return QStringLiteral("i7"); });
    }

    std::unique_ptr<XRRecordingController> controller;
    XRRecordingSession::Services session = XRCaptureServices::sessionServices(
        [&controller](const platform::Error& error) { controller->stopRecordingDueToError(error); });
    auto makeScreenRecorder = session.makeScreenRecorder;
    session.makeScreenRecorder = [makeScreenRecorder](const QString& folder, XRRecordingSession::RecorderDelegate delegate) {
        std::unique_ptr<XRSessionScreenRecorder> recorder = makeScreenRecorder(folder, std::move(delegate));
        g_screenRecorder = recorder.get();
        return recorder;
    };
    XRRecordingSession::setServices(session);
    XRCaptureServices::installInputFeed();
    // The default area selection records the stored area.
    controller = std::make_unique<XRRecordingController>(XRRecordingController::Services());
    controller->startRecordingSkippingAreaSelection(false, name);

    QElapsedTimer clock;
    clock.start();
    bool announced = false;
    for (int step = 0;; ++step) {
        const qint64 due = qint64(step) * 50;
        while (clock.elapsed() < due)
            QCoreApplication::processEvents(QEventLoop::AllEvents, int(due - clock.elapsed()) + 1);
        if (!announced && controller->currentSession()) {
            note("started " + QFile::encodeName(controller->currentSession()->movieFolderPath()));
            announced = true;
        }
        screen.paint(step);
        XRSessionScreenRecorder* recorder = g_screenRecorder.load();
        const std::uint64_t frames = recorder && controller->recordingHasCapturedMedia() ? recorder->numberOfFramesRecorded() : 0;
        note("beat " + QByteArray::number(qulonglong(XRCurrentHostTime())) + ' ' + QByteArray::number(qulonglong(frames)));
        if (frames > 0 && step % 4 == 0) {
            const int x = kAreaX + 40 + (step * 7) % (kAreaWidth - 80);
            const int y = kAreaY + 40 + (step * 5) % (kAreaHeight - 80);
            screen.fake(XCB_MOTION_NOTIFY, 0, x, y);
            note("click " + QByteArray::number(qulonglong(XRCurrentHostTime())));
            screen.fake(XCB_BUTTON_PRESS, 1);
            screen.fake(XCB_BUTTON_RELEASE, 1);
        } else if (frames > 0) {
            screen.fake(XCB_MOTION_NOTIFY, 0, kAreaX + 10 + step % 300, kAreaY + 10 + step % 200);
        }
    }
}
