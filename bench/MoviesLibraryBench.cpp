// A library of 1,000 recordings in the movies window: from exec to the list painted with the thumbnails of its
// shown rows (read back from the X server), and paging through the whole list (a page at a time until the last row, each
// page's thumbnails on the server before the next); beside a minimal Qt Widgets list of the same names doing the
// same in the same run (exec to its rows on the server, and its paging). Median of 5 runs each, interleaved.
// Target: each at most 2 x the minimal list.
//
// The packages are hard-linked copies of one small recording, each with an Info.plist of its own (its own
// identifier and date), as a library of many recordings holds them.
//
// Paging through 1,000 rows 204 px high takes some 16 times the pages of one-line rows, so the whole list is also
// paged beside the plain list with rows as high as ours, each showing the stored preview as its icon.
//
// Selecting: XTest clicks on one row after another, each timed from the press to the recording's first picture on
// the server (its preview area), beside the plain list with rows as high, whose click shows the row's stored
// preview in a label. The recordings come from four sources that differ in the colour of their block, so each
// click changes the picture.
//
// The load average is printed beside the figures: on a shared machine a ratio means little without it.
//
// Without a session bus of its own, the first bus call of a program autolaunches a daemon (some 150 ms, and a
// daemon left running); a desktop has its bus, so the bench gives its children one.
//
// Run it on an X server of its own: scripts/with-private-x-server build/bench/bench_MoviesLibraryBench
// Usage: bench_MoviesLibraryBench [--packages N] [--runs R]

#include "bench/BenchRecording.h"
#include "tests/common/PrivateXdgFolders.h"

#include "app/movies-ui/XRMovieListViewController.h"
#include "app/movies-ui/XRMoviesViewController.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"

#include <QApplication>
#include <QIcon>
#include <QListWidget>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUuid>
#include <QVBoxLayout>
#include <QWindow>

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

constexpr std::uint32_t kBackground = 0xff203040u;
// The block of each source recording; package i is a copy of source i % kSources.
constexpr int kSources = 4;
constexpr std::uint32_t kBlocks[kSources] = {0xfff0f0f0u, 0xfff04040u, 0xff40f040u, 0xff4040f0u};
constexpr int kClicks = 6;

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool writeLibrary(const QString& library, int packages)
{
    QStringList sources;
    for (int k = 0; k < kSources; ++k) {
        const QString source = library + QStringLiteral("/.source%1").arg(k);
        const std::uint32_t block = kBlocks[k];
        const bool written = bench::writeRecording(source, 640, 360, 0.5, 30, [block](int n, std::uint32_t* pixels, std::size_t stride) {
            for (int y = 0; y < 360; ++y)
                std::fill(pixels + std::size_t(y) * stride, pixels + std::size_t(y) * stride + 640, kBackground);
            for (int y = 140; y < 220; ++y)
                std::fill(pixels + std::size_t(y) * stride + 100 + 20 * n, pixels + std::size_t(y) * stride + 180 + 20 * n, block);
            return std::vector<QRectF>{QRectF(0, 0, 640, 360)};
        });
        if (!written)
            return false;
        sources.append(source);
    }
    const QByteArray uuid = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    for (int i = 0; i < packages; ++i) {
        const QString& source = sources[i % kSources];
        QFile infoFile(source + QStringLiteral("/Info.plist"));
        if (!infoFile.open(QIODevice::ReadOnly))
            return false;
        const QByteArray info = infoFile.readAll();
        const QString package = library + QStringLiteral("/Recording %1.plmovie").arg(i, 4, 10, QLatin1Char('0'));
        QDir().mkpath(package);
        for (const QString& file : QDir(source).entryList(QDir::Files))
            if (file != QLatin1String("Info.plist") &&
                ::link(QFile::encodeName(source + QLatin1Char('/') + file).constData(),
                       QFile::encodeName(package + QLatin1Char('/') + file).constData()) != 0)
                return false;
        QByteArray own = info;
        own.replace(uuid, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1());
        QFile out(package + QStringLiteral("/Info.plist"));
        if (!out.open(QIODevice::WriteOnly) || out.write(own) != own.size())
            return false;
    }
    for (const QString& source : sources)
        if (!QDir(source).removeRecursively())
            return false;
    return true;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 0)
                                          : QStringLiteral("?");
}

// Clicks through the X server, as a person does.
class Clicker
{
public:
    Clicker() : m_x(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
    }
    ~Clicker() { xcb_disconnect(m_x); }
    void click(QPoint global)
    {
        xcb_test_fake_input(m_x, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, std::int16_t(global.x()),
                            std::int16_t(global.y()), 0);
        xcb_test_fake_input(m_x, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_x, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_x);
    }

private:
    xcb_connection_t* m_x;
    xcb_window_t m_root;
};

// The server's pixels of a widget.
QImage serverPixels(const QWidget* widget)
{
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return widget->screen()->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height()).toImage().convertToFormat(QImage::Format_RGB32);
}

// How many pixels of `image` are near `colour`.
int pixelsNear(const QImage& image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += std::abs(qRed(row[x]) - qRed(colour)) < 48 && std::abs(qGreen(row[x]) - qGreen(colour)) < 48 &&
                     std::abs(qBlue(row[x]) - qBlue(colour)) < 48;
    }
    return count;
}

// Whether every row of `image` (the list's viewport) that is wholly shown has pixels of `colour` (the
// recordings' picture in a thumbnail) or, with `colour` 0, anything but the viewport's background (a drawn name).
bool rowsDrawn(const QImage& image, QListWidget* list, QRgb colour)
{
    const QRgb base = image.pixel(image.width() - 2, image.height() - 2);
    int rows = 0;
    for (int row = 0; row < list->count(); ++row) {
        const QRect whole = list->visualItemRect(list->item(row));
        const QRect r = whole.intersected(image.rect());
        if (r.isEmpty() || r.height() < whole.height())
            continue;
        ++rows;
        bool found = false;
        for (int y = r.top(); y <= r.bottom() && !found; y += 2)
            for (int x = r.left(); x <= r.right() && !found; x += 2) {
                const QRgb p = image.pixel(x, y) & 0xffffff;
                found = colour ? std::abs(qRed(p) - qRed(colour)) < 12 && std::abs(qGreen(p) - qGreen(colour)) < 12 &&
                                     std::abs(qBlue(p) - qBlue(colour)) < 12
                               : std::abs(qGray(p) - qGray(base)) > 60;
            }
        if (!found)
            return false;
    }
    return rows > 0;
}

// Whether the server shows the list as it stands now and that has every shown row drawn: the list's own
// rendering of its viewport against the server's pixels, as the mean colours of 8 x 8 tiles (a picture scrolled
// into place may land a pixel away from one painted there).
bool rowsShown(QListWidget* list, QRgb colour)
{
    const QImage server = serverPixels(list->viewport());
    QImage own(server.size(), QImage::Format_RGB32);
    own.fill(list->viewport()->palette().color(list->viewport()->backgroundRole()));
    list->viewport()->render(&own, QPoint(), QRegion(), QWidget::DrawChildren);
    if (server.isNull() || !rowsDrawn(own, list, colour))
        return false;
    constexpr int kTile = 8;
    for (int ty = 0; ty + kTile <= own.height(); ty += kTile)
        for (int tx = 0; tx + kTile <= own.width(); tx += kTile) {
            int sums[2][3] = {};
            for (int y = ty; y < ty + kTile; ++y)
                for (int x = tx; x < tx + kTile; ++x)
                    for (int i = 0; i < 2; ++i) {
                        const QRgb p = (i ? own : server).pixel(x, y);
                        sums[i][0] += qRed(p);
                        sums[i][1] += qGreen(p);
                        sums[i][2] += qBlue(p);
                    }
            for (int c = 0; c < 3; ++c)
                if (std::abs(sums[0][c] - sums[1][c]) / (kTile * kTile) > 40)
                    return false;
        }
    return true;
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    const double start = nowMs();
    while (!done()) {
        if (nowMs() - start > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// In a child: from `spawnMs` (the parent's clock at exec) to the list on the server, then the paging; prints
// "LISTED ms" and "PAGED ms pages".
int runList(bool tessaro, bool tall, const QString& library, double spawnMs)
{
    const int expected = int(QDir(library).entryList({QStringLiteral("*.plmovie")}, QDir::Dirs).size());
    std::unique_ptr<XRMoviesViewController> controller;
    double storeMs = -1, viewMs = -1;
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    QListWidget* list = nullptr;
    QWidget* picture = nullptr;
    if (tessaro) {
        platform::UserDefaultsStore::standard().setValue(XRCapturedMovieManager::kMoviesFolderPathKey, library);
        // The library reads the folder as it is made, as at the application's start; asking for a reload on top
        // would read it twice.
        auto& manager = XRCapturedMovieManager::sharedInstance();
        if (!spinUntil([&] { return int(manager.capturedMovies().size()) == expected; }))
            return 2;
        storeMs = nowMs() - spawnMs;
        controller = std::make_unique<XRMoviesViewController>();
        viewMs = nowMs() - spawnMs;
        layout->addWidget(controller->view());
        list = controller->movieListViewController()->tableView();
        picture = controller->view()->findChild<QWidget*>(QStringLiteral("XRMoviePreviewVideo"));
    } else {
        list = new QListWidget;
        // As wide as the movies window's list, so that both draw as many pixels.
        list->setFixedWidth(250);
        QStringList names = QDir(library).entryList({QStringLiteral("*.plmovie")}, QDir::Dirs);
        for (QString& name : names)
            name.chop(int(sizeof(".plmovie") - 1));
        list->addItems(names);
        if (tall) {
            // Rows as high as ours, each with the recording's stored preview as its icon, loaded (and kept) by
            // QIcon when its row is first painted.
            list->setUniformItemSizes(true);
            list->setIconSize(QSize(222, 134));
            for (int row = 0; row < list->count(); ++row) {
                list->item(row)->setSizeHint(QSize(200, XRMovieListViewController::kNormalRowHeight));
                list->item(row)->setIcon(QIcon(library + QLatin1Char('/') + names[row] +
                                               QStringLiteral(".plmovie/QuickLook/Preview.jpg")));
            }
        }
        layout->addWidget(list);
        if (tall) {
            // The selected row's stored preview, read when the row is selected.
            auto* label = new QLabel;
            label->setAlignment(Qt::AlignCenter);
            // Dark around the picture, as the preview area is: only the picture has the blocks' colours.
            QPalette dark = label->palette();
            dark.setColor(QPalette::Window, Qt::black);
            label->setPalette(dark);
            label->setAutoFillBackground(true);
            layout->addWidget(label, 1);
            QObject::connect(list, &QListWidget::currentRowChanged, label, [label, library, names](int row) {
                label->setPixmap(QPixmap(library + QLatin1Char('/') + names.value(row) +
                                         QStringLiteral(".plmovie/QuickLook/Preview.jpg")));
            });
            picture = label;
        } else {
            layout->addStretch(1);
        }
    }
    window.resize(1600, 900);
    window.move(0, 0);
    window.show();
    const QRgb mark = tessaro || tall ? (kBackground & 0xffffff) : 0;
    double rowsMs = -1;
    const auto shown = [&] {
        if (rowsMs < 0 && list->count() == expected)
            rowsMs = nowMs() - spawnMs;
        return window.windowHandle() && window.windowHandle()->isExposed() && list->count() == expected && rowsShown(list, mark);
    };
    if (!spinUntil(shown))
        return 2;
    std::printf("LISTED %.1f %.1f %.1f %.1f\n", nowMs() - spawnMs, rowsMs, storeMs, viewMs);
    std::fflush(stdout);

    // Rows 1 and 2 in turn, each click until that recording's first picture (and not the one before it) is on the
    // server.
    if (picture) {
        Clicker clicker;
        std::vector<double> clicks;
        int previous = 0;
        for (int i = 0; i < kClicks; ++i) {
            const int row = 1 + i % 2;
            const QRgb wanted = kBlocks[row % kSources] & 0xffffff;
            const QRgb before = kBlocks[previous % kSources] & 0xffffff;
            const QPoint at = list->viewport()->mapToGlobal(list->visualItemRect(list->item(row)).center());
            const double pressed = nowMs();
            clicker.click(at);
            const auto selected = [&] {
                const QImage image = serverPixels(picture);
                return pixelsNear(image, wanted) > 200 && pixelsNear(image, before) < 20;
            };
            if (!spinUntil(selected, 20000))
                return 4;
            clicks.push_back(nowMs() - pressed);
            previous = row;
        }
        std::sort(clicks.begin(), clicks.end());
        std::printf("SELECTED %.1f\n", clicks[clicks.size() / 2]);
        std::fflush(stdout);
    }

    // A page at a time, as the scroll bar's track pages, from the top until the last row is shown, each page on
    // the server before the next.
    const double start = nowMs();
    int pages = 0;
    while (list->verticalScrollBar()->value() < list->verticalScrollBar()->maximum() && pages < 5000) {
        const int before = list->verticalScrollBar()->value();
        list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        ++pages;
        if (!spinUntil([&] { return list->verticalScrollBar()->value() != before && shown(); }, 10000))
            return 3;
    }
    if (const QByteArray folder = qgetenv("TESSARO_SCREENSHOT_DIR"); !folder.isEmpty())
        serverPixels(&window).save(QString::fromLocal8Bit(folder) + (tessaro ? QStringLiteral("/library-tessaro.png")
                                                                             : QStringLiteral("/library-plain.png")));
    std::printf("PAGED %.1f %d\n", nowMs() - start, pages);
    std::fflush(stdout);
    return 0;
}

struct Run {
    double listedMs = -1;
    double rowsMs = -1;
    double storeMs = -1;
    double pagedMs = -1;
    double viewMs = -1;
    double selectedMs = -1;
    int pages = 0;
};

Run runChild(const QString& mode, const QString& library, const QProcessEnvironment& environment)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double spawn = nowMs();
    child.start(QCoreApplication::applicationFilePath(), {mode, library, QString::number(spawn, 'f', 3)});
    Run run;
    while (child.waitForReadyRead(120000) || child.canReadLine()) {
        while (child.canReadLine()) {
            const QList<QByteArray> words = child.readLine().trimmed().split(' ');
            if (words.value(0) == "LISTED") {
                run.listedMs = words.value(1).toDouble();
                run.rowsMs = words.value(2).toDouble();
                run.storeMs = words.value(3).toDouble();
                run.viewMs = words.value(4).toDouble();
            } else if (words.value(0) == "SELECTED") {
                run.selectedMs = words.value(1).toDouble();
            } else if (words.value(0) == "PAGED") {
                run.pagedMs = words.value(1).toDouble();
                run.pages = words.value(2).toInt();
            }
        }
        if (run.pagedMs >= 0)
            break;
    }
    child.kill();
    child.waitForFinished(5000);
    return run;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc >= 4 && (std::string(argv[1]) == "--tessaro" || std::string(argv[1]) == "--plain" ||
                      std::string(argv[1]) == "--plain-tall")) {
        const double spawn = std::atof(argv[3]);
        qputenv("QT_QPA_PLATFORM", "xcb");
        QApplication app(argc, argv);
        MVLogSetLevel(1);
        return runList(std::string(argv[1]) == "--tessaro", std::string(argv[1]) == "--plain-tall",
                       QString::fromLocal8Bit(argv[2]), spawn);
    }
    const testcommon::PrivateXdgFolders folders;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        // Skipped, not failed, so that a run of every benchmark goes on to the next.
        std::fprintf(stderr, "skipped: needs an X server of its own: scripts/with-private-x-server %s\n", argv[0]);
        return 0;
    }
    QCoreApplication app(argc, argv);
    int packages = 1000, runs = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--packages")
            packages = std::atoi(argv[++i]);
        else if (std::string(argv[i]) == "--runs")
            runs = std::atoi(argv[++i]);
    }
    QTemporaryDir scratch;
    const QString library = scratch.filePath(QStringLiteral("Library"));
    QDir().mkpath(library);
    std::printf("writing %d recordings (hard-linked, each its own Info.plist)\n", packages);
    if (!writeLibrary(library, packages)) {
        std::fprintf(stderr, "the library could not be written\n");
        return 1;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess bus;
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (!bus.waitForStarted(5000) || !bus.waitForReadyRead(5000)) {
            std::fprintf(stderr, "no session bus could be started\n");
            return 1;
        }
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus.readLine()).trimmed());
    }
    std::vector<double> ourListed, ourStore, ourView, ourRows, ourPaged, plainListed, plainPaged, tallPaged;
    std::vector<double> ourSelected, tallSelected, loads;
    int ourPages = 0, plainPages = 0, tallPages = 0;
    // The first runs also build the thumbnails and the library's summaries, as any earlier start would have.
    runChild(QStringLiteral("--tessaro"), library, environment);
    runChild(QStringLiteral("--plain"), library, environment);
    for (int i = 0; i < runs; ++i) {
        loads.push_back(loadAverage().toDouble());
        const Run ours = runChild(QStringLiteral("--tessaro"), library, environment);
        const Run plain = runChild(QStringLiteral("--plain"), library, environment);
        const Run tall = runChild(QStringLiteral("--plain-tall"), library, environment);
        tallPaged.push_back(tall.pagedMs);
        ourSelected.push_back(ours.selectedMs);
        tallSelected.push_back(tall.selectedMs);
        tallPages = tall.pages;
        ourView.push_back(ours.viewMs);
        ourListed.push_back(ours.listedMs);
        ourRows.push_back(ours.rowsMs);
        ourStore.push_back(ours.storeMs);
        ourPaged.push_back(ours.pagedMs);
        plainListed.push_back(plain.listedMs);
        plainPaged.push_back(plain.pagedMs);
        ourPages = ours.pages;
        plainPages = plain.pages;
    }
    const double ol = median(ourListed), op = median(ourPaged), pl = median(plainListed), pp = median(plainPaged);
    loads.push_back(loadAverage().toDouble());
    std::printf("%d recordings, median of %d, window 1600 x 900, load average %.1f-%.1f:\n", packages, runs,
                *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()));
    std::printf("  exec -> list with thumbnails on the server, Tessaro   %8.1f ms\n", ol);
    std::printf("    of which exec -> every recording read by the store  %8.1f ms\n", median(ourStore));
    std::printf("    of which exec -> the movies view made               %8.1f ms\n", median(ourView));
    std::printf("    of which exec -> every row in the list              %8.1f ms\n", median(ourRows));
    std::printf("  exec -> list of the names on the server, QListWidget  %8.1f ms\n", pl);
    std::printf("  ratio                                                 %8.2f (target <= 2)\n", pl > 0 ? ol / pl : -1);
    std::printf("  paging to the end, Tessaro (%4d pages)               %8.1f ms\n", ourPages, op);
    std::printf("  paging to the end, QListWidget (%4d pages)           %8.1f ms\n", plainPages, pp);
    std::printf("  ratio for the whole list                              %8.2f (target <= 2)\n", pp > 0 ? op / pp : -1);
    std::printf("  ratio per page                                        %8.2f\n",
                pp > 0 && ourPages > 0 && plainPages > 0 ? (op / ourPages) / (pp / plainPages) : -1);
    const double tp = median(tallPaged);
    std::printf("  paging to the end, QListWidget rows %3d px (%4d pages) %7.1f ms\n",
                XRMovieListViewController::kNormalRowHeight, tallPages, tp);
    std::printf("  ratio for the whole list, rows as high                %8.2f (target <= 2)\n", tp > 0 ? op / tp : -1);
    const double os = median(ourSelected), ts = median(tallSelected);
    std::printf("  click on a row -> its first picture on the server, Tessaro (median of %d clicks) %6.1f ms\n",
                kClicks, os);
    std::printf("  click on a row -> its stored preview on the server, QListWidget and QLabel   %6.1f ms\n", ts);
    std::printf("  ratio                                                 %8.2f\n", ts > 0 ? os / ts : -1);
    bus.kill();
    bus.waitForFinished(5000);
    return 0;
}
