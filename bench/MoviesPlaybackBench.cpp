// Playing and seeking in the movies window beside ffplay, as the X server sees them. The fixture: a 1080p60
// recording (20 s unless --seconds) of frames that paint their number as twelve large blocks, with clicks, keys,
// a camera movie and an emblem, every visualizer on; beside it our H.264 export of it (through plexporter, as the
// application exports) and an all-intra copy of that export made by ffmpeg. One XDamage counter reads the frame
// number off the screen after every change and counts the distinct frames that reached the server, the same way
// for both players, at the window's size and full screen.
//
// - Playing: distinct frames per second, ours against ffplay's better of SDL_RENDER_DRIVER=software and the default
//   renderer (target >= 0.95 x), and processor time per shown frame for both (whole process, start-up included).
// - Seeking: XTest clicks at 25 places on the paused scrubber, click -> the frame the seek settles on at the
//   server (and, for ours, the first other picture); ffplay's right-click seek on the all-intra file (targets:
//   median <= 1.5 x, 90th percentile <= 2.5 x).
// - A 5 s drag along the scrubber end to end: distinct frames shown (target >= ffplay's right-button drag), and
//   how soon the playhead answers each motion (target <= 50 ms).
//
// The window runs in a child process of this program, as the application would; ffplay is the Debian one.
// Run it on an X server of its own: scripts/with-private-x-server build/bench/bench_MoviesPlaybackBench
// Usage: bench_MoviesPlaybackBench [--seconds S] [--part playing|seeking] [--rounds N] [--fixtures DIR]

#include "bench/BenchRecording.h"
#include "tests/common/PrivateXdgFolders.h"

#include "app/export/manager/XRExport.h"
#include "app/media/camera/XRCameraMovieWriter.h"
#include "app/export/manager/XRExportManagerExternal.h"
#include "app/movies-ui/XRMoviePreviewAreaViewController.h"
#include "app/movies-ui/XRMoviePreviewControlsViewController.h"
#include "app/movies-ui/XRMoviePreviewScrubberView.h"
#include "app/movies-ui/XRMoviePreviewView.h"
#include "app/movies-ui/XRMoviesViewController.h"
#include "app/movies-ui/XRPixelBufferView.h"
#include "app/store/events/XREventStreamer.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "app/store/library/XRCapturedMovieOptions.h"
#include "app/store/options/XRCameraOptions.h"
#include "app/store/options/XREmblemOptions.h"
#include "app/store/options/XRKeyboardOptions.h"
#include "app/store/options/XRMouseOptions.h"
#include "platform/Image.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <QWindow>

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/resource.h>
#include <thread>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kBits = 12;
constexpr int kBlockSize = 110, kBlockStep = 150, kBlockLeft = 80, kBlockTop = 400;
constexpr std::uint32_t kBackground = 0xff203040u;

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------------------------------------------------------
// The fixture.

bool writeFixture(const QString& package, double seconds, double fps)
{
    const auto painter = [](int n, std::uint32_t* pixels, std::size_t stride) {
        if (n == 0)
            for (int y = 0; y < kHeight; ++y)
                std::fill(pixels + std::size_t(y) * stride, pixels + std::size_t(y) * stride + kWidth, kBackground);
        for (int bit = 0; bit < kBits; ++bit) {
            const std::uint32_t colour = (n >> (kBits - 1 - bit)) & 1 ? 0xfff0f0f0u : 0xff080808u;
            for (int y = kBlockTop; y < kBlockTop + kBlockSize; ++y)
                std::fill(pixels + std::size_t(y) * stride + kBlockLeft + bit * kBlockStep,
                          pixels + std::size_t(y) * stride + kBlockLeft + bit * kBlockStep + kBlockSize, colour);
        }
        return std::vector<QRectF>{QRectF(0, kBlockTop, kWidth, kBlockSize)};
    };
    if (!bench::writeVersion4Recording(package, kWidth, kHeight, seconds, fps, painter))
        return false;
    const int frames = int(seconds * fps);
    QVariantMap info{{XRCapturedMovieUUIDKey, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                     {XRCapturedMoviePLVersionKey, QStringLiteral("1")},
                     {XRCapturedMovieDateKey, QDateTime::currentDateTimeUtc()},
                     {XRCapturedMovieCaptureRateKey, fps},
                     {XRCapturedMovieHasVideoKey, true},
                     {XRCapturedMovieHasAudioKey, false},
                     {XRCapturedMovieIsValidKey, true},
                     {XRCapturedMovieHasMouseEventsKey, true},
                     {XRCapturedMovieHasKeyboardEventsKey, true},
                     {XRCapturedMovieWidthKey, kWidth},
                     {XRCapturedMovieHeightKey, kHeight},
                     {XRCapturedMovieDurationKey, (frames - 1) / fps},
                     {XRCapturedMovieColorProfileData, ICCProfileForRec709()}};
    platform::Error error;
    if (!XRCapturedMovieInfo::writeInfoFile(package + QStringLiteral("/Info.plist"), info, &error))
        return false;

    // A click every 2 s at the lower left, a keystroke every 3 s.
    auto events = XREventStreamer::createForWriting(package + QStringLiteral("/Events"), package + QStringLiteral("/Events.index"),
                                                    true, true, &error);
    if (!events)
        return false;
    std::vector<XREvent> list;
    for (double t = 0.5; t < seconds; t += 1.0) {
        XREvent e;
        e.timestamp = t;
        if (int(t) % 2 == 0) {
            e.type = XREventTypeLeftMouseDown;
            e.absoluteLocation = QPointF(300 + 40 * t, 250);
            e.buttonNumber = 1;
            list.push_back(e);
            e.type = XREventTypeLeftMouseUp;
            e.timestamp = t + 0.1;
        } else {
            e.type = XREventTypeKeyDown;
            e.keyCode = 1;  // S
            e.modifierFlags = XREventModifierCommand;
            e.characters = QStringLiteral("s");
        }
        list.push_back(e);
    }
    for (const XREvent& e : list)
        events->writeEvent(e);
    if (!events->finish(&error))
        return false;

    // Key frames as far apart as the camera writer puts them, so that a seek in the camera movie costs what it
    // costs in a recording.
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                                            QStringLiteral("lavfi"), QStringLiteral("-i"),
                                            QStringLiteral("testsrc2=s=640x480:r=30:d=%1").arg(seconds + 1), QStringLiteral("-c:v"),
                                            QStringLiteral("libx264"), QStringLiteral("-g"),
                                            QString::number(int(30 * XRCameraMovieWriter::kMaxKeyFrameIntervalSeconds)),
                                            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                                            package + QStringLiteral("/Camera.mov")});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return false;

    auto movie = XRCapturedMovie::initWithMovieFolderPath(package, &error);
    if (!movie)
        return false;
    const auto options = movie->options();
    options->mouseOptions()->setShowMouseClicks(true);
    options->mouseOptions()->setShowMouseCursor(false);
    options->keyboardOptions()->setShowKeyboardEvents(true);
    options->keyboardOptions()->setShowCommands(true);
    options->cameraOptions()->setShowsCamera(true);
    options->cameraOptions()->setPosition(6);
    QImage emblem(160, 80, QImage::Format_ARGB32_Premultiplied);
    emblem.fill(QColor(200, 40, 40));
    options->emblemOptions()->setEmblemImage(std::make_shared<const platform::Image>(platform::Image::withRepresentation(emblem)));
    options->emblemOptions()->setEmblemPosition(5);
    return options->save(&error);
}

// ---------------------------------------------------------------------------------------------------------------
// The counter: XDamage on the root, the frame number read off one row of the video after every change.

class FrameCounter
{
public:
    FrameCounter() : m_x(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
        xcb_damage_query_version_reply_t* version =
            xcb_damage_query_version_reply(m_x, xcb_damage_query_version(m_x, 1, 1), nullptr);
        std::free(version);
        m_damageEvent = xcb_get_extension_data(m_x, &xcb_damage_id)->first_event;
    }
    ~FrameCounter()
    {
        stop();
        xcb_disconnect(m_x);
    }

    // `video` and `scrubber` in the server's pixels; the scrubber's changes are timed, none when empty.
    void start(QRect video, QRect scrubber = {})
    {
        stop();
        m_video = video;
        m_scrubber = scrubber;
        {
            std::lock_guard lock(m_mutex);
            m_changes.clear();
            m_scrubberChanges.clear();
            m_shown = read();
        }
        m_damage = xcb_generate_id(m_x);
        xcb_damage_create(m_x, m_damage, m_root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        xcb_flush(m_x);
        m_running = true;
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_running = false;
        m_thread.join();
        xcb_damage_destroy(m_x, m_damage);
        xcb_flush(m_x);
    }
    // The frames shown, in order of their first showing: time and number.
    std::vector<std::pair<double, int>> changes() const
    {
        std::lock_guard lock(m_mutex);
        return m_changes;
    }
    std::vector<double> scrubberChanges() const
    {
        std::lock_guard lock(m_mutex);
        return m_scrubberChanges;
    }
    int shown() const
    {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }
    // Distinct frame numbers, and distinct frames a second from the first to the last new one.
    static std::pair<int, double> distinct(const std::vector<std::pair<double, int>>& changes)
    {
        std::set<int> seen;
        double first = -1, last = -1;
        for (const auto& [time, number] : changes)
            if (seen.insert(number).second) {
                if (first < 0)
                    first = time;
                last = time;
            }
        const int n = int(seen.size());
        return {n, n > 1 && last > first ? (n - 1) / ((last - first) / 1000.0) : 0.0};
    }

private:
    // The number in the video's block row; -1 when a block is between light and dark or a gap is not the
    // background (another picture, or a frame half drawn).
    int read()
    {
        const int y = m_video.y() + int((kBlockTop + kBlockSize / 2.0) / kHeight * m_video.height());
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            m_x, xcb_get_image(m_x, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, std::int16_t(m_video.x()), std::int16_t(y),
                               std::uint16_t(m_video.width()), 1, ~0u),
            nullptr);
        if (!image)
            return -1;
        const auto* row = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
        const auto at = [&](double pictureX) {
            const int x = std::clamp(int(pictureX / kWidth * m_video.width()), 0, m_video.width() - 1);
            const std::uint32_t p = row[x];
            return (int((p >> 16) & 0xff) * 299 + int((p >> 8) & 0xff) * 587 + int(p & 0xff) * 114) / 1000;
        };
        int n = 0;
        for (int bit = 0; bit < kBits && n >= 0; ++bit) {
            const int grey = at(kBlockLeft + bit * kBlockStep + kBlockSize / 2.0);
            const int gap = at(kBlockLeft + bit * kBlockStep + kBlockSize + (kBlockStep - kBlockSize) / 2.0);
            if (std::abs(gap - 0x2d) > 16 && bit < kBits - 1)
                n = -1;
            else if (grey > 180)
                n = n * 2 + 1;
            else if (grey < 60)
                n = n * 2;
            else
                n = -1;
        }
        std::free(image);
        return n;
    }
    void run()
    {
        pollfd fd{xcb_get_file_descriptor(m_x), POLLIN, 0};
        while (m_running) {
            bool video = false, scrubber = false;
            xcb_generic_event_t* event = xcb_poll_for_event(m_x);
            if (!event) {
                ::poll(&fd, 1, 20);
                continue;
            }
            const double at = nowMs();
            for (; event; event = xcb_poll_for_event(m_x)) {
                if ((event->response_type & 0x7f) == m_damageEvent + XCB_DAMAGE_NOTIFY) {
                    const auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(event);
                    const QRect area(d->area.x, d->area.y, d->area.width, d->area.height);
                    video = video || area.intersects(m_video);
                    scrubber = scrubber || (!m_scrubber.isEmpty() && area.intersects(m_scrubber));
                }
                std::free(event);
            }
            if (scrubber) {
                std::lock_guard lock(m_mutex);
                m_scrubberChanges.push_back(at);
            }
            if (!video)
                continue;
            const int n = read();
            std::lock_guard lock(m_mutex);
            if (n >= 0 && n != m_shown) {
                m_shown = n;
                m_changes.emplace_back(at, n);
            }
        }
    }

    xcb_connection_t* m_x;
    xcb_window_t m_root;
    std::uint8_t m_damageEvent = 0;
    xcb_damage_damage_t m_damage = 0;
    QRect m_video, m_scrubber;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    mutable std::mutex m_mutex;
    std::vector<std::pair<double, int>> m_changes;  // guarded by m_mutex, as the rest below
    std::vector<double> m_scrubberChanges;
    int m_shown = -1;
};

class Input
{
public:
    Input() : m_x(xcb_connect(nullptr, nullptr)) { m_root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root; }
    ~Input() { xcb_disconnect(m_x); }
    void move(QPoint p) { fake(XCB_MOTION_NOTIFY, 0, p); }
    void press(int button) { fake(XCB_BUTTON_PRESS, std::uint8_t(button)); }
    void release(int button) { fake(XCB_BUTTON_RELEASE, std::uint8_t(button)); }
    void key(std::uint8_t keycode)
    {
        fake(XCB_KEY_PRESS, keycode);
        fake(XCB_KEY_RELEASE, keycode);
    }
    std::uint8_t keycodeOf(std::uint32_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(m_x);
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            m_x, xcb_get_keyboard_mapping(m_x, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1), nullptr);
        std::uint8_t found = 0;
        if (map) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
            for (int code = setup->min_keycode; code <= setup->max_keycode && !found; ++code)
                for (int i = 0; i < map->keysyms_per_keycode; ++i)
                    if (syms[(code - setup->min_keycode) * map->keysyms_per_keycode + i] == keysym)
                        found = std::uint8_t(code);
            std::free(map);
        }
        return found;
    }

private:
    void fake(std::uint8_t type, std::uint8_t detail, QPoint p = {})
    {
        xcb_test_fake_input(m_x, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? m_root : XCB_NONE,
                            std::int16_t(p.x()), std::int16_t(p.y()), 0);
        xcb_flush(m_x);
    }
    xcb_connection_t* m_x;
    xcb_window_t m_root;
};

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * (values.size() - 1) + 0.5))];
}

// How long after `since` a seek's picture arrived: the first frame that differs from `before` (`first`, when
// asked for) and the frame the seek settles on, the last change before the picture stood still for
// `settleMs`; -1 when nothing changed within `timeoutMs`. A player that shows a nearby frame first and the
// right one later is timed by the right one.
double untilChanged(const FrameCounter& counter, int before, double since, double* first = nullptr, int timeoutMs = 3000,
                    int settleMs = 300)
{
    double firstAt = -1;
    while (nowMs() - since < timeoutMs) {
        const auto changes = counter.changes();
        const int shown = counter.shown();
        if (firstAt < 0 && shown >= 0 && shown != before)
            firstAt = (changes.empty() ? nowMs() : changes.back().first) - since;
        if (firstAt >= 0 && !changes.empty() && nowMs() - changes.back().first >= settleMs) {
            if (first)
                *first = firstAt;
            return changes.back().first - since;
        }
        sleepMs(1);
    }
    if (first)
        *first = firstAt;
    return firstAt;
}

// 25 places along a bar, each far from the one before.
std::vector<double> seekPlaces()
{
    std::vector<double> places;
    for (int i = 0; i < 25; ++i)
        places.push_back(0.04 + 0.92 * ((i * 7) % 25) / 24.0);
    return places;
}

// ---------------------------------------------------------------------------------------------------------------
// The movies window, in a child process: it says where its video and scrubber are and obeys lines on its input.

int runWindow(const QString& library, bool fullScreen)
{
    platform::UserDefaultsStore::standard().setValue(XRCapturedMovieManager::kMoviesFolderPathKey, library);
    XRCapturedMovieManager::sharedInstance().reloadCapturedMovies();
    XRMoviesViewController controller;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(controller.view());
    // The window at the size whose preview is 960 x 540.
    window.resize(1600, 800);
    window.move(0, 0);
    window.show();
    const auto spin = [](const std::function<bool()>& done) {
        for (int i = 0; i < 3000 && !done(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    };
    if (!spin([&] { return window.windowHandle() && window.windowHandle()->isExposed() && controller.selectedMovie(); }))
        return 2;
    XRMoviePreviewAreaViewController* area = controller.moviePreviewAreaViewController();
    if (fullScreen) {
        area->toggleFullScreen();
        spin([&] { return area->isFullScreen() && area->moviePreviewView()->window()->windowHandle()->isExposed(); });
    }
    XRMoviePreviewView* preview = area->moviePreviewView();
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const auto global = [](const QWidget* w, QRect r) {
        const qreal dpr = w->devicePixelRatioF();
        const QPoint origin = w->mapToGlobal(r.topLeft());
        return QRect((QPointF(origin) * dpr).toPoint(), (QSizeF(r.size()) * dpr).toSize());
    };
    const QRect video = global(preview->videoView(), preview->videoView()->rect());
    XRMoviePreviewScrubberView* scrubber = area->controls()->scrubberView();
    const QRect bar = global(scrubber, scrubber->trackRect().toRect());
    std::printf("VIDEO %d %d %d %d\nSCRUB %d %d %d %d\n", video.x(), video.y(), video.width(), video.height(), bar.x(),
                bar.y(), bar.width(), bar.height());
    std::fflush(stdout);

    QSocketNotifier commands(0, QSocketNotifier::Read);
    QByteArray pending;
    bool quit = false;
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) {
            quit = true;
            return;
        }
        pending.append(buffer, int(n));
        while (pending.contains('\n')) {
            const QByteArray line = pending.left(pending.indexOf('\n')).trimmed();
            pending.remove(0, pending.indexOf('\n') + 1);
            if (line == "play")
                area->play();
            else if (line == "quit")
                quit = true;
        }
    });
    bool played = false;
    // A timed processEvents() returns at once when nothing is pending, and so would spin a core beside the
    // window it measures; a tick wakes the blocking one instead.
    QTimer tick;
    tick.start(50);
    while (!quit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (preview->isPlaying())
            played = true;
        else if (played) {
            played = false;
            std::printf("ENDED\n");
            std::fflush(stdout);
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("CPU %.3f\n", usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                                  usage.ru_stime.tv_usec / 1e6);
    std::fflush(stdout);
    return 0;
}

int runExport(const QString& library, const QString& destination, double fps)
{
    platform::UserDefaultsStore::standard().setValue(XRCapturedMovieManager::kMoviesFolderPathKey, library);
    XRCapturedMovieManager::sharedInstance().reloadCapturedMovies();
#ifdef TESSARO_PLEXPORTER
    XRExportManagerExternal::setExporterExecutablePath(QStringLiteral(TESSARO_PLEXPORTER));
#endif
    XRMoviesViewController::setExportPresetOptionsHook([fps](const QString&) {
        auto options = XRMovieExportOptions::defaultOptions();
        options->setFrameRate(fps);
        QVariantMap avf = options->AVFOptions();
        avf.insert(XRAVFOptionFrameRateKey, fps);
        options->setAVFOptions(avf);
        options->setIncludeAudio(false);
        return options;
    });
    XRMoviesViewController controller;
    for (int i = 0; i < 3000 && !controller.selectedMovie(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    platform::Error error;
    const auto record = controller.exportMovie(controller.selectedMovie(), QStringLiteral("H.264"),
                                               QUrl::fromLocalFile(destination), &error);
    if (!record) {
        std::fprintf(stderr, "export: %s\n", qPrintable(error.description()));
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(50);
    while (record->status() != XRExport::StatusDone && record->status() != XRExport::StatusCancelling &&
           timer.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return record->status() == XRExport::StatusDone ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------------------------
// The two players as the bench drives them.

class WindowChild
{
public:
    WindowChild(const QString& library, bool fullScreen)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--window"), library, fullScreen ? QStringLiteral("full") : QStringLiteral("window")});
        for (const char* key : {"VIDEO", "SCRUB"}) {
            const QList<QByteArray> words = line(key).split(' ');
            const QRect r = words.size() == 5 ? QRect(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt()) : QRect();
            (std::string(key) == "VIDEO" ? m_video : m_scrubber) = r;
        }
    }
    ~WindowChild()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QRect video() const { return m_video; }
    QRect scrubber() const { return m_scrubber; }
    void send(const char* command)
    {
        m_process.write(command);
        m_process.write("\n");
        m_process.waitForBytesWritten(1000);
    }
    // The next line that starts with `key`, empty after a minute.
    QByteArray line(const char* key, int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            while (m_process.canReadLine()) {
                const QByteArray l = m_process.readLine().trimmed();
                if (l.startsWith(key))
                    return l;
            }
            if (!m_process.waitForReadyRead(200) && m_process.state() == QProcess::NotRunning)
                break;
        }
        return {};
    }
    // Asks it to quit: its processor seconds.
    double quit()
    {
        send("quit");
        const QByteArray l = line("CPU");
        m_process.waitForFinished(10000);
        return l.isEmpty() ? -1 : l.mid(4).toDouble();
    }

private:
    QProcess m_process;
    QRect m_video, m_scrubber;
};

// ffplay at `video` (or full screen), with `renderer` as SDL's render driver (the default when empty).
class FFplay
{
public:
    FFplay(const QString& file, QRect video, bool fullScreen, const QString& renderer, bool autoExit)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!renderer.isEmpty())
            environment.insert(QStringLiteral("SDL_RENDER_DRIVER"), renderer);
        m_process.setProcessEnvironment(environment);
        QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-an"), QStringLiteral("-noborder")};
        if (autoExit)
            arguments << QStringLiteral("-autoexit");
        if (fullScreen)
            arguments << QStringLiteral("-fs");
        else
            arguments << QStringLiteral("-left") << QString::number(video.x()) << QStringLiteral("-top") << QString::number(video.y())
                      << QStringLiteral("-x") << QString::number(video.width()) << QStringLiteral("-y")
                      << QString::number(video.height());
        // bash's `times` gives the processor time of the finished ffplay; a TERM to bash ends ffplay by its id.
        m_process.start(QStringLiteral("bash"),
                        QStringList{QStringLiteral("-c"),
                         QStringLiteral("ffplay \"$@\" >/dev/null 2>&1 & p=$!; trap 'kill -INT $p' TERM; wait $p; wait $p; times"),
                         QStringLiteral("ffplay")} +
                            arguments + QStringList{file});
    }
    ~FFplay() { stop(); }
    bool waitForEnd(int timeoutMs) { return m_process.waitForFinished(timeoutMs); }
    // Ends it (when still running): its processor seconds.
    double stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(10000);
        }
        // The second line of `times`: the children's user and system time, "0m1.234s 0m0.567s".
        const QList<QByteArray> lines = m_process.readAllStandardOutput().split('\n');
        if (lines.size() < 2)
            return -1;
        double total = 0;
        for (const QByteArray& word : lines[1].trimmed().split(' ')) {
            const int m = word.indexOf('m');
            total += word.left(m).toDouble() * 60 + word.mid(m + 1, word.size() - m - 2).toDouble();
        }
        return total;
    }

private:
    QProcess m_process;
};

struct Playing {
    int frames = 0;
    double perSecond = 0;
    double cpuMsPerFrame = 0;
};

void print(const char* what, const Playing& p)
{
    std::printf("  %-44s %5d frames  %6.1f frames/s  %6.2f ms CPU per frame\n", what, p.frames, p.perSecond, p.cpuMsPerFrame);
}

Playing playOurs(const QString& library, bool fullScreen, double seconds)
{
    WindowChild child(library, fullScreen);
    FrameCounter counter;
    counter.start(child.video());
    child.send("play");
    child.line("ENDED", int(seconds * 1000) + 30000);
    counter.stop();
    const double cpu = child.quit();
    const auto [frames, perSecond] = FrameCounter::distinct(counter.changes());
    return {frames, perSecond, frames ? cpu * 1000 / frames : -1};
}

Playing playFFplay(const QString& file, QRect video, bool fullScreen, const QString& renderer, double seconds, QRect screen)
{
    FrameCounter counter;
    counter.start(fullScreen ? screen : video);
    FFplay ffplay(file, video, fullScreen, renderer, true);
    ffplay.waitForEnd(int(seconds * 1000) + 30000);
    counter.stop();
    const double cpu = ffplay.stop();
    const auto [frames, perSecond] = FrameCounter::distinct(counter.changes());
    return {frames, perSecond, frames ? cpu * 1000 / frames : -1};
}

// Click -> new frame at each place; a drag of 5 s end to end: distinct frames and the playhead's answers.
struct Seeking {
    std::vector<double> latencies;       // to the frame the seek settles on
    std::vector<double> firstLatencies;  // to the first other picture
    int dragFrames = 0;
    std::vector<double> playheadAnswers;
};

Seeking seekOurs(const QString& library)
{
    Seeking result;
    WindowChild child(library, false);
    Input input;
    FrameCounter counter;
    const QRect bar = child.scrubber();
    counter.start(child.video(), bar);
    sleepMs(500);
    const int y = bar.center().y();
    for (const double f : seekPlaces()) {
        const QPoint p(bar.x() + int(f * bar.width()), y);
        input.move(p);
        sleepMs(150);
        const int before = counter.shown();
        const double at = nowMs();
        input.press(1);
        input.release(1);
        double first = -1;
        result.latencies.push_back(untilChanged(counter, before, at, &first));
        result.firstLatencies.push_back(first);
        sleepMs(250);
    }
    // The drag: 100 motions 50 ms apart.
    input.move(QPoint(bar.x() + 1, y));
    sleepMs(200);
    input.press(1);
    sleepMs(100);
    const std::size_t startChanges = counter.changes().size();
    std::vector<double> motions;
    for (int i = 1; i <= 100; ++i) {
        input.move(QPoint(bar.x() + 1 + (bar.width() - 2) * i / 100, y));
        motions.push_back(nowMs());
        sleepMs(50);
    }
    input.release(1);
    sleepMs(500);
    counter.stop();
    const auto changes = counter.changes();
    result.dragFrames = FrameCounter::distinct({changes.begin() + std::ptrdiff_t(std::min(startChanges, changes.size())), changes.end()}).first;
    const auto scrubbed = counter.scrubberChanges();
    for (const double m : motions) {
        const auto answer = std::lower_bound(scrubbed.begin(), scrubbed.end(), m);
        result.playheadAnswers.push_back(answer == scrubbed.end() ? 1e9 : *answer - m);
    }
    child.quit();
    return result;
}

Seeking seekFFplay(const QString& file, QRect video)
{
    Seeking result;
    Input input;
    FrameCounter counter;
    counter.start(video);
    FFplay ffplay(file, video, false, {}, false);
    for (int i = 0; i < 300 && counter.shown() < 0; ++i)
        sleepMs(20);
    // Paused with its key: the pointer over its window gives it the keyboard.
    input.move(video.center());
    sleepMs(300);
    input.key(input.keycodeOf('p'));
    sleepMs(500);
    const int y = video.center().y();
    for (const double f : seekPlaces()) {
        const QPoint p(video.x() + int(f * video.width()), y);
        input.move(p);
        sleepMs(150);
        const int before = counter.shown();
        const double at = nowMs();
        input.press(3);
        input.release(3);
        double first = -1;
        result.latencies.push_back(untilChanged(counter, before, at, &first));
        result.firstLatencies.push_back(first);
        sleepMs(250);
    }
    input.move(QPoint(video.x() + 1, y));
    sleepMs(200);
    input.press(3);
    const std::size_t startChanges = counter.changes().size();
    for (int i = 1; i <= 100; ++i) {
        input.move(QPoint(video.x() + 1 + (video.width() - 2) * i / 100, y));
        sleepMs(50);
    }
    input.release(3);
    sleepMs(500);
    counter.stop();
    const auto changes = counter.changes();
    result.dragFrames = FrameCounter::distinct({changes.begin() + std::ptrdiff_t(std::min(startChanges, changes.size())), changes.end()}).first;
    ffplay.stop();
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc >= 4 && std::string(argv[1]) == "--window") {
        qputenv("QT_QPA_PLATFORM", "xcb");
        QApplication app(argc, argv);
        MVLogSetLevel(1);
        return runWindow(QString::fromLocal8Bit(argv[2]), std::string(argv[3]) == "full");
    }
    if (argc >= 5 && std::string(argv[1]) == "--export") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        MVLogSetLevel(1);
        return runExport(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atof(argv[4]));
    }
    const testcommon::PrivateXdgFolders folders;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        // Skipped, not failed, so that a run of every benchmark goes on to the next.
        std::fprintf(stderr, "skipped: needs an X server of its own: scripts/with-private-x-server %s\n", argv[0]);
        return 0;
    }
    QCoreApplication app(argc, argv);
    MVLogSetLevel(1);
    double seconds = 20.0;
    const double fps = 60.0;
    std::string part = "all";
    int rounds = 3;
    QString fixtures;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--seconds")
            seconds = std::atof(argv[++i]);
        else if (std::string(argv[i]) == "--part")
            part = argv[++i];
        else if (std::string(argv[i]) == "--rounds")
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::string(argv[i]) == "--fixtures")
            fixtures = QString::fromLocal8Bit(argv[++i]);
    }

    // --fixtures DIR keeps the fixture and its two exports there and uses them again on the next run.
    QTemporaryDir temporary;
    const QString folder = fixtures.isEmpty() ? temporary.path() : fixtures;
    const QString library = folder + QStringLiteral("/Library");
    const QString h264 = folder + QStringLiteral("/Bench.mp4");
    const QString intra = folder + QStringLiteral("/Bench-intra.mp4");
    if (fixtures.isEmpty() || !QFileInfo::exists(intra)) {
        QDir(library).removeRecursively();
        QDir().mkpath(library);
        std::printf("writing a %g s %dx%d recording at %g fps with clicks, keys, a camera and an emblem\n", seconds, kWidth, kHeight,
                    fps);
        if (!writeFixture(library + QStringLiteral("/Bench.plmovie"), seconds, fps)) {
            std::fprintf(stderr, "the fixture could not be written\n");
            return 1;
        }
        QProcess exporting;
        exporting.setProcessChannelMode(QProcess::MergedChannels);
        exporting.setStandardOutputFile(QProcess::nullDevice());
        exporting.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--export"), library, h264, QString::number(fps)});
        if (!exporting.waitForFinished(900000) || exporting.exitCode() != 0) {
            std::fprintf(stderr, "the export failed\n");
            return 1;
        }
        if (QProcess::execute(QStringLiteral("ffmpeg"),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), h264,
                               QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-g"), QStringLiteral("1"),
                               QStringLiteral("-crf"), QStringLiteral("18"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                               intra}) != 0) {
            std::fprintf(stderr, "the all-intra copy failed\n");
            QFile::remove(intra);
            return 1;
        }
    }

    QRect windowVideo;
    {
        WindowChild probe(library, false);
        windowVideo = probe.video();
        probe.quit();
    }
    const QRect screen(0, 0, kWidth, kHeight);
    if (part != "seeking") {
        std::printf("\nplaying %g s, distinct frames reaching the X server (video %dx%d in the window):\n", seconds,
                    windowVideo.width(), windowVideo.height());
        for (const bool full : {false, true}) {
            const char* where = full ? "full screen" : "window";
            const Playing ours = playOurs(library, full, seconds);
            print(qPrintable(QStringLiteral("Tessaro, %1").arg(QLatin1String(where))), ours);
            double best = 0;
            for (const QString& file : {h264, intra})
                for (const QString& renderer : {QString(), QStringLiteral("software")}) {
                    const Playing theirs = playFFplay(file, windowVideo, full, renderer, seconds, screen);
                    print(qPrintable(QStringLiteral("ffplay %1, %2, %3")
                                         .arg(file == h264 ? QStringLiteral("H.264") : QStringLiteral("all-intra"),
                                              renderer.isEmpty() ? QStringLiteral("default") : renderer, QLatin1String(where))),
                          theirs);
                    if (file == h264)
                        best = std::max(best, theirs.perSecond);
                }
            std::printf("  ratio Tessaro / ffplay's better on H.264     %5.2f (target >= 0.95)\n", best > 0 ? ours.perSecond / best : -1);
        }
    }
    if (part == "playing")
        return 0;
    std::printf("\nseeking, XTest click -> the new frame at the server, 25 places, %d rounds of ours then ffplay's:\n",
                rounds);
    const auto report = [](const char* who, const Seeking& s) {
        std::printf("  %-44s median %6.1f ms  90th %6.1f ms  worst %6.1f ms  drag: %d frames\n", who, percentile(s.latencies, 0.5),
                    percentile(s.latencies, 0.9), percentile(s.latencies, 1.0), s.dragFrames);
    };
    // The machine is shared and its load changes: the two alternate, and each round's figures stand beside the
    // load they were taken at.
    Seeking ours, theirs;
    std::vector<double> medianRatios, p90Ratios;
    for (int round = 1; round <= rounds; ++round) {
        double load[3] = {};
        getloadavg(load, 3);
        const Seeking mine = seekOurs(library);
        const Seeking other = seekFFplay(intra, windowVideo);
        const double medianRatio = percentile(mine.latencies, 0.5) / percentile(other.latencies, 0.5);
        const double p90Ratio = percentile(mine.latencies, 0.9) / percentile(other.latencies, 0.9);
        std::printf("  round %d, load %.1f: Tessaro median %6.1f ms 90th %6.1f ms, ffplay all-intra median %6.1f ms 90th "
                    "%6.1f ms: ratios %.2f, %.2f\n",
                    round, load[0], percentile(mine.latencies, 0.5), percentile(mine.latencies, 0.9),
                    percentile(other.latencies, 0.5), percentile(other.latencies, 0.9), medianRatio, p90Ratio);
        medianRatios.push_back(medianRatio);
        p90Ratios.push_back(p90Ratio);
        ours.latencies.insert(ours.latencies.end(), mine.latencies.begin(), mine.latencies.end());
        ours.firstLatencies.insert(ours.firstLatencies.end(), mine.firstLatencies.begin(), mine.firstLatencies.end());
        ours.playheadAnswers.insert(ours.playheadAnswers.end(), mine.playheadAnswers.begin(), mine.playheadAnswers.end());
        ours.dragFrames = round == 1 ? mine.dragFrames : std::min(ours.dragFrames, mine.dragFrames);
        theirs.latencies.insert(theirs.latencies.end(), other.latencies.begin(), other.latencies.end());
        theirs.dragFrames = std::max(theirs.dragFrames, other.dragFrames);
    }
    const Seeking theirsH264 = seekFFplay(h264, windowVideo);
    std::printf("  all rounds:\n");
    report("Tessaro, paused scrubber", ours);
    std::printf("  %-44s median %6.1f ms  90th %6.1f ms\n", "Tessaro, first other picture", percentile(ours.firstLatencies, 0.5),
                percentile(ours.firstLatencies, 0.9));
    report("ffplay, right-click on the all-intra file", theirs);
    report("ffplay, right-click on the H.264 file", theirsH264);
    std::printf("  ratio median, the rounds' median             %5.2f (target <= 1.5)\n", percentile(medianRatios, 0.5));
    std::printf("  ratio 90th percentile, the rounds' median    %5.2f (target <= 2.5)\n", percentile(p90Ratios, 0.5));
    std::printf("  drag frames Tessaro / ffplay                 %d / %d (target >=)\n", ours.dragFrames, theirs.dragFrames);
    const auto late = std::count_if(ours.playheadAnswers.begin(), ours.playheadAnswers.end(), [](double a) { return a > 50; });
    std::printf("  playhead answer to a motion                  median %.1f ms, 90th %.1f ms, %d of %zu later than 50 ms\n",
                percentile(ours.playheadAnswers, 0.5), percentile(ours.playheadAnswers, 0.9), int(late),
                ours.playheadAnswers.size());
    return 0;
}
