// The quick test behind the export panel: real quick-test exports by plexporter into the private folder, the
// result read back by ffprobe and by the quick test's own file player, and what each way out leaves on disk.

#include "ExportFixtures.h"

#include "app/movies-ui/quicktest/XRQuickTestExportMiddleMan.h"
#include "app/movies-ui/quicktest/XRQuickTestMovieSource.h"
#include "app/movies-ui/quicktest/XRQuickTestViewController.h"
#include "app/compositing/compositor/XRCompositedFrame.h"
#include "app/store/library/XRCapturedMovieOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using exportfixtures::movieNamed;

class QuickTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!qApp)
            return;
        s_library = new QTemporaryDir;
        ASSERT_TRUE(exportfixtures::makeLibrary(s_library->path(), {{QStringLiteral("Long"), 1800}, {QStringLiteral("Short"), 30}}));
    }
    static void TearDownTestSuite()
    {
        delete s_library;
        s_library = nullptr;
    }
    void SetUp() override
    {
        if (!qApp)
            GTEST_SKIP() << "no X server";
        exportfixtures::useRealExportProcess();
    }
    void TearDown() override
    {
        if (!qApp)
            return;
        for (const auto& record : XRExportManager::sharedInstance()->allExports())
            XRExportManager::sharedInstance()->cancelExport(record);
        testsupport::spinUntil([] { return XRExportManager::sharedInstance()->numberOfMoviesBeingExported() == 0; });
    }

    static void start(XRQuickTestViewController& page, const QString& name = QStringLiteral("Long"))
    {
        const auto movie = movieNamed(name);
        page.startExportingCapturedMovie(movie, exportfixtures::compositedOptions(exportfixtures::h264Options(*movie), true));
    }
    static QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }
    // The frame number a movie file shows at a time, read through the quick test's own player source.
    static int frameNumberAt(const QString& path, double seconds)
    {
        platform::Error error;
        const auto source = XRQuickTestMovieSource::create(path, &error);
        if (!source)
            return -2;
        const auto frame = source->frameAtTime(seconds);
        if (!frame || !frame->pixelBuffer())
            return -3;
        const auto& buffer = frame->pixelBuffer();
        const QImage image(buffer->baseAddress(), buffer->width(), buffer->height(), int(buffer->bytesPerRow()),
                           QImage::Format_ARGB32);
        return moviesfixtures::readNumber(image, QRectF(0, 0, image.width(), image.height()));
    }

    static QTemporaryDir* s_library;
};

QTemporaryDir* QuickTest::s_library = nullptr;

TEST_F(QuickTest, ResultHoldsFifteenSecondsFromTheTrimStartInAFolderOnlyWeCanEnter)
{
    const auto movie = movieNamed(QStringLiteral("Long"));
    // The export process reads the recording's trim from its options file.
    movie->options()->setTrimStartTime(5.0);
    platform::Error error;
    ASSERT_TRUE(movie->options()->save(&error));
    const auto untrim = qScopeGuard([&] {
        movie->options()->setTrimStartTime(0.0);
        movie->options()->save(&error);
    });
    XRQuickTestViewController page;
    QSignalSpy loading(&page, &XRQuickTestViewController::isLoadingMovieChanged);
    start(page);
    EXPECT_TRUE(page.isLoadingMovie());
    EXPECT_EQ(page.statusText(), QStringLiteral("Exporting…"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return page.hasLoadedMovie(); }, 60000));
    EXPECT_FALSE(page.isLoadingMovie());
    EXPECT_EQ(loading.count(), 2);

    const QFileInfo file(page.fileURL().toLocalFile());
    EXPECT_EQ(file.fileName(), QStringLiteral("Tessaro Quick Test.mp4"));
    EXPECT_EQ(file.absolutePath(), page.folderPath());
    const QFileInfo folder(page.folderPath());
    EXPECT_EQ(folder.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(page.folderPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());

    const QJsonObject probed = exportfixtures::probe(file.absoluteFilePath());
    EXPECT_NEAR(probed.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble(), 15.0, 0.1);
    EXPECT_EQ(probed.value(QStringLiteral("streams")).toArray().at(0).toObject().value(QStringLiteral("codec_name")).toString(),
              QStringLiteral("h264"));
    EXPECT_EQ(frameNumberAt(file.absoluteFilePath(), 0.0), 150 % 256) << "the first frame is the trim start's";
    EXPECT_EQ(frameNumberAt(file.absoluteFilePath(), 10.0), (150 + 300) % 256);
}

TEST_F(QuickTest, BackWhileLoadingCancelsTheExportAndLeavesNothing)
{
    XRQuickTestViewController page;
    start(page);
    const std::weak_ptr<XRQuickTestExportMiddleMan> holder = page.exportMiddleMan();
    const auto record = page.exportMiddleMan()->quickTestExport();
    ASSERT_TRUE(record);
    ASSERT_TRUE(testsupport::spinUntil([&] { return record->state() && record->state()->progress() > 0; }, 30000));
    page.cancel();
    EXPECT_FALSE(page.isLoadingMovie());
    EXPECT_FALSE(page.hasLoadedMovie());
    EXPECT_FALSE(page.exportMiddleMan());
    ASSERT_TRUE(testsupport::spinUntil([&] { return record->status() == XRExport::StatusDone; }, 30000));
    ASSERT_TRUE(testsupport::spinUntil([&] { return holder.expired(); })) << "the holder lets go of itself at the finish";
    EXPECT_TRUE(filesIn(page.folderPath()).isEmpty()) << filesIn(page.folderPath()).join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(page.hasLoadedMovie()) << "the late finish shows nothing";
}

TEST_F(QuickTest, ASecondTestGetsItsOwnNameAndReplacesTheFirstThenBackDeletesIt)
{
    XRQuickTestViewController page;
    start(page, QStringLiteral("Short"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return page.hasLoadedMovie(); }, 60000));
    const QString first = page.fileURL().toLocalFile();
    start(page, QStringLiteral("Short"));
    EXPECT_TRUE(QFileInfo::exists(first)) << "the shown result stays until it is replaced";
    ASSERT_TRUE(testsupport::spinUntil([&] { return !page.isLoadingMovie() && page.hasLoadedMovie(); }, 60000));
    const QString second = page.fileURL().toLocalFile();
    EXPECT_NE(second, first);
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("Tessaro Quick Test 2.mp4"));
    EXPECT_FALSE(QFileInfo::exists(first));
    ASSERT_TRUE(QFileInfo::exists(second));

    page.cancel();
    EXPECT_FALSE(page.hasLoadedMovie());
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_TRUE(filesIn(page.folderPath()).isEmpty());
}

TEST_F(QuickTest, AnotherExportsFinishChangesNothing)
{
    XRQuickTestViewController page;
    start(page, QStringLiteral("Short"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return page.hasLoadedMovie(); }, 60000));
    const QUrl shown = page.fileURL();
    QSignalSpy files(&page, &XRQuickTestViewController::fileURLChanged);
    QSignalSpy errors(&page, &XRQuickTestViewController::presentError);
    QSignalSpy progress(&page, &XRQuickTestViewController::progressChanged);
    QTemporaryDir scratch;
    const auto other = exportfixtures::beginExport(movieNamed(QStringLiteral("Short")), scratch.filePath(QStringLiteral("Other.mp4")));
    ASSERT_TRUE(other);
    ASSERT_TRUE(testsupport::spinUntil([&] { return other->status() == XRExport::StatusDone; }, 60000));
    EXPECT_EQ(page.fileURL(), shown);
    EXPECT_TRUE(page.hasLoadedMovie());
    EXPECT_TRUE(QFileInfo::exists(shown.toLocalFile()));
    EXPECT_EQ(files.count() + errors.count() + progress.count(), 0);
}

TEST_F(QuickTest, APageThatGoesTakesItsExportFileAndFolderWithIt)
{
    QString folder;
    std::weak_ptr<XRQuickTestExportMiddleMan> holder;
    std::shared_ptr<XRExport> record;
    {
        XRQuickTestViewController page;
        start(page);
        folder = page.folderPath();
        holder = page.exportMiddleMan();
        record = page.exportMiddleMan()->quickTestExport();
    }
    ASSERT_TRUE(record);
    ASSERT_TRUE(testsupport::spinUntil([&] { return record->status() == XRExport::StatusDone && holder.expired(); }, 30000));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !QFileInfo::exists(folder); })) << folder.toStdString();
}

}  // namespace
