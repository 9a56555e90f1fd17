// The kit's gallery: every control on a page, light and dark, each page written as a PNG of its grab(). For
// looking at the kit by eye and for the test that runs it; never installed.
//
//   appkit_gallery <output folder> [--show]

#include "appkit/MVDisclosureButton.h"
#include "appkit/MVGrayButtons.h"
#include "appkit/MVGrayTableHeader.h"
#include "appkit/MVHUDControls.h"
#include "appkit/MVImageAndTextCell.h"
#include "appkit/MVInspectors.h"
#include "appkit/MVNSSplitView.h"
#include "appkit/MVSection.h"
#include "appkit/MVSectionView.h"
#include "appkit/MVSegmentedControl.h"
#include "appkit/MVShelfView.h"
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
#include <QHBoxLayout>
#include <QListView>
#include <QTableView>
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

// The segmented control in each of its styles.
QWidget* segmentedPage()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    const char* names[] = {"Aqua", "Unified (no look)", "Metal", "Small gray", "Square gradient", "Toolbar", "Large flat"};
    for (int style = 0; style <= 6; ++style) {
        auto* control = new MVSegmentedControl;
        control->setStyle(style);
        control->setSegmentCount(3);
        const char* titles[] = {"Screen", "Window", "Area"};
        for (int segment = 0; segment < 3; ++segment) {
            control->setTitle(QString::fromLatin1(titles[segment]), segment);
            control->setWidth(style == 6 ? 0 : 64, segment);
        }
        if (style == 4)
            control->setImage(kitImageNamed(QStringLiteral("ExpandedTriangleWhite")), 1);
        if (style == 6)
            control->setFixedWidth(300);
        control->setSelectedSegment(1);
        control->setEnabled(false, 2);
        control->setMinimumSize(control->sizeHint());
        form->addRow(QString::fromLatin1(names[style]), control);
    }
    return page;
}

// Collapsible sections in every header style, and the split view and shelf view.
QWidget* sectionsPage()
{
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    for (int style : {4, 0, 1, 2, 3, 5, 6}) {
        auto* view = new MVSectionView;
        view->setFixedSize(170, 230);
        view->setHeaderStyle(style);
        for (const char* title : {"General", "Audio", "Video"}) {
            auto* content = new QLabel(QStringLiteral("Style %1").arg(style));
            content->resize(170, 60);
            auto* section = new MVSection(QString::fromLatin1(title), content);
            view->addSection(section);
        }
        view->expandSection(view->sectionAtIndex(1), false);
        layout->addWidget(view);
    }
    return page;
}

QWidget* splitAndShelfPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* split = new MVNSSplitView(Qt::Horizontal);
    split->addWidget(new QLabel(QStringLiteral("Movies")));
    split->addWidget(new QLabel(QStringLiteral("Preview")));
    split->setDividerThickness(5);
    split->setDividerLineEdge(2);
    split->setFixedSize(420, 80);
    layout->addWidget(split);
    // The other looks: a thin divider filled with the line colour, and a thick one with its handle under the line.
    auto* looks = new QHBoxLayout;
    auto* thin = new MVNSSplitView(Qt::Horizontal);
    thin->setDividerStyle(MVNSSplitView::Thin);
    thin->setDividerThickness(1);
    thin->addWidget(new QLabel(QStringLiteral("Thin")));
    thin->addWidget(new QLabel(QStringLiteral("divider")));
    thin->setFixedSize(205, 60);
    looks->addWidget(thin);
    auto* handle = new MVNSSplitView(Qt::Vertical);
    handle->addWidget(new QLabel(QStringLiteral("Handle")));
    handle->addWidget(new QLabel(QStringLiteral("under the line")));
    handle->setDividerThickness(9);
    handle->setFixedSize(205, 60);
    looks->addWidget(handle);
    layout->addLayout(looks);
    auto* shelf = new MVShelfView(QRect(0, 0, 420, 180), new QLabel(QStringLiteral("Shelf")), new QLabel(QStringLiteral("Content")));
    shelf->setFixedSize(420, 180);
    shelf->setShelfWidth(160);
    for (int i = 0; i < 3; ++i) {
        auto* button = new MVShelfViewButton;
        button->setImage(kitImageNamed(i == 1 ? QStringLiteral("CollapsedTriangleWhite") : QStringLiteral("MVToolbarMenuButtonPulldownArrow")));
        shelf->buttonView()->addButton(button);
    }
    layout->addWidget(shelf);
    auto* auxiliary = new MVShelfAuxiliaryView;
    auxiliary->setFixedSize(420, 23);
    layout->addWidget(auxiliary);
    return page;
}

// The inspector window: collapsible sections in its header style, its height fitted to them.
QWidget* inspectorPage()
{
    MVInspectorWindow* window = MVInspectorWindow::inspectorWindow();
    window->setResizesToFitInspectors(true);
    const char* titles[] = {"Recording", "Audio", "Export"};
    for (int index = 0; index < 3; ++index) {
        auto* content = new QWidget;
        auto* form = new QFormLayout(content);
        form->addRow(QStringLiteral("Length"), new QLabel(QStringLiteral("0:42")));
        form->addRow(QStringLiteral("Size"), new QLabel(QStringLiteral("1920 × 1080")));
        content->resize(246, content->sizeHint().height());
        window->addSection(new MVSection(QString::fromLatin1(titles[index]), content), index != 1, false);
    }
    window->orderFront();
    return window;
}

// Gray buttons and header, the HUD controls on a dark panel, and image-and-text cells.
QWidget* grayAndHudPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* buttons = new QHBoxLayout;
    auto* push = new MVGrayPushButton;
    push->setText(QStringLiteral("Export"));
    push->setFixedSize(push->sizeHint());
    buttons->addWidget(push);
    for (int state : {1, 0, -1}) {
        auto* toggle = new MVGrayToggleButton;
        toggle->setText(state == 1 ? QStringLiteral("On") : state == 0 ? QStringLiteral("Off") : QStringLiteral("Mixed"));
        toggle->setState(state);
        buttons->addWidget(toggle);
    }
    auto* dark = new MVDarkGrayToggleButton;
    dark->setText(QStringLiteral("Dark"));
    dark->setState(1);
    buttons->addWidget(dark);
    layout->addLayout(buttons);

    auto* model = new QStandardItemModel(3, 3, page);
    const char* headers[] = {"Name", "Length", "Size"};
    for (int column = 0; column < 3; ++column) {
        model->setHeaderData(column, Qt::Horizontal, QString::fromLatin1(headers[column]));
        for (int row = 0; row < 3; ++row)
            model->setItem(row, column, new QStandardItem(QStringLiteral("%1.%2").arg(row + 1).arg(column + 1)));
    }
    auto* table = new QTableView;
    auto* header = new MVGrayTableHeaderView(Qt::Horizontal);
    table->setHorizontalHeader(header);
    table->setModel(model);
    table->setCornerWidget(new MVGrayTableCornerView);
    header->setSortDescriptors({{QStringLiteral("0"), true}});
    table->setFixedHeight(130);
    layout->addWidget(table);

    auto* hud = new MVSimpleColoredView;
    hud->setBackgroundColor(QColor(30, 30, 34, 230));
    hud->setDrawsBorder(false);
    hud->setFixedSize(420, 90);
    auto* field = new MVHUDTextField(hud);
    field->setText(QStringLiteral("Untitled recording"));
    field->setGeometry(10, 10, 180, 22);
    auto* separator = new MVHUDBox(hud);
    separator->setBoxType(MVHUDBox::Separator);
    separator->setGeometry(200, 8, 5, 74);
    auto* hudButton = new MVHUDButton(hud);
    hudButton->setText(QStringLiteral("Done"));
    hudButton->setGeometry(215, 10, 80, 30);
    auto* check = new MVHUDCheckbox(hud);
    check->setText(QStringLiteral("Loop"));
    check->setChecked(true);
    check->setGeometry(10, 50, 80, 18);
    auto* popUp = new MVHUDPopUpButton(hud);
    popUp->addItems({QStringLiteral("720p"), QStringLiteral("1080p")});
    popUp->setGeometry(215, 50, 120, 26);
    layout->addWidget(hud);

    auto* listModel = new QStandardItemModel(page);
    for (const char* title : {"Screen recording", "Camera\nsecond line", "A very long title that does not fit its column"}) {
        auto* item = new QStandardItem(QString::fromLatin1(title));
        item->setData(kitImageNamed(QStringLiteral("MVToolbarMenuButtonPulldownArrow")).representations().constLast(), Qt::DecorationRole);
        item->setData(QStringLiteral("0:42"), MVImageAndTextCell::kDetailTextRole);
        listModel->appendRow(item);
    }
    auto* list = new QListView;
    auto* cell = new MVImageAndTextCell(list);
    cell->setCellStyle(1);
    list->setItemDelegate(cell);
    list->setModel(listModel);
    list->setCurrentIndex(listModel->index(0, 0));
    list->setFixedSize(260, 110);
    layout->addWidget(list);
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
        {"controls", controlsPage}, {"tables", tablesPage}, {"input-panel", panelPage}, {"tab-bars", tabBarsPage},
        {"segmented", segmentedPage}, {"sections", sectionsPage}, {"split-and-shelf", splitAndShelfPage}, {"inspector", inspectorPage},
        {"gray-and-hud", grayAndHudPage}};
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
