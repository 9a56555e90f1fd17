// The movie list's thumbnails: made at the size a row draws them, and only for the rows on screen (and the screen
// the list is scrolling towards), never for the rest of a long library.

#include "window/MoviesFixtures.h"

#include "app/movies-ui/XRMovieListThumbnailLoader.h"
#include "app/movies-ui/XRMovieListViewController.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRFrameRetriever.h"
#include "tests/common/EventLoop.h"

#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <set>

namespace {

struct ThumbnailCase {
    const char* name;
    QSize picture;
    bool splitAcross;  // red over blue when false, red beside blue when true
    QSize frame;
    qreal ratio;
};

void PrintTo(const ThumbnailCase& c, std::ostream* os) { *os << c.name; }

class MovieListThumbnail : public testing::TestWithParam<ThumbnailCase> {};

// The stored preview fills the frame, the overflow cut evenly from both sides, at the screen's pixel ratio, with
// transparent rounded corners.
TEST_P(MovieListThumbnail, FillsItsFrameCutEvenlyWithRoundedCorners)
{
    const ThumbnailCase c = GetParam();
    QTemporaryDir root;
    const QString package = root.filePath(QStringLiteral("One.plmovie"));
    ASSERT_TRUE(moviesfixtures::writeNumberedRecording(package, 3, 30, QDateTime::currentDateTimeUtc()));
    platform::Error error;
    const auto movie = XRCapturedMovie::initWithMovieFolderPath(package, &error);
    ASSERT_TRUE(movie) << qPrintable(error.description());
    QImage picture(c.picture, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (int y = 0; y < (c.splitAcross ? picture.height() : picture.height() / 2); ++y)
        for (int x = 0; x < (c.splitAcross ? picture.width() / 2 : picture.width()); ++x)
            picture.setPixel(x, y, qRgb(255, 0, 0));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(movie->quickLookImagePath()).path()));
    ASSERT_TRUE(picture.save(movie->quickLookImagePath(), "jpg", 95));

    const QImage thumbnail = XRMovieListThumbnailLoader::makeThumbnail(*movie, c.frame, c.ratio);
    ASSERT_EQ(thumbnail.size(), c.frame * c.ratio);
    EXPECT_EQ(thumbnail.devicePixelRatio(), c.ratio);
    EXPECT_EQ(qAlpha(thumbnail.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(thumbnail.pixel(thumbnail.width() - 1, thumbnail.height() - 1)), 0);
    // A quarter in from each side of the split: one colour each, so the cut was even.
    const int w = thumbnail.width(), h = thumbnail.height();
    const QPoint first = c.splitAcross ? QPoint(w / 4, h / 2) : QPoint(w / 2, h / 4);
    const QPoint second = c.splitAcross ? QPoint(3 * w / 4, h / 2) : QPoint(w / 2, 3 * h / 4);
    const QRgb a = thumbnail.pixel(first), b = thumbnail.pixel(second);
    EXPECT_GT(qRed(a), 200);
    EXPECT_LT(qBlue(a), 60);
    EXPECT_GT(qBlue(b), 200);
    EXPECT_LT(qRed(b), 60);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, MovieListThumbnail,
    testing::Values(ThumbnailCase{"WideIntoSquare", {800, 200}, true, {100, 100}, 1},
                    ThumbnailCase{"TallIntoSquare", {200, 800}, false, {100, 100}, 1},
                    ThumbnailCase{"RecordingIntoRowAtScale2", {640, 360}, true, {222, 134}, 2},
                    ThumbnailCase{"SmallerThanItsFrame", {64, 36}, true, {222, 134}, 1}),
    [](const testing::TestParamInfo<ThumbnailCase>& info) { return std::string(info.param.name); });

// Recordings without a stored preview: every thumbnail asked for makes one from the recording's frames, which a
// hook here notes instead.
class MovieListThumbnails : public testing::Test
{
protected:
    void SetUp() override
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < kRecordings; ++i) {
            const QString package = m_root.filePath(QStringLiteral("Take %1.plmovie").arg(i));
            ASSERT_TRUE(moviesfixtures::writeNumberedRecording(package, 2, 30, now.addSecs(-60 * i)));
            platform::Error error;
            auto movie = XRCapturedMovie::initWithMovieFolderPath(package, &error);
            ASSERT_TRUE(movie) << qPrintable(error.description());
            m_movies.push_back(movie);
        }
        XRCapturedMovie::setPreviewFrameHook([this](XRCapturedMovie& movie, double) -> std::optional<QImage> {
            std::lock_guard lock(m_mutex);
            m_made.insert(movie.name());
            QImage frame(64, 36, QImage::Format_RGB32);
            frame.fill(Qt::darkCyan);
            return frame;
        });
    }
    void TearDown() override { XRCapturedMovie::setPreviewFrameHook(&XRFrameRetriever::previewImage); }

    std::set<QString> made()
    {
        std::lock_guard lock(m_mutex);
        return m_made;
    }

    static constexpr int kRecordings = 30;
    QTemporaryDir m_root;
    XRMovieListViewController::Movies m_movies;
    std::mutex m_mutex;
    std::set<QString> m_made;  // guarded by m_mutex
};

TEST_F(MovieListThumbnails, AreMadeOnlyForTheRowsOnScreenAndTheScreenAhead)
{
    XRMovieListViewController list;
    list.setExportLookup([](const XRCapturedMovie&) { return 0u; },
                         [](const XRCapturedMovie&) { return std::vector<std::shared_ptr<XRExport>>(); });
    list.resize(260, 3 * XRMovieListViewController::kNormalRowHeight);
    list.changeCapturedMovies(m_movies, nullptr, {});
    list.show();
    // Newest first: "Take 0" at the top, three rows on screen.
    ASSERT_TRUE(testsupport::spinUntil([&] { return made().size() >= 3; }));
    testsupport::spinFor(300);
    std::set<QString> shown = made();
    EXPECT_EQ(shown, (std::set<QString>{QStringLiteral("Take 0"), QStringLiteral("Take 1"), QStringLiteral("Take 2")}));

    // A jump to the end: the last screen, and the screen beyond it in the direction of travel (none), but nothing
    // of the rows passed over.
    list.tableView()->verticalScrollBar()->setValue(list.tableView()->verticalScrollBar()->maximum());
    // The rows on screen are made one after another, in no promised order: wait for the screen's whole.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        const std::set<QString> now = made();
        return now.count(QStringLiteral("Take 29")) == 1 && now.count(QStringLiteral("Take 27")) == 1;
    }));
    testsupport::spinFor(300);
    shown = made();
    for (int i = 3; i < kRecordings - 4; ++i)
        EXPECT_EQ(shown.count(QStringLiteral("Take %1").arg(i)), 0u) << "Take " << i;

    // Paging back up one screen asks for the screen above it too, made before it is reached.
    list.tableView()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    ASSERT_TRUE(testsupport::spinUntil([&] { return made().count(QStringLiteral("Take 22")) == 1; }));
    testsupport::spinFor(300);
    shown = made();
    for (int i = 3; i < 20; ++i)
        EXPECT_EQ(shown.count(QStringLiteral("Take %1").arg(i)), 0u) << "Take " << i;
}

}  // namespace
