#include "app/shell/about/XRAboutWindowController.h"
#include "app/shell/preferences/XRPrefsRecordingViewController.h"
#include "app/shell/preferences/XRPrefsRemoteViewController.h"
#include "app/shell/preferences/XRPrefsVisualizersViewController.h"
#include "app/shell/preferences/XRPrefsWindowController.h"
#include "app/shell/progress/XRProgressPanel.h"
#include "app/shell/welcome/XRWelcomePermissionPages.h"
#include "app/shell/welcome/XRWelcomeTour.h"

#include "PanesTestSupport.h"
#include "tests/media/RemoteTestSupport.h"

#include "app/compositing/visualizers/XRVisualizerStyleManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

namespace {

QString screenshotFolder()
{
    const QString folder = QDir::current().filePath(QStringLiteral("shell-screenshots"));
    QDir().mkpath(folder);
    return folder;
}

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(45, 45, 48));
    palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
    palette.setColor(QPalette::Base, QColor(30, 30, 32));
    palette.setColor(QPalette::Text, QColor(230, 230, 230));
    palette.setColor(QPalette::Button, QColor(60, 60, 64));
    palette.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    palette.setColor(QPalette::Highlight, QColor(0x1f, 0x6f, 0xeb));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

// Every one-line text on the window has the room it needs.
void expectTextsFit(QWidget* window, const QString& name)
{
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window) || label->wordWrap() || label->text().isEmpty())
            continue;
        EXPECT_LE(label->sizeHint().width(), label->width() + 1) << name.toStdString() << ": " << label->text().toStdString();
    }
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(window) || button->text().isEmpty())
            continue;
        EXPECT_LE(button->sizeHint().width(), button->width() + 1) << name.toStdString() << ": " << button->text().toStdString();
    }
}

struct Look { const char* name; bool dark; };

// The larger side of the box around a picture's visible pixels.
int paintedExtent(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 32)
                box |= QRect(x, y, 1, 1);
    return std::max(box.width(), box.height());
}

class ShellWindowsLook : public shelltest::WithApplication, public testing::TestWithParam<Look>
{
protected:
    void SetUp() override
    {
        shelltest::freshStandardDefaults();
        XRVisualizerStyleManager::shared().resetForTesting();
        QApplication::setPalette(GetParam().dark ? darkPalette() : QApplication::style()->standardPalette());
        welcome::PermissionSources sources;
        sources.screen = [] { return qint64(3); };
        sources.camera = [] { return qint64(2); };
        sources.microphone = [] { return qint64(3); };
        sources.keyboard = [] { return false; };
        welcome::setPermissionSources(sources);
    }
    void TearDown() override
    {
        welcome::setPermissionSources({});
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
    void shoot(QWidget* window, const QString& what)
    {
        window->show();
        QCoreApplication::processEvents();
        expectTextsFit(window, what);
        const QImage image = window->grab().toImage();
        EXPECT_FALSE(image.isNull());
        image.save(QDir(screenshotFolder()).filePath(QStringLiteral("%1-%2.png").arg(what, QLatin1String(GetParam().name))));
    }
};

TEST_P(ShellWindowsLook, WelcomePagesAboutAndProgressFitTheirTexts)
{
    XRWelcomeTour tour;
    tour.showWelcome();
    for (const QString& page : tour.row()) {
        shoot(tour.window(), QStringLiteral("welcome-") + page);
        tour.goNext();
    }
    XRAboutWindowController about;
    about.showWindow();
    shoot(about.window(), QStringLiteral("about"));
    QWidget parent;
    parent.resize(500, 300);
    auto* panel = XRProgressPanel::progressPanelWithTitle(QStringLiteral("Moving movies folder\u2026"));
    panel->setMaxValue(100);
    panel->setDoubleValue(40);
    panel->setStatus(XRPrefsRecordingViewController::progressStatus(419430400, 1048576000, 629145600, 52428800));
    panel->beginSheetModalForWindow(&parent, {});
    shoot(panel, QStringLiteral("progress"));
    panel->cancel();
}

TEST_P(ShellWindowsLook, PanesFitTheirTexts)
{
    remotetest::LinkParts parts;
    auto link = parts.makeLink();
    XRPrefsWindowController controller({new XRPrefsRecordingViewController, new XRPrefsVisualizersViewController,
                                        new XRPrefsRemoteViewController(link.get())});
    controller.showWindow();
    // The offscreen platform knows no icon folders; an X11 desktop's platform finds the system's.
    const QStringList searchPaths = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths(searchPaths + QStringList{QStringLiteral("/usr/share/icons")});
    for (XRPreferencesModule* module : controller.modules()) {
        // The toolbar's pictures all fill the room it gives them, none a small one in the middle of it.
        EXPECT_GE(paintedExtent(module->image().pixmap(QSize(32, 32)).toImage()), 20) << module->identifier().toStdString();
        controller.switchToModule(module->identifier());
        shoot(controller.window(), QStringLiteral("pane-") + module->identifier());
    }
    QIcon::setThemeSearchPaths(searchPaths);
}

INSTANTIATE_TEST_SUITE_P(Looks, ShellWindowsLook, testing::Values(Look{"light", false}, Look{"dark", true}),
                         [](const testing::TestParamInfo<Look>& info) { return std::string(info.param.name); });

}  // namespace
