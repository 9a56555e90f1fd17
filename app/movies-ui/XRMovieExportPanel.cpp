#include "app/movies-ui/XRMovieExportPanel.h"

#include "app/compositing/compositor/XRFrameCompositorOptions.h"
#include "app/compositing/producer/XRCompositedMovieOptions.h"
#include "app/movies-ui/XRExporterView.h"
#include "app/movies-ui/XRMoviesUISupport.h"
#include "app/movies-ui/XRQuickTestExportView.h"
#include "app/movies-ui/export/XRExportPages.h"
#include "app/movies-ui/export/XRExporterViewController.h"
#include "app/movies-ui/quicktest/XRQuickTestViewController.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/options/XRMovieExportOptions.h"
#include "app/store/options/XRPresets.h"
#include "appkit/MVInputPanel.h"
#include "appkit/WindowAdditions.h"
#include "foundation/MVErrorAdditions.h"
#include "platform/UserDefaultsStore.h"

#include <QApplication>
#include <QCollator>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kSelectedPresetNameKey = QStringLiteral("selectedVideoAudioOptionsPresetName");
constexpr int kRowRole = Qt::UserRole;
enum RowKind { PageRow = 1, GroupRow = 2, PresetRow = 3 };
constexpr int kTableWidth = 190;
constexpr int kBottomBarHeight = 42;
constexpr int kQuickTestTitledWidth = 106;
constexpr int kQuickTestIconWidth = 40;

// The page's badge in the list: a rounded tile of its colour with a short mark, drawn at the screen's scale.
QIcon badgeForPage(const QString& identifier, qreal ratio)
{
    struct Badge { const char* identifier; const char* mark; QRgb colour; };
    static const Badge badges[] = {
        {"WebAndDevices", "MP4", 0xff2f7de1}, {"YouTube", "YT", 0xffd93025}, {"Vimeo", "V", 0xff1ab7ea},
        {"ProRes", "PR", 0xff6b4fbb},         {"WebM", "WebM", 0xff3b8e3b}, {"GIF", "GIF", 0xffe08a1e},
        {"Audio", "♪", 0xffc2185b},           {"Camera", "Cam", 0xff455a64}, {"Passthrough", "⇥", 0xff00897b},
    };
    QString mark = QStringLiteral("?");
    QColor colour(0xff808080);
    for (const Badge& badge : badges)
        if (identifier == QLatin1String(badge.identifier)) {
            mark = QString::fromUtf8(badge.mark);
            colour = QColor::fromRgba(badge.colour);
        }
    constexpr int kSize = 28;
    QPixmap pixmap(QSize(kSize, kSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(1, 1, kSize - 2, kSize - 2), 6, 6);
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPixelSize(mark.size() > 3 ? 7 : mark.size() > 2 ? 9 : 12);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, kSize, kSize), Qt::AlignCenter, mark);
    return QIcon(pixmap);
}

// The enter-full-screen mark of the Quick Test button once a result is shown.
QIcon fullScreenIcon(const QColor& ink, qreal ratio)
{
    constexpr int kSize = 16;
    QPixmap pixmap(QSize(kSize, kSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(2, 7), QPointF(2, 2), QPointF(7, 2)}));
    painter.drawPolyline(QPolygonF({QPointF(9, 14), QPointF(14, 14), QPointF(14, 9)}));
    painter.drawLine(QPointF(2, 2), QPointF(6.5, 6.5));
    painter.drawLine(QPointF(14, 14), QPointF(9.5, 9.5));
    return QIcon(pixmap);
}

}  // namespace

XRMovieExportPanel* XRMovieExportPanel::movieExportPanelForMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                                                                 const std::shared_ptr<XRFrameCompositorOptions>& compositorOptions,
                                                                 QWidget* parent)
{
    if (!movie)
        return nullptr;
    return new XRMovieExportPanel(movie, compositorOptions, parent);
}

XRMovieExportPanel::XRMovieExportPanel(const std::shared_ptr<XRCapturedMovie>& movie,
                                       const std::shared_ptr<XRFrameCompositorOptions>& compositorOptions, QWidget* parent)
    : QDialog(parent),
      m_capturedMovie(movie),
      m_compositorOptions(compositorOptions ? std::make_shared<XRFrameCompositorOptions>(*compositorOptions) : nullptr)
{
    setObjectName(QStringLiteral("movieExportPanel"));
    setWindowTitle(QStringLiteral("Export"));
    // Whatever a run that was killed left of its quick tests goes now.
    XRQuickTestViewController::removeFoldersLeftByEndedRuns();

    m_quickTest = new XRQuickTestViewController(this);
    buildInterface();

    m_optionsObserver = platform::NotificationCenter::defaultCenter().addObserver(
        XRMovieExportOptionsChangedNotification, nullptr,
        [self = QPointer<XRMovieExportPanel>(this)](const platform::Notification& n) {
            if (self)
                self->exportOptionsDidChange(n.object());
        });

    m_pages = XRExportPages::createPages(movie);
    m_pageViews.resize(m_pages.size());
    for (const auto& page : m_pages)
        page->loadAutosavedExportOptions();

    connect(m_quickTest, &XRQuickTestViewController::isLoadingMovieChanged, this, &XRMovieExportPanel::updateQuickTestButton);
    connect(m_quickTest, &XRQuickTestViewController::hasLoadedMovieChanged, this, &XRMovieExportPanel::updateQuickTestButton);
    connect(m_quickTest, &XRQuickTestViewController::presentError, this, [this](const platform::Error& error) {
        presentErrorSheet(error);
    });

    loadTableRows();
    reloadPresets();
    selectPresetNamed(XRCustomPresetName);
    selectControllerInTableView(m_currentPage);
}

XRMovieExportPanel::~XRMovieExportPanel()
{
    platform::NotificationCenter::defaultCenter().removeObserver(m_optionsObserver);
    disconnect(m_validityObservation);
    // The quick test's view plays the file its page deletes: the view goes first.
    delete m_quickTestView;
    m_quickTestView = nullptr;
}

void XRMovieExportPanel::buildInterface()
{
    m_contentStack = new QStackedWidget(this);
    m_panelContentView = new QWidget;
    m_panelContentView->setObjectName(QStringLiteral("panelContentView"));

    m_table = new QListWidget(m_panelContentView);
    m_table->setObjectName(QStringLiteral("exportersTableView"));
    m_table->setFixedWidth(kTableWidth);
    m_table->setIconSize(QSize(28, 28));
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_selectionContentView = new QWidget(m_panelContentView);
    m_selectionContentView->setObjectName(QStringLiteral("selectionContentView"));
    auto* pageArea = new QVBoxLayout(m_selectionContentView);
    pageArea->setContentsMargins(0, 0, 0, 0);
    // A page taller than the screen leaves (a small screen, a large scale) scrolls; the table and the buttons stay.
    m_pageScroll = new QScrollArea(m_panelContentView);
    m_pageScroll->setObjectName(QStringLiteral("selectionScrollView"));
    m_pageScroll->setWidget(m_selectionContentView);
    m_pageScroll->setWidgetResizable(true);
    m_pageScroll->setFrameShape(QFrame::NoFrame);
    m_pageScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_addPresetButton = new QPushButton(QStringLiteral("+"), m_panelContentView);
    m_addPresetButton->setObjectName(QStringLiteral("addPresetButton"));
    m_addPresetButton->setToolTip(QStringLiteral("Save these settings as a preset"));
    m_deletePresetButton = new QPushButton(QStringLiteral("−"), m_panelContentView);
    m_deletePresetButton->setObjectName(QStringLiteral("deletePresetButton"));
    m_deletePresetButton->setToolTip(QStringLiteral("Delete the selected preset"));
    for (QPushButton* button : {m_addPresetButton, m_deletePresetButton}) {
        button->setAutoDefault(false);
        button->setFixedWidth(std::max(28, button->sizeHint().height()));
    }
    m_quickTestButton = new QPushButton(QStringLiteral("Quick Test"), m_panelContentView);
    m_quickTestButton->setObjectName(QStringLiteral("quickTestButton"));
    m_quickTestButton->setAutoDefault(false);
    m_quickTestButton->setFixedWidth(std::max(kQuickTestTitledWidth, m_quickTestButton->sizeHint().width()));
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), m_panelContentView);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setAutoDefault(false);
    m_defaultButton = new QPushButton(QStringLiteral("Next…"), m_panelContentView);
    m_defaultButton->setObjectName(QStringLiteral("defaultButton"));
    m_defaultButton->setDefault(true);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 6, 12, 8);
    bar->addWidget(m_addPresetButton);
    bar->addWidget(m_deletePresetButton);
    bar->addSpacing(12);
    bar->addWidget(m_quickTestButton);
    bar->addStretch(1);
    bar->addWidget(m_cancelButton);
    bar->addWidget(m_defaultButton);
    auto* barWidget = new QWidget(m_panelContentView);
    barWidget->setFixedHeight(kBottomBarHeight + 6);
    barWidget->setLayout(bar);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(m_table);
    top->addWidget(m_pageScroll, 1);
    auto* content = new QVBoxLayout(m_panelContentView);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addLayout(top, 1);
    content->addWidget(barWidget);

    m_quickTestView = new XRQuickTestExportView(m_quickTest);
    m_quickTestView->setBackAction([this] { cancelButtonAction(); });
    m_quickTestView->setNextAction([this] { nextButtonAction(); });
    m_contentStack->addWidget(m_panelContentView);
    m_contentStack->addWidget(m_quickTestView);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_contentStack);

    connect(m_addPresetButton, &QPushButton::clicked, this, &XRMovieExportPanel::addExportPreset);
    connect(m_deletePresetButton, &QPushButton::clicked, this, &XRMovieExportPanel::deleteExportPreset);
    connect(m_defaultButton, &QPushButton::clicked, this, &XRMovieExportPanel::nextButtonAction);
    connect(m_cancelButton, &QPushButton::clicked, this, &XRMovieExportPanel::cancelButtonAction);
    connect(m_quickTestButton, &QPushButton::clicked, this, &XRMovieExportPanel::quickTestButtonAction);
    connect(m_table, &QListWidget::currentRowChanged, this, &XRMovieExportPanel::tableSelectionDidChange);
    connect(m_table, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!m_reloadingTable && item->data(kRowRole).toInt() == PresetRow)
            renamePresetInRow(m_table->row(item), item->text());
    });
    m_deletePresetButton->setEnabled(false);
    resize(760, 500);
}

void XRMovieExportPanel::beginSheetModalForWindow(QWidget* window, std::function<void(int)> completionHandler)
{
    m_completionHandler = std::move(completionHandler);
    if (window && parentWidget() != window)
        setParent(window, windowFlags());
    setWindowModality(Qt::WindowModal);
    resize(size().boundedTo(roomOnScreen()));
    open();
    m_table->setFocus();
}

QSize XRMovieExportPanel::roomOnScreen() const
{
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The window manager's title bar and borders come on top of the panel's own size.
    const QSize frame = frameGeometry().size() - size();
    constexpr QSize kFrameAllowance(8, 40);
    return screen->availableGeometry().size() - frame.expandedTo(kFrameAllowance);
}

void XRMovieExportPanel::loadTableRows()
{
    m_reloadingTable = true;
    m_table->clear();
    const qreal ratio = devicePixelRatioF();
    for (const auto& page : m_pages) {
        auto* item = new QListWidgetItem(badgeForPage(page->exportIdentifier(), ratio), page->title(), m_table);
        item->setData(kRowRole, PageRow);
        item->setSizeHint(QSize(0, kPageRowHeight));
    }
    m_reloadingTable = false;
    // The table never stays without a selection.
    if (!m_pages.empty() && m_table->currentRow() < 0)
        m_table->setCurrentRow(0);
}

void XRMovieExportPanel::reloadPresets()
{
    QStringList identifiers;
    for (const auto& page : m_pages)
        identifiers << page->exportIdentifier();
    QStringList names;
    const auto presets = XRPresets::presetsOfType(XRVideoAudioOptionsPresetType);
    for (auto it = presets.cbegin(); it != presets.cend(); ++it) {
        const auto options = std::dynamic_pointer_cast<XRMovieExportOptions>(it.value());
        if (options && identifiers.contains(options->exportIdentifier()))
            names << it.key();
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    m_presetNames = names;

    m_reloadingTable = true;
    const QSignalBlocker block(m_table);
    const int pages = int(m_pages.size());
    while (m_table->count() > pages)
        delete m_table->takeItem(m_table->count() - 1);
    if (!m_presetNames.isEmpty()) {
        auto* group = new QListWidgetItem(QStringLiteral("Presets"), m_table);
        group->setData(kRowRole, GroupRow);
        // Neither selectable nor enabled: a click on the heading leaves the chosen row chosen (a merely
        // unselectable row became current and emptied the selection), and the arrow keys pass over it.
        group->setFlags(Qt::NoItemFlags);
        group->setSizeHint(QSize(0, kGroupRowHeight));
        QFont font = group->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        group->setFont(font);
        group->setForeground(palette().color(QPalette::Disabled, QPalette::WindowText));
        for (const QString& name : m_presetNames) {
            auto* item = new QListWidgetItem(name, m_table);
            item->setData(kRowRole, PresetRow);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
            item->setSizeHint(QSize(0, kPresetRowHeight));
        }
    }
    m_reloadingTable = false;
    if (m_table->currentRow() < 0 && m_table->count() > 0)
        m_table->setCurrentRow(0);
    m_deletePresetButton->setEnabled(m_table->currentItem() && m_table->currentItem()->data(kRowRole).toInt() == PresetRow);
}

int XRMovieExportPanel::rowOfPage(const XRExporterViewController* page) const
{
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].get() == page)
            return int(i);
    return -1;
}

int XRMovieExportPanel::rowOfPreset(const QString& name) const
{
    const int index = int(m_presetNames.indexOf(name));
    return index < 0 ? -1 : int(m_pages.size()) + 1 + index;
}

XRExporterViewController* XRMovieExportPanel::exporterViewControllerWithIdentifier(const QString& identifier) const
{
    for (const auto& page : m_pages)
        if (page->exportIdentifier() == identifier)
            return page.get();
    return nullptr;
}

bool XRMovieExportPanel::isShowingQuickTest() const
{
    return m_contentStack->currentWidget() == m_quickTestView;
}

std::shared_ptr<XRMovieExportOptions> XRMovieExportPanel::exportOptions()
{
    if (!m_currentPage)
        return nullptr;
    m_currentPage->finalizeExportOptions();
    return m_currentPage->exportOptions();
}

void XRMovieExportPanel::setExportOptions(const std::shared_ptr<XRMovieExportOptions>& options)
{
    if (!options)
        return;
    XRExporterViewController* page = exporterViewControllerWithIdentifier(options->exportIdentifier());
    if (!page)
        return;
    page->setExportOptions(options);
    switchInterfaceToController(page);
}

bool XRMovieExportPanel::selectPresetWithName(const QString& name)
{
    if (name != XRCustomPresetName && !m_presetNames.contains(name))
        return false;
    selectPresetNamed(name);
    return true;
}

void XRMovieExportPanel::selectPresetNamed(const QString& name)
{
    const auto options = std::dynamic_pointer_cast<XRMovieExportOptions>(
        XRPresets::optionsFromPreset(name, XRVideoAudioOptionsPresetType));
    setExportOptions(options);
    platform::UserDefaultsStore::standard().setValue(kSelectedPresetNameKey,
                                                     m_presetNames.contains(name) ? name : XRCustomPresetName);
}

void XRMovieExportPanel::switchInterfaceToController(XRExporterViewController* page)
{
    if (!page || page == m_currentPage)
        return;
    const int index = rowOfPage(page);
    if (index < 0)
        return;
    if (!m_pageViews[std::size_t(index)]) {
        XRExporterView* view = XRExporterView::create(page, m_selectionContentView);
        view->setObjectName(QStringLiteral("exporterView.") + page->exportIdentifier());
        m_pageViews[std::size_t(index)] = view;
        m_selectionContentView->layout()->addWidget(view);
        // A page taller than the area grows the panel, so that none of its rows is cut, as far as the screen
        // allows; past that the page scrolls.
        const int missing = view->sizeHint().height() - m_pageScroll->viewport()->height();
        if (missing > 0 && m_pageScroll->viewport()->height() > 0)
            resize(width(), std::min(height() + missing, std::max(height(), roomOnScreen().height())));
    }
    if (m_currentPage) {
        const int old = rowOfPage(m_currentPage);
        if (old >= 0 && m_pageViews[std::size_t(old)])
            m_pageViews[std::size_t(old)]->hide();
    }
    m_pageViews[std::size_t(index)]->show();
    disconnect(m_validityObservation);
    m_currentPage = page;
    m_validityObservation = connect(page, &XRExporterViewController::exportOptionsAreValidChanged, this,
                                    &XRMovieExportPanel::updateDefaultButton);
    m_quickTestButton->setVisible(page->supportsQuickTest());
    updateDefaultButton();
}

void XRMovieExportPanel::selectControllerInTableView(XRExporterViewController* page)
{
    if (m_table->count() == 0)
        loadTableRows();
    const int row = rowOfPage(page);
    if (row >= 0 && m_table->currentRow() != row)
        m_table->setCurrentRow(row);
}

void XRMovieExportPanel::tableSelectionDidChange()
{
    if (m_reloadingTable)
        return;
    const int row = m_table->currentRow();
    QListWidgetItem* item = row >= 0 ? m_table->item(row) : nullptr;
    if (!item) {
        m_deletePresetButton->setEnabled(false);
        return;
    }
    switch (item->data(kRowRole).toInt()) {
    case PageRow:
        switchInterfaceToController(m_pages[std::size_t(row)].get());
        m_deletePresetButton->setEnabled(false);
        break;
    case PresetRow:
        selectPresetNamed(item->text());
        m_deletePresetButton->setEnabled(true);
        break;
    default:
        break;
    }
}

void XRMovieExportPanel::updateDefaultButton()
{
    m_defaultButton->setEnabled(!m_currentPage || m_currentPage->exportOptionsAreValid());
}

void XRMovieExportPanel::updateQuickTestButton()
{
    if (m_quickTest->isLoadingMovie()) {
        m_quickTestButton->setEnabled(false);
        return;
    }
    m_quickTestButton->setEnabled(true);
    if (m_quickTest->hasLoadedMovie()) {
        m_quickTestButton->setText(QString());
        m_quickTestButton->setIcon(fullScreenIcon(palette().color(QPalette::ButtonText), devicePixelRatioF()));
        m_quickTestButton->setFixedWidth(kQuickTestIconWidth);
    } else {
        m_quickTestButton->setIcon(QIcon());
        m_quickTestButton->setText(QStringLiteral("Quick Test"));
        m_quickTestButton->setFixedWidth(std::max(kQuickTestTitledWidth, m_quickTestButton->sizeHint().width()));
    }
}

void XRMovieExportPanel::exportOptionsDidChange(const void* object)
{
    if (!m_currentPage || object != m_currentPage->exportOptions().get())
        return;
    // A copy: the page's own record keeps its name, under which the movies view saves it after an export.
    const auto remembered = exportOptions()->copy();
    remembered->setAutosaveName(XRMovieExportOptions::kDefaultSettingsAutosaveName);
    remembered->updateUserDefaults();
}

void XRMovieExportPanel::addExportPreset()
{
    appkit::mv_endTextEditing(this);
    askForPresetName();
}

void XRMovieExportPanel::askForPresetName()
{
    auto* prompt = appkit::MVInputPanel::inputPanelWithTitle(QStringLiteral("Choose a name for this preset:"), this);
    prompt->setObjectName(QStringLiteral("presetNamePanel"));
    QPointer<XRMovieExportPanel> self(this);
    prompt->beginSheetModalForWindow(this, [self, prompt](int code) {
        const QString name = prompt->stringValue();
        prompt->deleteLater();
        if (!self)
            return;
        if (code == 1) {
            if (name.isEmpty()) {
                self->beep();
                // After the ending prompt is gone.
                QTimer::singleShot(0, self, [self] { if (self) self->askForPresetName(); });
                return;
            }
            platform::Error error;
            if (!XRPresets::saveOptions(self->exportOptions(), XRVideoAudioOptionsPresetType, name, &error)) {
                self->beep();
                self->reloadPresets();
                // Asked again once the alert is answered, as an application-modal alert would have it.
                QDialog* alert = self->presentErrorSheet(foundation::errorByAppendingUserInfo(error, {{QStringLiteral("email"), true}}));
                if (alert)
                    connect(alert, &QDialog::finished, self, [self] {
                        QTimer::singleShot(0, self, [self] { if (self) self->askForPresetName(); });
                    });
                else
                    QTimer::singleShot(0, self, [self] { if (self) self->askForPresetName(); });
                return;
            }
        }
        self->reloadPresets();
    });
    emit sheetOpened(prompt);
}

void XRMovieExportPanel::renamePresetInRow(int row, const QString& name)
{
    const int index = row - int(m_pages.size()) - 1;
    if (index < 0 || index >= m_presetNames.size())
        return;
    const QString old = m_presetNames[index];
    if (name == old)
        return;
    XRPresets::renamePreset(old, name, XRVideoAudioOptionsPresetType);
    // Rebuilt after the table's edit has ended.
    QTimer::singleShot(0, this, [this, name] {
        reloadPresets();
        selectPresetNamed(name);
        const int newRow = rowOfPreset(name);
        if (newRow >= 0)
            m_table->setCurrentRow(newRow);
    });
}

void XRMovieExportPanel::deleteExportPreset()
{
    QListWidgetItem* item = m_table->currentItem();
    if (!item || item->data(kRowRole).toInt() != PresetRow || !item->isSelected())
        return;
    XRPresets::removePreset(item->text(), XRVideoAudioOptionsPresetType);
    reloadPresets();
    m_table->setCurrentRow(0);
    m_table->setFocus();
}

void XRMovieExportPanel::quickTestButtonAction()
{
    if (!m_currentPage || !m_currentPage->supportsQuickTest())
        return;
    auto options = std::make_shared<XRCompositedMovieOptions>();
    options->setCompositorOptions(m_compositorOptions ? std::make_shared<XRFrameCompositorOptions>(*m_compositorOptions)
                                                      : std::make_shared<XRFrameCompositorOptions>());
    options->setExportOptions(exportOptions()->copy());
    options->setQuickTest(true);
    m_quickTest->startExportingCapturedMovie(m_capturedMovie, options);
    m_cancelButton->setText(QStringLiteral("Back"));
    m_contentStack->setCurrentWidget(m_quickTestView);
}

void XRMovieExportPanel::nextButtonAction()
{
    // The quick-test file goes before the panel ends.
    if (isShowingQuickTest())
        m_quickTest->cancel();
    endSheet(0);
}

void XRMovieExportPanel::cancelButtonAction()
{
    if (isShowingQuickTest()) {
        m_cancelButton->setText(QStringLiteral("Cancel"));
        m_quickTest->cancel();
        m_contentStack->setCurrentWidget(m_panelContentView);
        return;
    }
    endSheet(1);
}

void XRMovieExportPanel::endSheet(int code)
{
    appkit::mv_endTextEditing(this);
    auto handler = std::move(m_completionHandler);
    m_completionHandler = nullptr;
    done(code);
    if (handler)
        handler(code);
}

QDialog* XRMovieExportPanel::presentErrorSheet(const platform::Error& error)
{
    xrmovies::presentError(this, error);
    const auto alerts = findChildren<QMessageBox*>(QStringLiteral("XRErrorAlert"), Qt::FindDirectChildrenOnly);
    QMessageBox* alert = alerts.isEmpty() ? nullptr : alerts.last();
    if (alert)
        emit sheetOpened(alert);
    return alert;
}

void XRMovieExportPanel::beep()
{
    xrmovies::beep();
    emit beeped();
}
