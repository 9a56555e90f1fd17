// The export list as a person uses it: real exports run by plexporter, the window on the test's own X server,
// clicks through XTest.

#include "ExportFixtures.h"
#include "XTestInput.h"

#include "app/movies-ui/XRExportListWindowController.h"
#include "app/movies-ui/XRMoviesViewController.h"
#include "tests/common/ScopedFileSizeLimit.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using exportfixtures::beginExport;
using exportfixtures::movieNamed;
using xtestinput::Input;

class ExportList : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return;
        s_library = new QTemporaryDir;
        // "Long" runs long enough to be cancelled or killed midway; "Short" ends at once.
        ASSERT_TRUE(exportfixtures::makeLibrary(s_library->path(), {{QStringLiteral("Long"), 1800}, {QStringLiteral("Short"), 30}}));
    }
    static void TearDownTestSuite()
    {
        delete s_library;
        s_library = nullptr;
    }
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X server";
        exportfixtures::useRealExportProcess();
        list = XRExportListWindowController::sharedInstance();
    }
    void TearDown() override
    {
        if (!list)
            return;
        for (const auto& record : XRExportManager::sharedInstance()->allExports())
            XRExportManager::sharedInstance()->cancelExport(record);
        testsupport::spinUntil([] { return XRExportManager::sharedInstance()->numberOfMoviesBeingExported() == 0; });
        list->window()->hide();
    }

    void showList()
    {
        list->showWindow();
        ASSERT_TRUE(testsupport::spinUntil([&] { return list->window()->windowHandle() && list->window()->windowHandle()->isExposed(); }));
        Input::pump(200);
    }
    QString detail(int row) const
    {
        XRExportListTableCellView* cell = list->cellForRow(row);
        return cell ? cell->detailField()->text() : QStringLiteral("<no cell>");
    }
    void clickRow(int row)
    {
        QListWidget* table = list->exportList();
        input.click(Input::global(table->viewport(), table->visualItemRect(table->item(row)).center()));
    }
    QString destination(const QString& name) const { return scratch.filePath(name); }
    void saveScreenshot(const QString& name) const
    {
        const QByteArray folder = qgetenv("TESSARO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QWidget* window = list->window();
        window->screen()->grabWindow(0, window->x(), window->y(), window->frameGeometry().width(), window->frameGeometry().height())
            .save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    static QTemporaryDir* s_library;
    XRExportListWindowController* list = nullptr;
    QTemporaryDir scratch;
    Input input;
};

QTemporaryDir* ExportList::s_library = nullptr;

TEST_F(ExportList, CancellingARunningExportShowsCancelledToTheEnd)
{
    const auto record = beginExport(movieNamed(QStringLiteral("Long")), destination(QStringLiteral("Long.mp4")));
    ASSERT_TRUE(record);
    showList();
    ASSERT_EQ(list->exports().size(), 1u);
    ASSERT_TRUE(testsupport::spinUntil([&] { return record->status() == XRExport::StatusExporting && record->state(); }, 30000));
    EXPECT_FALSE(list->cancelButton()->isEnabled()) << "nothing selected";
    clickRow(0);
    ASSERT_TRUE(testsupport::spinUntil([&] { return list->cancelButton()->isEnabled(); }));
    EXPECT_EQ(list->cellForRow(0)->textField()->text(), QStringLiteral("Long"));
    EXPECT_EQ(list->cellForRow(0)->destinationField()->text(), QStringLiteral("Long.mp4"));
    saveScreenshot(QStringLiteral("export-list-running"));
    input.click(list->cancelButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return detail(0) == QStringLiteral("Cancelled"); }));
    ASSERT_TRUE(testsupport::spinUntil([&] { return record->status() == XRExport::StatusDone; }, 30000));
    Input::pump(100);
    EXPECT_EQ(detail(0), QStringLiteral("Cancelled")) << "a running export the user cancelled never reads Done";
    EXPECT_TRUE(list->finishErrorForExport(*record).isNull());
    EXPECT_FALSE(list->cellForRow(0)->progressIndicator()->isVisible());
    EXPECT_FALSE(list->cancelButton()->isEnabled()) << "a finished row cannot be cancelled";
}

TEST_F(ExportList, FinishedRowsStayUntilClearAndGoWhenTheWindowOpensAgain)
{
    showList();
    const auto first = beginExport(movieNamed(QStringLiteral("Short")), destination(QStringLiteral("First.mp4")));
    ASSERT_TRUE(first);
    ASSERT_TRUE(testsupport::spinUntil([&] { return list->exports().size() == 1 && first->status() == XRExport::StatusDone; }, 60000));
    ASSERT_TRUE(testsupport::spinUntil([&] { return detail(0) == QStringLiteral("Done"); }));
    EXPECT_TRUE(QFileInfo(destination(QStringLiteral("First.mp4"))).size() > 0);
    // A finished row and a running one: Clear takes only the finished.
    const auto running = beginExport(movieNamed(QStringLiteral("Long")), destination(QStringLiteral("Running.mp4")));
    ASSERT_TRUE(testsupport::spinUntil([&] { return list->exports().size() == 2; }));
    EXPECT_EQ(list->exports().front(), running) << "newest first";
    saveScreenshot(QStringLiteral("export-list-done-and-running"));
    input.click(list->clearButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return list->exports().size() == 1; }));
    EXPECT_EQ(list->exports().front(), running);
    XRExportManager::sharedInstance()->cancelExport(running);
    ASSERT_TRUE(testsupport::spinUntil([&] { return running->status() == XRExport::StatusDone; }, 30000));
    EXPECT_EQ(list->exports().size(), 1u) << "stays, finished, while the window is open";

    list->window()->hide();
    const auto whileClosed = beginExport(movieNamed(QStringLiteral("Short")), destination(QStringLiteral("Closed.mp4")));
    ASSERT_TRUE(testsupport::spinUntil([&] { return whileClosed->status() == XRExport::StatusDone; }, 60000));
    showList();
    EXPECT_TRUE(list->exports().empty()) << "what finished before the window opened is cleared";
}

TEST_F(ExportList, AFullDiskFailsTheRowWithItsReasonAndLeavesNoFile)
{
    const QString path = destination(QStringLiteral("Full.mp4"));
    std::shared_ptr<XRExport> record;
    {
        // plexporter inherits the limit when it starts, which is at once: the queue is empty.
        const testcommon::ScopedFileSizeLimit limit(48 * 1024);
        ASSERT_TRUE(limit.isSet());
        record = beginExport(movieNamed(QStringLiteral("Long")), path);
        ASSERT_TRUE(record);
        ASSERT_TRUE(testsupport::spinUntil([&] { return record->status() != XRExport::StatusQueued; }));
    }
    showList();
    ASSERT_TRUE(testsupport::spinUntil([&] { return record->status() == XRExport::StatusDone; }, 60000));
    Input::pump(100);
    const platform::Error error = list->finishErrorForExport(*record);
    ASSERT_FALSE(error.isNull());
    EXPECT_TRUE(detail(0).startsWith(QStringLiteral("Failed"))) << detail(0).toStdString();
    EXPECT_TRUE(detail(0).contains(error.localizedDescription())) << detail(0).toStdString();
    EXPECT_FALSE(error.localizedDescription().isEmpty());
    saveScreenshot(QStringLiteral("export-list-failed"));
    EXPECT_FALSE(QFileInfo::exists(path)) << "a failed export leaves no partial movie";
}

TEST_F(ExportList, AKilledExportProcessFailsTheRow)
{
    const auto record = beginExport(movieNamed(QStringLiteral("Long")), destination(QStringLiteral("Killed.mp4")));
    ASSERT_TRUE(record);
    showList();
    ASSERT_TRUE(testsupport::spinUntil([&] {
        const auto state = record->state();
        return record->task() && state && state->progress() > 0;
    }, 30000));
    ASSERT_EQ(::kill(pid_t(record->task()->processId()), SIGKILL), 0);
    ASSERT_TRUE(testsupport::spinUntil([&] { return record->status() == XRExport::StatusDone; }, 30000));
    Input::pump(100);
    EXPECT_TRUE(detail(0).startsWith(QStringLiteral("Failed"))) << detail(0).toStdString();
    EXPECT_FALSE(list->finishErrorForExport(*record).isNull());
}

TEST_F(ExportList, ASecondExportOfOneRecordingOpensTheWindow)
{
    XRMoviesViewController movies;
    XRMoviesViewController::setExportPresetOptionsHook([](const QString&) {
        return exportfixtures::h264Options(*movieNamed(QStringLiteral("Long")));
    });
    const auto movie = movieNamed(QStringLiteral("Long"));
    platform::Error error;
    ASSERT_TRUE(movies.exportMovie(movie, QStringLiteral("Any"), QUrl::fromLocalFile(destination(QStringLiteral("One.mp4"))), &error));
    Input::pump(100);
    EXPECT_FALSE(list->window()->isVisible()) << "one export opens nothing";
    ASSERT_TRUE(movies.exportMovie(movie, QStringLiteral("Any"), QUrl::fromLocalFile(destination(QStringLiteral("Two.mp4"))), &error));
    ASSERT_TRUE(testsupport::spinUntil([&] { return list->window()->isVisible(); }));
    EXPECT_EQ(list->exports().size(), 2u);
    XRMoviesViewController::setExportPresetOptionsHook({});
}

}  // namespace
