#include "app/movies-ui/XRExportListWindowController.h"

#include "app/export/manager/XRExport.h"
#include "app/export/manager/XRExportManager.h"
#include "app/export/manager/XRExportManagerObserver.h"
#include "app/export/manager/XRExportState.h"
#include "app/movies-ui/XRMovieListViewController.h"
#include "app/store/library/XRCapturedMovie.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>

namespace {

constexpr int kRowHeight = 58;
constexpr int kThumbnailWidth = 72;
constexpr int kThumbnailHeight = 46;
constexpr int kProgressRange = 1000;

QString failedText(const platform::Error& error)
{
    QString reason = error.localizedDescription();
    const QString failure = error.localizedFailureReason();
    if (!failure.isEmpty() && failure != reason)
        reason += QLatin1Char(' ') + failure;
    return reason.isEmpty() ? QStringLiteral("Failed") : QStringLiteral("Failed: %1").arg(reason);
}

// A one-line text that ends in "…" where the row is too narrow; the whole text is its tool tip.
class ElidingLabel : public QLabel
{
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return QSize(20, QLabel::minimumSizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
        painter.drawText(contentsRect(), int(alignment()), shown);
    }
};

}  // namespace

XRExportListTableCellView::XRExportListTableCellView(QWidget* parent)
    : QWidget(parent),
      m_name(new ElidingLabel(this)),
      m_image(new QLabel(this)),
      m_destination(new ElidingLabel(this)),
      m_detail(new ElidingLabel(this)),
      m_progress(new QProgressBar(this))
{
    m_image->setFixedSize(kThumbnailWidth, kThumbnailHeight);
    m_image->setAlignment(Qt::AlignCenter);
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    QFont small = m_detail->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_destination->setFont(small);
    m_detail->setFont(small);
    m_detail->setObjectName(QStringLiteral("detailField"));
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(8);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* top = new QHBoxLayout;
    top->addWidget(m_name, 1);
    top->addWidget(m_destination, 0, Qt::AlignRight);
    texts->addLayout(top);
    texts->addWidget(m_detail);
    texts->addWidget(m_progress);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 8, 4);
    row->addWidget(m_image);
    row->addLayout(texts, 1);
}

// Not kept alive by the manager: the controller holds it and takes it off before it goes.
class XRExportListWindowController::Observer : public XRExportManagerObserver
{
public:
    explicit Observer(XRExportListWindowController* owner) : m_owner(owner) {}
    void movieExportAdded(const std::shared_ptr<XRExport>&) override { m_owner->updateList(); }
    void movieExportRemoved(const std::shared_ptr<XRExport>&) override { m_owner->updateList(); }
    void movieExportDidProgress(const std::shared_ptr<XRExport>& record) override { m_owner->refillCellOfExport(record); }
    void movieExport(const std::shared_ptr<XRExport>&, const QImage&) override {}
    void movieExportDidFinish(const std::shared_ptr<XRExport>& record, const QUrl&, const platform::Error& error) override
    {
        m_owner->exportDidFinish(record, error);
    }

private:
    XRExportListWindowController* m_owner;
};

XRExportListWindowController* XRExportListWindowController::sharedInstance()
{
    static XRExportListWindowController* shared = new XRExportListWindowController;
    return shared;
}

XRExportListWindowController::XRExportListWindowController(QObject* parent) : QObject(parent)
{
    m_clock = [] { return XRExport::now(); };
}

XRExportListWindowController::~XRExportListWindowController()
{
    if (m_observer)
        XRExportManager::sharedInstance()->removeObserver(m_observer.get());
    delete m_window.data();
}

QWidget* XRExportListWindowController::window()
{
    if (!m_window)
        loadWindow();
    return m_window;
}

void XRExportListWindowController::loadWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("exportListWindow"));
    window->setWindowTitle(QStringLiteral("Exports"));
    window->setAttribute(Qt::WA_QuitOnClose, false);
    m_table = new QListWidget(window);
    m_table->setObjectName(QStringLiteral("exportList"));
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setUniformItemSizes(true);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), window);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_clearButton = new QPushButton(QStringLiteral("Clear"), window);
    m_clearButton->setObjectName(QStringLiteral("clearButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_clearButton);
    buttons->addWidget(m_cancelButton);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(m_table, 1);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 0, 8, 0);
    bar->addLayout(buttons);
    layout->addLayout(bar);
    window->resize(520, 320);
    m_window = window;

    connect(m_cancelButton, &QPushButton::clicked, this, &XRExportListWindowController::cancel);
    connect(m_clearButton, &QPushButton::clicked, this, &XRExportListWindowController::clear);
    connect(m_table, &QListWidget::currentRowChanged, this, &XRExportListWindowController::updateCancelButton);
    connect(m_table, &QListWidget::itemSelectionChanged, this, &XRExportListWindowController::updateCancelButton);

    if (!m_observer) {
        m_observer = std::make_shared<Observer>(this);
        XRExportManager::sharedInstance()->addObserver(m_observer);
    }
    reloadTable();
}

void XRExportListWindowController::showWindow()
{
    QWidget* shown = window();
    if (!shown->isVisible()) {
        updateList();
        clear();
    }
    shown->show();
    shown->raise();
    shown->activateWindow();
}

void XRExportListWindowController::updateList()
{
    auto next = XRExportManager::sharedInstance()->allExports();
    // A record the manager let go of stays until it is cleared.
    for (const auto& listed : m_exports)
        if (std::find(next.begin(), next.end(), listed) == next.end())
            next.push_back(listed);
    std::stable_sort(next.begin(), next.end(), [](const auto& a, const auto& b) { return a->creationTime() > b->creationTime(); });
    if (next == m_exports)
        return;
    m_exports = std::move(next);
    reloadTable();
}

void XRExportListWindowController::clear()
{
    const auto before = m_exports.size();
    std::erase_if(m_exports, [this](const std::shared_ptr<XRExport>& record) {
        if (record->status() != XRExport::StatusDone)
            return false;
        m_finishErrors.erase(record.get());
        return true;
    });
    if (m_exports.size() != before)
        reloadTable();
}

void XRExportListWindowController::cancel()
{
    if (!m_table)
        return;
    const int row = m_table->currentRow();
    if (row < 0 || row >= int(m_exports.size()) || !m_table->item(row)->isSelected())
        return;
    // Through the manager, so a queued record also leaves the queue; it ends through the finish call.
    XRExportManager::sharedInstance()->cancelExport(m_exports[std::size_t(row)]);
    refillCellOfExport(m_exports[std::size_t(row)]);
    updateCancelButton();
}

void XRExportListWindowController::reloadTable()
{
    if (!m_table)
        return;
    const XRExport* selected = nullptr;
    if (QListWidgetItem* current = m_table->currentItem(); current && current->isSelected())
        selected = reinterpret_cast<const XRExport*>(current->data(Qt::UserRole).value<quintptr>());
    const QSignalBlocker block(m_table);
    m_table->clear();
    int selectRow = -1;
    for (std::size_t i = 0; i < m_exports.size(); ++i) {
        auto* item = new QListWidgetItem(m_table);
        item->setData(Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(m_exports[i].get())));
        item->setSizeHint(QSize(0, kRowHeight));
        auto* cell = new XRExportListTableCellView;
        m_table->setItemWidget(item, cell);
        updateCell(cell, *m_exports[i]);
        if (selected && selected == m_exports[i].get())
            selectRow = int(i);
    }
    if (selectRow >= 0)
        m_table->setCurrentRow(selectRow);
    updateCancelButton();
}

XRExportListTableCellView* XRExportListWindowController::cellForRow(int row) const
{
    if (!m_table || row < 0 || row >= m_table->count())
        return nullptr;
    return qobject_cast<XRExportListTableCellView*>(m_table->itemWidget(m_table->item(row)));
}

void XRExportListWindowController::refillCellOfExport(const std::shared_ptr<XRExport>& record)
{
    const auto found = std::find(m_exports.begin(), m_exports.end(), record);
    if (found == m_exports.end())
        return;
    if (XRExportListTableCellView* cell = cellForRow(int(found - m_exports.begin())))
        updateCell(cell, *record);
}

void XRExportListWindowController::exportDidFinish(const std::shared_ptr<XRExport>& record, const platform::Error& error)
{
    const bool listed = std::find(m_exports.begin(), m_exports.end(), record) != m_exports.end();
    if (!error.isNull() && listed)
        m_finishErrors[record.get()] = error;
    refillCellOfExport(record);
    updateCancelButton();
}

platform::Error XRExportListWindowController::finishErrorForExport(const XRExport& record) const
{
    const auto found = m_finishErrors.find(&record);
    return found == m_finishErrors.end() ? platform::Error() : found->second;
}

QString XRExportListWindowController::detailTextForExport(const XRExport& record) const
{
    switch (record.status()) {
    case XRExport::StatusQueued:
        return QStringLiteral("Waiting to export…");
    case XRExport::StatusExporting: {
        const auto state = record.state();
        return state ? XRMovieListExportDetailText(*state, m_clock()) : QStringLiteral("Exporting…");
    }
    case XRExport::StatusCancelling:
        return QStringLiteral("Cancelled");
    case XRExport::StatusDone:
        break;
    }
    // A failure wins over a cancel: the export stopped for its own reason.
    if (const platform::Error error = finishErrorForExport(record); !error.isNull())
        return failedText(error);
    return record.isCancelled() ? QStringLiteral("Cancelled") : QStringLiteral("Done");
}

void XRExportListWindowController::updateCell(XRExportListTableCellView* cell, const XRExport& record)
{
    QProgressBar* bar = cell->progressIndicator();
    const auto status = record.status();
    cell->detailField()->setText(detailTextForExport(record));
    cell->detailField()->setToolTip(cell->detailField()->text());
    switch (status) {
    case XRExport::StatusQueued:
    case XRExport::StatusCancelling:
        bar->setRange(0, 0);
        bar->show();
        break;
    case XRExport::StatusExporting: {
        const auto state = record.state();
        const double p = state ? state->progress() : -1;
        if (p < 0) {
            bar->setRange(0, 0);
        } else {
            bar->setRange(0, kProgressRange);
            bar->setValue(int(std::clamp(p, 0.0, 1.0) * kProgressRange));
        }
        bar->show();
        break;
    }
    case XRExport::StatusDone:
        bar->setRange(0, kProgressRange);
        bar->hide();
        break;
    }
    const auto movie = record.movie();
    cell->textField()->setText(movie ? movie->name() : QString());
    cell->destinationField()->setText(QFileInfo(record.destinationURL().toLocalFile()).fileName());
    if (!movie || cell->shownImageKey != 0)
        return;
    // The thumbnail may have to be made from the recording: off the GUI thread.
    cell->shownImageKey = 1;
    QPointer<XRExportListTableCellView> target(cell);
    (void)QtConcurrent::run([target, movie] {
        const platform::Image picture = movie->quickLookImage();
        const QImage image = picture.representations().isEmpty() ? QImage() : picture.representations().first();
        QMetaObject::invokeMethod(qApp, [target, image] {
            if (!target || image.isNull())
                return;
            const qreal ratio = target->devicePixelRatioF();
            QPixmap pixmap = QPixmap::fromImage(image.scaled(QSize(kThumbnailWidth, kThumbnailHeight) * ratio,
                                                             Qt::KeepAspectRatio, Qt::SmoothTransformation));
            pixmap.setDevicePixelRatio(ratio);
            target->imageView()->setPixmap(pixmap);
            target->shownImageKey = image.cacheKey();
        });
    });
}

void XRExportListWindowController::updateCancelButton()
{
    if (!m_cancelButton)
        return;
    const int row = m_table->currentRow();
    const bool selected = row >= 0 && row < int(m_exports.size()) && m_table->item(row)->isSelected();
    m_cancelButton->setEnabled(selected && m_exports[std::size_t(row)]->status() != XRExport::StatusDone);
}
