// The movie list as a person uses it on an X server of the test's own: "Show in Folder" reaching a file manager
// the test serves on the session bus (and the folder opened where none answers), a package without its index
// listed for repair and repaired from its menu, and packages dropped from elsewhere moved into the library.

#include "MoviesFixtures.h"
#include "MoviesInput.h"

#include "app/movies-ui/XRMovieListViewController.h"
#include "app/movies-ui/XRMoviePreviewAreaViewController.h"
#include "app/movies-ui/XRMoviePreviewView.h"
#include "app/movies-ui/XRMoviesViewController.h"
#include "app/movies-ui/XRPixelBufferView.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "platform/UserDefaultsStore.h"

#include <QDBusConnection>
#include <QDrag>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using moviesinput::ServerInput;

// Answers ShowItems as a desktop's file manager does, and remembers what it was asked to show.
class FileManagerStub : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown << uris; }
};

// A window elsewhere on the desktop that drags the given files away when pressed.
class DragSource : public QLabel
{
public:
    explicit DragSource(QList<QUrl> urls) : QLabel(QStringLiteral("drag me")), m_urls(std::move(urls))
    {
        setMinimumSize(120, 80);
    }

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls(m_urls);
        drag->setMimeData(data);
        drag->exec(Qt::MoveAction | Qt::CopyAction);
    }

private:
    QList<QUrl> m_urls;
};

class MoviesList : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X server";
        kept = library.filePath(QStringLiteral("Kept.plmovie"));
        ASSERT_TRUE(moviesfixtures::writeNumberedRecording(kept, 30, 30, QDateTime::currentDateTimeUtc()));
    }
    void TearDown() override
    {
        window.reset();
        controller.reset();
    }
    void open(int expectedRows)
    {
        platform::UserDefaultsStore::standard().setValue(XRCapturedMovieManager::kMoviesFolderPathKey, library.path());
        XRCapturedMovieManager::sharedInstance().reloadCapturedMovies();
        controller = std::make_unique<XRMoviesViewController>();
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(controller->view());
        window->resize(controller->desiredSize().boundedTo(QGuiApplication::primaryScreen()->size()));
        window->move(0, 0);
        window->show();
        ASSERT_TRUE(testsupport::spinUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        ASSERT_TRUE(testsupport::spinUntil([&] { return list()->rowCount() == expectedRows; })) << list()->rowCount();
        ServerInput::pump(300);
    }
    XRMovieListViewController* list() const { return controller->movieListViewController(); }
    QWidget* viewport() const { return list()->tableView()->viewport(); }
    QPoint rowCentre(int row) const
    {
        return list()->tableView()->visualItemRect(list()->tableView()->item(row)).center();
    }
    // Right-clicks the row and chooses `item` from its menu.
    void chooseFromRowMenu(int row, const QString& item)
    {
        ASSERT_TRUE(input.chooseFromContextMenu(viewport(), rowCentre(row), item)) << qPrintable(item);
    }

    QTemporaryDir library;
    QString kept;
    std::unique_ptr<XRMoviesViewController> controller;
    std::unique_ptr<QWidget> window;
    ServerInput input;
};

TEST_F(MoviesList, ShowInFolderReachesTheFileManagerOnTheBusAndOpensTheFolderWithoutOne)
{
    open(1);
    FileManagerStub fileManager;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    chooseFromRowMenu(0, QStringLiteral("Show in Folder"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !fileManager.shown.isEmpty(); }));
    EXPECT_EQ(fileManager.shown, QStringList{QUrl::fromLocalFile(kept).toString()});

    // Without a file manager on the bus the desktop's opener gets the folder holding the package.
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QTemporaryDir bin;
    const QString record = bin.filePath(QStringLiteral("opened"));
    QFile opener(bin.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.part' && mv '%1.part' '%1'\n").arg(record).toUtf8());
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + path);
    chooseFromRowMenu(0, QStringLiteral("Show in Folder"));
    const bool opened = testsupport::spinUntil([&] { return QFile::exists(record); }, 8000);
    qputenv("PATH", path);
    ASSERT_TRUE(opened) << "the folder was not opened";
    QFile recorded(record);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(QUrl(QString::fromUtf8(recorded.readAll())).toLocalFile(), library.path());
    EXPECT_EQ(fileManager.shown.size(), 1) << "nothing more was shown";
}

TEST_F(MoviesList, APackageWithoutItsIndexIsListedForRepairAndPlaysOnceRepaired)
{
    const QString broken = library.filePath(QStringLiteral("Broken.plmovie"));
    ASSERT_TRUE(moviesfixtures::writeNumberedRecording(broken, 20, 30, QDateTime::currentDateTimeUtc().addSecs(-60)));
    ASSERT_TRUE(QFile::remove(QDir(broken).filePath(XRCapturedMovie::kVideoIndexFileName)));
    open(2);
    // Rows to repair come first, as their names, with no recording behind them.
    EXPECT_FALSE(list()->movieForRow(0));
    EXPECT_EQ(list()->tableView()->item(0)->text(), QStringLiteral("Broken"));
    ASSERT_TRUE(list()->movieForRow(1));
    EXPECT_EQ(list()->movieForRow(1)->name(), QStringLiteral("Kept"));
    // A click on it selects nothing.
    input.click(viewport(), rowCentre(0));
    ServerInput::pump(200);
    ASSERT_TRUE(controller->selectedMovie());
    EXPECT_EQ(controller->selectedMovie()->name(), QStringLiteral("Kept"));

    chooseFromRowMenu(0, QStringLiteral("Repair Movie"));
    ASSERT_TRUE(testsupport::spinUntil([&] {
        return list()->rowCount() == 2 && list()->movieForRow(0) && list()->movieForRow(1);
    }, 10000)) << "the repaired package is listed as a recording";
    EXPECT_TRUE(QFile::exists(QDir(broken).filePath(XRCapturedMovie::kVideoIndexFileName)));
    const int row = list()->movieForRow(0)->name() == QStringLiteral("Broken") ? 0 : 1;
    input.click(viewport(), rowCentre(row));
    ASSERT_TRUE(testsupport::spinUntil([&] {
        return controller->selectedMovie() && controller->selectedMovie()->name() == QStringLiteral("Broken");
    }));
    XRMoviePreviewView* preview = controller->moviePreviewAreaViewController()->moviePreviewView();
    preview->seekToTime(10 / 30.0);
    ASSERT_TRUE(testsupport::spinUntil([&] {
        const QImage pixels = moviesinput::serverPixels(preview->videoView());
        return moviesfixtures::readNumber(pixels, QRectF(0, 0, pixels.width(), pixels.height())) == 10;
    })) << "frame 10 of the repaired recording shows";
}

TEST_F(MoviesList, PackagesDroppedFromElsewhereMoveIntoTheLibraryAndOthersAreRefused)
{
    QTemporaryDir elsewhere;
    const QString dropped = elsewhere.filePath(QStringLiteral("Dropped.plmovie"));
    ASSERT_TRUE(moviesfixtures::writeNumberedRecording(dropped, 10, 30, QDateTime::currentDateTimeUtc().addSecs(60)));
    const QString text = elsewhere.filePath(QStringLiteral("notes.txt"));
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a recording");
    notes.close();
    open(1);

    auto drop = [&](const QList<QUrl>& urls) {
        DragSource source(urls);
        source.move(window->width() + 20, 40);
        source.show();
        testsupport::spinUntil([&] { return source.windowHandle() && source.windowHandle()->isExposed(); });
        ServerInput::pump(200);
        const QPoint from = ServerInput::global(&source, source.rect().center());
        const QPoint to = ServerInput::global(viewport(), QPoint(viewport()->width() / 2, viewport()->height() - 40));
        // The press starts the drag's own loop; the motion and the release are sent from inside it.
        std::vector<std::function<void()>> steps{[&] { input.moveTo(from); }, [&] { input.press(); }};
        for (int i = 1; i <= 12; ++i)
            steps.push_back([&, i] { input.moveTo(from + (to - from) * i / 12); });
        steps.push_back([] {});
        steps.push_back([&] { input.release(); });
        ASSERT_TRUE(ServerInput::runSteps(std::move(steps), 50));
        ServerInput::pump(300);
    };

    // A file that is no recording is refused and stays where it was.
    drop({QUrl::fromLocalFile(text)});
    EXPECT_TRUE(QFile::exists(text));
    EXPECT_EQ(list()->rowCount(), 1);

    drop({QUrl::fromLocalFile(dropped)});
    ASSERT_TRUE(testsupport::spinUntil([&] { return list()->rowCount() == 2; })) << "the dropped package is listed";
    EXPECT_FALSE(QFileInfo::exists(dropped)) << "moved, not copied";
    EXPECT_TRUE(QFileInfo(library.filePath(QStringLiteral("Dropped.plmovie"))).isDir());
    EXPECT_EQ(list()->movieForRow(0)->name(), QStringLiteral("Dropped"));
}

}  // namespace

#include "MoviesListWindowTest.moc"
