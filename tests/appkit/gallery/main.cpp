// The kit's gallery: every control on a page, light and dark, each page written as a PNG of its grab(). For
// looking at the kit by eye and for the test that runs it; never installed.
//
//   appkit_gallery <output folder> [--show]

#include "appkit/MVDisclosureButton.h"
#include "appkit/MVFilteringMenu.h"
#include "appkit/MVGradientTableView.h"
#include "appkit/MVInputPanel.h"
#include "appkit/MVNSImageView.h"
#include "appkit/MVNSSegmentedControl.h"
#include "appkit/MVSimpleColoredView.h"
#include "appkit/MVTabBarControl.h"
#include "appkit/MVTexturedTabStyle.h"
#include "appkit/MVTableView.h"
#include "appkit/MVToolbarMenuButton.h"
#include "appkit/ResourceBundle.h"
#include "foundation/AppearanceAdditions.h"
#include "foundation/BezierPathAdditions.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFormLayout>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>

using namespace appkit;

namespace {

QPalette paletteFor(bool dark)
{
    QPalette palette(dark ? QColor(0x35, 0x35, 0x35) : QColor(0xef, 0xef, 0xef));
    palette.setColor(QPalette::Base, dark ? QColor(0x1e, 0x1e, 0x1e) : Qt::white);
    palette.setColor(QPalette::Text, dark ? Qt::white : Qt::black);
    palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
    palette.setColor(QPalette::ButtonText, dark ? Qt::white : Qt::black);
    return palette;
}

// Paths drawn with the kit's additions: strokes inside and outside, shadows, rounded corners, text outlines.
class DrawingView : public QWidget
{
public:
    DrawingView() { setFixedSize(360, 120); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0, height());
        painter.scale(1, -1);  // the kit's drawing counts y up
        const QColor ink = mv_isDark(palette()) ? Qt::white : Qt::black;
        platform::BezierPath rounded = bezierPathWithRoundedRect(QRectF(10, 20, 80, 60), kCornerMinXMinY | kCornerMaxXMaxY, 16);
        rounded.setLineWidth(3);
        painter.setPen(QPen(ink));
        strokeInside(rounded, painter);
        platform::BezierPath square = platform::BezierPath::rect(QRectF(110, 20, 70, 60));
        square.setLineWidth(3);
        strokeOutside(square, painter);
        drawInnerShadow(platform::BezierPath::ovalInRect(QRectF(200, 20, 60, 60)), painter,
                        shadowWithColor(QColor(0, 0, 0, 160), 4, QSizeF(0, -2)));
        platform::BezierPath text = bezierPathWithString(QStringLiteral("Kit"), QFont(QStringLiteral("DejaVu Sans"), 28));
        text.transform(QTransform::fromTranslate(280, 35));
        text.fill(painter, ink);
    }
};

QWidget* controlsPage()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    auto* segments = new MVNSSegmentedControl;
    segments->setSegmentCount(3);
    segments->setLabel(QStringLiteral("Screen"), 0);
    segments->setLabel(QStringLiteral("Window"), 1);
    segments->setLabel(QStringLiteral("Area"), 2);
    segments->setSelectedSegment(1);
    form->addRow(QStringLiteral("Segmented control"), segments);

    auto* coloured = new MVSimpleColoredView;
    coloured->setFixedSize(200, 30);
    form->addRow(QStringLiteral("Coloured view"), coloured);

    auto* header = new MVSimpleColoredView;
    header->setFixedSize(200, 24);
    header->setBackgroundColor(QColor(60, 60, 60));
    auto* collapsed = new MVDisclosureButton(header);
    collapsed->move(4, 4);
    auto* expanded = new MVDisclosureButton(header);
    expanded->setChecked(true);
    expanded->move(28, 4);
    auto* native = new MVDisclosureButton(header);
    native->setDisclosureStyle(1);
    native->move(52, 4);
    form->addRow(QStringLiteral("Disclosure buttons"), header);

    auto* toolbarButton = new MVToolbarMenuButton;
    toolbarButton->setIcon(QIcon(QPixmap::fromImage(MVFilteringMenuSearchView::filterImage(4))));
    toolbarButton->setIconSize(QSize(24, 16));
    toolbarButton->setFixedSize(48, 32);
    toolbarButton->setShowsMenuIndicator(true);
    form->addRow(QStringLiteral("Toolbar menu button"), toolbarButton);

    auto* image = new MVNSImageView;
    image->setPixmap(QPixmap::fromImage(kitImageNamed(QStringLiteral("ExpandedTriangleWhite")).representations().first()));
    form->addRow(QStringLiteral("Image view"), image);
    form->addRow(QStringLiteral("Drawing"), new DrawingView);
    return page;
}

QWidget* tablesPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* model = new QStandardItemModel(6, 2, page);
    for (int row = 0; row < 6; ++row) {
        model->setItem(row, 0, new QStandardItem(QStringLiteral("Recording %1").arg(row + 1)));
        model->setItem(row, 1, new QStandardItem(QStringLiteral("0:%1").arg(10 + row * 7)));
    }
    auto* table = new MVTableView;
    table->setModel(model);
    table->selectRow(1);
    layout->addWidget(table);
    auto* gradient = new MVGradientTableView;
    gradient->setModel(model);
    gradient->setActiveRowSelectionGradient(activeGradientForTigerFinderSidebar());
    gradient->setInactiveRowSelectionGradient(inactiveGradientForLeopardFinderSidebar());
    gradient->setShowGrid(false);
    for (int row : {0, 1, 2, 4})
        gradient->selectionModel()->select(model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    layout->addWidget(gradient);
    return page;
}

QWidget* panelPage()
{
    auto* panel = new MVInputPanel;
    panel->setTitle(QStringLiteral("Name the new preset"));
    panel->setMessage(QStringLiteral("The preset keeps the movie's size, frame rate and audio settings."));
    panel->setStringValue(QStringLiteral("Webcam 720p"));
    panel->layoutPanel();
    return panel;
}

// The add button shows for a delegate that adds tabs.
class GalleryTabDelegate : public QObject, public MVTabBarControlDelegate
{
public:
    using QObject::QObject;
    bool implements(Method method) const override { return method == Method::AddNewTab; }
    void addNewTabInTabView(MVTabView* tabView) override
    {
        tabView->addTabViewItem(std::make_shared<MVTabViewItem>(QStringLiteral("Untitled")));
    }
};

MVTabBarControl* galleryTabBar(QWidget* page, const QStringList& labels, std::shared_ptr<MVTabStyle> style)
{
    auto* tabView = new MVTabView(page);
    for (const QString& label : labels)
        tabView->addTabViewItem(std::make_shared<MVTabViewItem>(label));
    auto* bar = new MVTabBarControl;
    bar->setFixedSize(510, 24);
    if (style)
        bar->setStyle(std::move(style));
    bar->setDelegate(new GalleryTabDelegate(page));
    bar->setTabView(tabView);
    tabView->selectTabViewItemAtIndex(1);
    return bar;
}

QWidget* tabBarsPage()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    MVTabBarControl* overflowing = galleryTabBar(
        page, {"Screen Recording.mov", "Webcam.mov", "Keynote Demo.mov", "Tutorial – Part 2.mov", "Bug report.mov"}, nullptr);
    form->addRow(QStringLiteral("Flat, overflowing"), overflowing);
    MVTabBarControl* coloured = galleryTabBar(page, {"Exporting…", "Colour", "Plain"}, nullptr);
    MVTabViewItemPtr exporting = coloured->tabView()->tabViewItemAtIndex(0);
    exporting->setReportsProcessing(true);
    coloured->tabView()->removeTabViewItem(exporting.get());
    coloured->tabView()->insertTabViewItem(exporting, 0);
    exporting->setProcessing(true);
    coloured->tabView()->tabViewItemAtIndex(1)->setColor(QColor(70, 120, 200));
    coloured->tabView()->selectTabViewItemAtIndex(1);
    form->addRow(QStringLiteral("Flat, colour and spinner"), coloured);
    form->addRow(QStringLiteral("Textured"), galleryTabBar(page, {"Record", "Movies", "Export"}, std::make_shared<MVTexturedTabStyle>()));
    form->addRow(QStringLiteral("Textured, overflowing"),
                 galleryTabBar(page, {"One", "Two", "Three", "Four", "Five", "Six"}, std::make_shared<MVTexturedTabStyle>()));
    return page;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: appkit_gallery <output folder> [--show]\n");
        return 2;
    }
    const QDir output(arguments.at(1));
    if (!QDir().mkpath(output.path())) {
        std::fprintf(stderr, "appkit_gallery: cannot make %s\n", qPrintable(output.path()));
        return 1;
    }
    const std::pair<const char*, std::function<QWidget*()>> pages[] = {
        {"controls", controlsPage}, {"tables", tablesPage}, {"input-panel", panelPage}, {"tab-bars", tabBarsPage}};
    int written = 0;
    for (bool dark : {false, true}) {
        QApplication::setPalette(paletteFor(dark));
        for (const auto& [name, make] : pages) {
            QWidget* page = make();
            page->setPalette(paletteFor(dark));
            page->adjustSize();
            page->show();
            QApplication::processEvents();
            const QString file = output.filePath(QStringLiteral("%1-%2.png").arg(QLatin1String(name), dark ? QStringLiteral("dark") : QStringLiteral("light")));
            if (!page->grab().save(file)) {
                std::fprintf(stderr, "appkit_gallery: cannot write %s\n", qPrintable(file));
                return 1;
            }
            ++written;
            if (!arguments.contains(QStringLiteral("--show")))
                delete page;
        }
    }
    std::printf("appkit_gallery: %d pages\n", written);
    return arguments.contains(QStringLiteral("--show")) ? app.exec() : 0;
}
