// The movie list's texts read on their rows, as the X server shows them, in the dark look the movies view has and
// in a light one: the name and the line under it stand out from the row behind them, selected or not.

#include "MoviesFixtures.h"
#include "MoviesViewWindow.h"

#include "app/movies-ui/XRMovieListViewController.h"
#include "app/movies-ui/XRMoviesViewController.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "platform/UserDefaultsStore.h"
#include "tests/common/EventLoop.h"

#include <QApplication>
#include <QHash>
#include <QListWidget>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>

namespace listcontrast {

// Relative luminance of an sRGB colour, 0 (black) to 1 (white).
double luminance(QRgb p)
{
    const auto linear = [](int c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(p)) + 0.7152 * linear(qGreen(p)) + 0.0722 * linear(qBlue(p));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The pixels of `area` that stand out from the area's commonest colour (the row behind the text) by at least
// `ratio`: the strokes of a text a person can read there.
int pixelsStandingOut(const QImage& image, const QRect& area, double ratio)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), background = it.key();
    int standing = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            standing += contrast(image.pixel(x, y), background) >= ratio;
    return standing;
}

struct ListLook
{
    const char* name;
    bool light;  // the view's palette replaced by the style's light one
};

class MoviesListContrast : public testing::TestWithParam<ListLook> {};

TEST_P(MoviesListContrast, NamesAndDetailsStandOutFromTheirRowsSelectedOrNot)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X server";
    QTemporaryDir library;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(moviesfixtures::writeNumberedRecording(library.filePath(QStringLiteral("Morning stand-up.plmovie")), 30, 30, now));
    ASSERT_TRUE(moviesfixtures::writeNumberedRecording(library.filePath(QStringLiteral("Bug 4711.plmovie")), 60, 30,
                                                       now.addDays(-1)));
    platform::UserDefaultsStore::standard().setValue(XRCapturedMovieManager::kMoviesFolderPathKey, library.path());
    XRCapturedMovieManager::sharedInstance().reloadCapturedMovies();

    moviesfixtures::MoviesViewWindow view;
    ASSERT_TRUE(view.show([](XRMoviesViewController& controller) {
        if (GetParam().light)
            controller.view()->setPalette(QApplication::style()->standardPalette());
    }));
    XRMoviesViewController& controller = view.controller();
    QListWidget* rows = controller.movieListViewController()->tableView();
    ASSERT_TRUE(testsupport::spinUntil([&] { return rows->count() == 2 && controller.selectedMovie() != nullptr; }));
    const QColor base = rows->viewport()->palette().color(QPalette::Base);
    ASSERT_EQ(base.lightness() > 128, GetParam().light) << "the list's rows are not in the look under test";

    for (int row = 0; row < 2; ++row) {
        const QRect item = rows->visualItemRect(rows->item(row));
        const bool selected = rows->item(row)->isSelected();
        // Below the thumbnail: the name, then the date and the length.
        const QRect name(item.left() + 14, item.bottom() - 56, item.width() - 28, 22);
        const QRect detail(name.left(), name.bottom() + 2, name.width(), 18);
        QImage shown;
        int nameStrokes = 0, detailStrokes = 0;
        // Thumbnails and texts come in over a few repaints: wait for the row as it stays.
        testsupport::spinUntil([&] {
            shown = moviesfixtures::serverPicture(rows->viewport());
            nameStrokes = pixelsStandingOut(shown, name, 4.5);
            detailStrokes = pixelsStandingOut(shown, detail, 3.0);
            return nameStrokes >= 40 && detailStrokes >= 40;
        }, 5000);
        if (const QByteArray folder = qgetenv("TESSARO_SCREENSHOT_DIR"); !folder.isEmpty())
            shown.save(QString::fromLocal8Bit(folder) + QStringLiteral("/movies-list-%1.png").arg(QLatin1String(GetParam().name)));
        EXPECT_GE(nameStrokes, 40) << GetParam().name << " row " << row << (selected ? " (selected)" : "")
                                   << ": the name hardly stands out from its row";
        EXPECT_GE(detailStrokes, 40) << GetParam().name << " row " << row << (selected ? " (selected)" : "")
                                     << ": the date and length hardly stand out from their row";
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, MoviesListContrast,
                         testing::Values(ListLook{"dark", false}, ListLook{"light", true}),
                         [](const testing::TestParamInfo<ListLook>& info) { return std::string(info.param.name); });

}  // namespace listcontrast
