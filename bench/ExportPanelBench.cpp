// An export through the movies window as a person runs it: the Export button, the panel's default page and its
// default button, the save dialog's Save, all clicked through XTest, until the export list's record is done
// (run by plexporter, as the application runs it). Beside it, in the same run: the same options exported in
// this process (MovieExportBench's path). Meanwhile a 10 ms timer on the GUI thread measures its worst lateness,
// with how much of it the thread spent waiting for a CPU, and the longest single event it delivered; the same
// timer over 10 s with nothing exporting, just before, gives what the machine's load alone costs.
//
// Then a quick test of the same recording at the Web and Devices and WebM defaults: from the click on Quick Test
// to the first frame on the X server, beside ffmpeg encoding the same composited frames (raw BGRA piped in) plus
// ffplay showing the file's first frame.
//
// Run it on an X server of its own: scripts/with-private-x-server build/bench/bench_ExportPanelBench
// Usage: bench_ExportPanelBench [--seconds S] [--fps R] [--export-only]
// With BENCH_TRACE set, each stall over 20 ms and each event that took over 20 ms (with its receiver's parents)
// goes to the error stream as it happens.

#include "bench/BenchRecording.h"
#include "tests/common/EventLoop.h"
#include "tests/common/PrivateXdgFolders.h"

#include "app/export/manager/XRExport.h"
#include "app/export/manager/XRExportManager.h"
#include "app/export/manager/XRExportManagerExternal.h"
#include "app/movies-ui/XRMovieExportPanel.h"
#include "app/movies-ui/XRMoviesViewController.h"
#include "app/movies-ui/XRPixelBufferView.h"
#include "app/movies-ui/XRQuickTestExportView.h"
#include "app/movies-ui/export/XRExporterViewController.h"
#include "app/movies-ui/quicktest/XRQuickTestViewController.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdio>
#include <functional>

namespace {

class Input
{
public:
    Input() : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~Input() { xcb_disconnect(m_connection); }
    void click(const QWidget* widget)
    {
        const QPoint p = (QPointF(widget->mapToGlobal(QPoint(widget->width() / 2, widget->height() / 2))) *
                          widget->devicePixelRatioF()).toPoint();
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, std::int16_t(p.x()), std::int16_t(p.y()), 0);
        xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root;
};

// Waits in the event loop, asleep between events as the application's own loop is: a loop that spins takes a
// core from the export and is itself the late one when the timer below fires.
bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    return testsupport::spinUntil(done, timeoutMs);
}

// The GUI thread's worst lateness of a 10 ms timer while it runs, and how much of that tick the thread spent
// runnable but waiting for a CPU (the scheduler's own account): the part a loaded machine adds.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 waitNs = runQueueWaitNs();
            const double lateMs = (now - m_last) / 1e6 - 10.0;
            if (m_last > 0 && lateMs > m_worstMs) {
                m_worstMs = lateMs;
                m_worstWaitingMs = (waitNs - m_lastWaitNs) / 1e6;
            }
            if (m_last > 0 && lateMs > 20 && qEnvironmentVariableIsSet("BENCH_TRACE"))
                std::fprintf(stderr, "stall %.1f ms, %.1f ms of it waiting for a CPU\n", lateMs, (waitNs - m_lastWaitNs) / 1e6);
            m_lastWaitNs = waitNs;
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    double worstMs() const { return m_worstMs; }
    double worstWaitingMs() const { return m_worstWaitingMs; }

private:
    static qint64 runQueueWaitNs()
    {
        long long run = 0, wait = 0;
        if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
            if (std::fscanf(f, "%lld %lld", &run, &wait) != 2)
                wait = 0;
            std::fclose(f);
        }
        return wait;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastWaitNs = 0;
    double m_worstMs = 0;
    double m_worstWaitingMs = 0;
};

double loadAverage()
{
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1;
        std::fclose(f);
    }
    return load;
}

// The GUI thread's longest single event delivery, and what it was, to name what a stall came from.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        // The receiver may be gone once the event is delivered (a deferred delete): name it first.
        const char* const className = receiver->metaObject()->className();
        QString objectName = receiver->objectName();
        for (QObject* up = receiver->parent(); up && m_trace; up = up->parent())
            objectName += QStringLiteral(" < ") + QString::fromLatin1(up->metaObject()->className()) + QLatin1Char(':') + up->objectName();
        const int type = int(event->type());
        QElapsedTimer timer;
        timer.start();
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        const double ms = timer.nsecsElapsed() / 1e6;
        if (m_recording && ms > m_longestMs) {
            m_longestMs = ms;
            m_longest = QStringLiteral("%1 \"%2\", event %3").arg(QString::fromLatin1(className), objectName).arg(type);
        }
        if (m_recording && ms > 20 && m_trace)
            std::fprintf(stderr, "slow event %.1f ms: %s \"%s\" type %d\n", ms, className, qPrintable(objectName), type);
        return handled;
    }
    void record(bool on) { m_recording = on; }
    double longestMs() const { return m_longestMs; }
    QString longest() const { return m_longest; }

private:
    const bool m_trace = qEnvironmentVariableIsSet("BENCH_TRACE");
    int m_depth = 0;
    bool m_recording = false;
    double m_longestMs = 0;
    QString m_longest;
};

// ffmpeg encoding the composited frames of `options` piped in as BGRA, with `codec` arguments: seconds.
double ffmpegEncode(const std::shared_ptr<XRCapturedMovie>& movie, const std::shared_ptr<XRCompositedMovieOptions>& options,
                    double fps, QSize size, const QStringList& codec, const QString& destination)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                                       QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                                                       QStringLiteral("bgra"), QStringLiteral("-s"),
                                                       QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                                                       QStringLiteral("-r"), QString::number(fps), QStringLiteral("-i"),
                                                       QStringLiteral("-")} +
                                               codec + QStringList{destination});
    if (!ffmpeg.waitForStarted())
        return -1;
    bench::produceFrames(movie, options, fps, [&](const platform::PixelBuffer& buffer) {
        for (int y = 0; y < buffer.height(); ++y)
            ffmpeg.write(reinterpret_cast<const char*>(buffer.baseAddress() + std::size_t(y) * buffer.bytesPerRow()),
                         qint64(buffer.width()) * 4);
        while (ffmpeg.bytesToWrite() > 64 * 1024 * 1024 && ffmpeg.state() == QProcess::Running)
            ffmpeg.waitForBytesWritten(1000);
    });
    ffmpeg.closeWriteChannel();
    ffmpeg.waitForFinished(-1);
    return ffmpeg.exitCode() == 0 ? timer.elapsed() / 1000.0 : -1;
}

// The WebM page's video bit rate, bits per second (10 Mbit/s when it names none).
qint64 webmBitRate(const XRMovieExportOptions& options)
{
    const QVariantMap video = options.WebMOptions().value(XRWebMOptionVideoSettingsKey).toMap();
    const qint64 rate = video.value(QStringLiteral("AverageBitRate")).toLongLong();
    return rate > 0 ? rate : 10'000'000;
}

// ffplay from its start until it has shown the first frame and quit; negative when it cannot run here.
double ffplayFirstFrame(const QString& path)
{
    QProcess ffplay;
    QElapsedTimer timer;
    timer.start();
    ffplay.start(QStringLiteral("ffplay"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-an"),
                                            QStringLiteral("-autoexit"), QStringLiteral("-t"), QStringLiteral("0.01"), path});
    if (!ffplay.waitForStarted() || !ffplay.waitForFinished(30000) || ffplay.exitCode() != 0)
        return -1;
    return timer.elapsed() / 1000.0;
}

}  // namespace

int main(int argc, char** argv)
{
    const testcommon::PrivateXdgFolders folders;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs an X server: scripts/with-private-x-server %s\n", argv[0]);
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    TimedApplication app(argc, argv);
    MVLogSetLevel(1);
    double seconds = 60.0, fps = 30.0;
    bool quickTests = true;
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--seconds") && i + 1 < arguments.size())
            seconds = arguments[++i].toDouble();
        else if (arguments[i] == QLatin1String("--fps") && i + 1 < arguments.size())
            fps = arguments[++i].toDouble();
        else if (arguments[i] == QLatin1String("--export-only"))
            quickTests = false;
    }
#ifdef TESSARO_PLEXPORTER
    XRExportManagerExternal::setExporterExecutablePath(QStringLiteral(TESSARO_PLEXPORTER));
#endif
    QTemporaryDir scratch;
    const QString library = scratch.filePath(QStringLiteral("Library"));
    QDir().mkpath(library);
    std::printf("writing a %gs %dx%d recording at %g fps\n", seconds, bench::kRecordingWidth, bench::kRecordingHeight, fps);
    if (!bench::writeScrollingRecording(library + QStringLiteral("/Bench.plmovie"), seconds, fps))
        return 1;
    platform::UserDefaultsStore::standard().setValue(XRCapturedMovieManager::kMoviesFolderPathKey, library);
    XRCapturedMovieManager::sharedInstance().reloadCapturedMovies();
    if (!spinUntil([] { return XRCapturedMovieManager::sharedInstance().capturedMovies().size() == 1; }, 30000))
        return 1;
    const auto movie = XRCapturedMovieManager::sharedInstance().capturedMovies().front();

    XRMoviesViewController controller;
    std::vector<QPointer<QWidget>> sheets;
    QObject::connect(&controller, &XRMoviesViewController::sheetOpened, [&](QWidget* sheet) { sheets.push_back(sheet); });
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(controller.view());
    window.resize(controller.desiredSize().boundedTo(QGuiApplication::primaryScreen()->size()));
    window.show();
    spinUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10000);
    controller.selectMovie(movie);
    spinUntil([] { return false; }, 300);
    const auto newest = [&](auto* type) -> decltype(type) {
        for (auto it = sheets.rbegin(); it != sheets.rend(); ++it)
            if (auto* sheet = qobject_cast<decltype(type)>(it->data()); sheet && sheet->isVisible() && sheet->windowHandle() &&
                                                                        sheet->windowHandle()->isExposed())
                return sheet;
        return nullptr;
    };
    Input input;

    // Through the panel and the save dialog.
    input.click(controller.saveButton());
    XRMovieExportPanel* panel = nullptr;
    if (!spinUntil([&] { return (panel = newest(static_cast<XRMovieExportPanel*>(nullptr))) != nullptr; }, 10000))
        return 1;
    spinUntil([] { return false; }, 200);
    input.click(panel->defaultButton());
    QFileDialog* save = nullptr;
    if (!spinUntil([&] { return (save = newest(static_cast<QFileDialog*>(nullptr))) != nullptr; }, 10000))
        return 1;
    spinUntil([] { return false; }, 200);
    save->setDirectory(scratch.path());
    save->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("panel.mp4"));
    QPushButton* ok = save->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
    // The same meter with nothing exporting, just before: what the machine's load alone costs the GUI thread.
    const double loadBefore = loadAverage();
    double idleStallMs = 0;
    {
        const StallMeter idle;
        spinUntil([] { return false; }, 10000);
        idleStallMs = idle.worstMs();
    }
    StallMeter stalls;
    QElapsedTimer timer;
    timer.start();
    app.record(true);
    input.click(ok);
    std::shared_ptr<XRExport> record;
    if (!spinUntil([&] {
            const auto all = XRExportManager::sharedInstance()->allExports();
            if (!all.empty())
                record = all.front();
            return record && record->status() == XRExport::StatusDone;
        }, 3600 * 1000))
        return 1;
    const double throughPanel = timer.elapsed() / 1000.0;
    const double worstStallMs = stalls.worstMs();
    const double worstWaitingMs = stalls.worstWaitingMs();
    app.record(false);
    const auto queued = record->options()->copy();
    queued->setExportOptions(queued->exportOptions()->copy());
    const double inProcess = bench::exportInProcess(movie, queued, scratch.filePath(QStringLiteral("in-process.mp4")));
    std::printf("export of %g s at %dx%d, %g fps, default page (%s):\n", seconds, bench::kRecordingWidth, bench::kRecordingHeight,
                fps, qPrintable(queued->exportOptions()->exportIdentifier()));
    std::printf("  Save click to Done, through the panel and plexporter: %7.2f s\n", throughPanel);
    std::printf("  the same options exported in process:               %7.2f s\n", inProcess);
    std::printf("  panel / in process:                                  %7.2f (target at most 1.1)\n", throughPanel / inProcess);
    std::printf("  GUI thread's worst stall meanwhile:                  %7.1f ms (target at most 50), %.1f ms of it waiting for a CPU\n",
                worstStallMs, worstWaitingMs);
    std::printf("  its longest single event:                            %7.1f ms (%s)\n", app.longestMs(), qPrintable(app.longest()));
    std::printf("  worst stall over 10 s with nothing exporting:        %7.1f ms (load average %.1f on %d CPUs)\n", idleStallMs,
                loadBefore, QThread::idealThreadCount());

    // The quick test at two pages' defaults.
    for (const QString& identifier : quickTests ? QStringList{QStringLiteral("WebAndDevices"), QStringLiteral("WebM")} : QStringList{}) {
        sheets.clear();
        input.click(controller.saveButton());
        if (!spinUntil([&] { return (panel = newest(static_cast<XRMovieExportPanel*>(nullptr))) != nullptr; }, 10000))
            return 1;
        XRExporterViewController* page = panel->exporterViewControllerWithIdentifier(identifier);
        panel->exportersTableView()->setCurrentRow(panel->rowOfPage(page));
        spinUntil([] { return false; }, 300);
        const auto options = std::make_shared<XRCompositedMovieOptions>();
        options->setCompositorOptions(std::make_shared<XRFrameCompositorOptions>());
        options->setExportOptions(panel->exportOptions()->copy());
        options->setQuickTest(true);
        XRPixelBufferView* video = panel->quickTestView()->movieView();
        timer.restart();
        input.click(panel->quickTestButton());
        const bool shown = spinUntil([&] {
            if (!video->isVisible())
                return false;
            const QPoint origin = video->mapToGlobal(QPoint(0, 0));
            const QImage pixels = video->screen()->grabWindow(0, origin.x(), origin.y(), video->width(), video->height()).toImage();
            const QRgb middle = pixels.pixel(pixels.width() / 2, pixels.height() / 2);
            return qGray(middle) > 8;
        }, 120000);
        const double quickTest = timer.elapsed() / 1000.0;
        const QString file = panel->quickTestViewController()->fileURL().toLocalFile();
        const QSize size(bench::kRecordingWidth, bench::kRecordingHeight);
        const QStringList codec = identifier == QLatin1String("WebM")
                                      ? QStringList{QStringLiteral("-c:v"), QStringLiteral("libvpx"), QStringLiteral("-b:v"),
                                                    QString::number(webmBitRate(*options->exportOptions())),
                                                    QStringLiteral("-deadline"), QStringLiteral("realtime"),
                                                    QStringLiteral("-cpu-used"), QStringLiteral("8"), QStringLiteral("-pix_fmt"),
                                                    QStringLiteral("yuv420p")}
                                      : QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                                    QStringLiteral("veryfast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
        const QString theirs = scratch.filePath(QStringLiteral("ffmpeg-quick-test.") + (identifier == QLatin1String("WebM") ? QStringLiteral("webm") : QStringLiteral("mp4")));
        const double encode = ffmpegEncode(movie, options, fps, size, codec, theirs);
        const double play = ffplayFirstFrame(theirs);
        std::printf("quick test at the %s defaults (%s):\n", qPrintable(identifier), qPrintable(QFileInfo(file).suffix()));
        std::printf("  click to first frame on screen:        %7.2f s%s\n", quickTest, shown ? "" : " (never shown)");
        // The WebM page asks libvpx for its best-quality deadline; ffmpeg here runs the real-time one, so this
        // line is what a quick test at those settings could cost, not the same work.
        std::printf("  ffmpeg encoding the same frames%s: %7.2f s\n",
                    identifier == QLatin1String("WebM") ? " (libvpx real-time, not the page's best)" : "", encode);
        if (play > 0) {
            std::printf("  ffplay to its first frame:             %7.2f s\n", play);
            std::printf("  ours / (ffmpeg + ffplay):              %7.2f (target at most 1.3)\n", quickTest / (encode + play));
        } else {
            std::printf("  ffplay could not show a frame here; ours / ffmpeg: %7.2f\n", quickTest / encode);
        }
        panel->cancelButtonAction();
        panel->cancelButtonAction();
        spinUntil([] { return false; }, 300);
    }
    return 0;
}
