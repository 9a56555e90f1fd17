// The sheets the library asks the application for while it repairs a damaged recording: the question is a
// warning, the report that the repair worked is not; each answers with the button clicked.

#include "app/shell/engine/XRShellRole.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "tests/common/RecordingPackageFixture.h"

#include "PanesTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace {

QMessageBox* openBox(const QString& text)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible() && box->text() == text)
            return box;
    }
    return nullptr;
}

void click(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == title) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << title.toStdString();
}

TEST(EngineSheets, TheRepairAsksWithAWarningAndReportsItsSuccessWithoutOne)
{
    shelltest::WithApplication application;
    shelltest::freshStandardDefaults();
    installEngineServices();

    storetest::RecordingPackage package(QStringLiteral("Damaged.plmovie"));
    package.writeInfo();
    package.writeVideo();
    {
        // A cut index: the recording needs its index rebuilt.
        QFile index(package.file(QStringLiteral("Video.index")));
        ASSERT_TRUE(index.resize(20));
    }
    XRCapturedMovieManager::sharedInstance().askToRepairMovieAtPath(package.path());

    const QString question = QStringLiteral(
        "This recording has some internal inconsistencies which need to be repaired before it can be used.");
    ASSERT_TRUE(shelltest::waitUntil([&] { return openBox(question) != nullptr; }));
    EXPECT_EQ(openBox(question)->icon(), QMessageBox::Warning);
    click(openBox(question), QStringLiteral("Repair"));

    const QString success = QStringLiteral("Repairing the recording succeeded!");
    ASSERT_TRUE(shelltest::waitUntil([&] { return openBox(success) != nullptr; }, 30000));
    QMessageBox* box = openBox(success);
    EXPECT_EQ(box->icon(), QMessageBox::Information) << "a success is no warning";
    EXPECT_EQ(box->informativeText(), QStringLiteral("The repair process has finished."));
    click(box, QStringLiteral("OK"));
    EXPECT_TRUE(shelltest::waitUntil([&] { return openBox(success) == nullptr; }));
}

}  // namespace
