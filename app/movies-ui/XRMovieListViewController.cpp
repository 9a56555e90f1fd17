#include "app/movies-ui/XRMovieListViewController.h"

#include "app/export/manager/XRExport.h"
#include "app/export/manager/XRExportManager.h"
#include "app/export/manager/XRExportState.h"
#include "app/movies-ui/XRCapturedMovieOptionsCopying.h"
#include "app/movies-ui/XRMovieListThumbnailLoader.h"
#include "app/movies-ui/XRMoviesUISupport.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "foundation/MVByteFormatter.h"
#include "foundation/MVRollingSampler.h"
#include "foundation/MVTimeFormatter.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusConnection>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString kUseCompactMovieList = QStringLiteral("useCompactMovieList");
const QString kOrderMovieListByName = QStringLiteral("orderMovieListByName");

platform::UserDefaultsStore& defaults()
{
    return platform::UserDefaultsStore::standard();
}

}  // namespace

QString XRMovieListDateText(const QDateTime& date, const QLocale& locale)
{
    QString time = locale.timeFormat(QLocale::ShortFormat);
    // Seconds and what joins them to the minutes ("HH:mm:ss" and "h:mm:ss AP" both lose ":ss").
    static const QRegularExpression kSeconds(QStringLiteral("[.:]ss?"));
    time.remove(kSeconds);
    return locale.toString(date.date(), QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(date.time(), time);
}

XRMovieListDetailLine XRMovieListLayOutDetailLine(const QFontMetrics& metrics, int width, const QString& left,
                                                  const QStringList& rightForms)
{
    XRMovieListDetailLine line;
    if (rightForms.isEmpty() || rightForms.constLast().isEmpty()) {
        line.left = metrics.elidedText(left, Qt::ElideRight, width);
        return line;
    }
    const int gap = metrics.horizontalAdvance(QLatin1Char(' ')) * 2;
    const int leftWidth = metrics.horizontalAdvance(left);
    for (const QString& form : rightForms) {
        if (leftWidth + gap + metrics.horizontalAdvance(form) <= width) {
            line.left = left;
            line.right = form;
            return line;
        }
    }
    const int rightWidth = std::min(metrics.horizontalAdvance(rightForms.constLast()), width / 2);
    line.right = metrics.elidedText(rightForms.constLast(), Qt::ElideRight, rightWidth);
    line.left = metrics.elidedText(left, Qt::ElideRight, std::max(0, width - rightWidth - gap));
    return line;
}

QString XRMovieListExportDetailText(const XRExportState& state, double nowSeconds)
{
    QString text = QStringLiteral("Exporting…");
    const long long phase = static_cast<long long>(std::floor(nowSeconds)) % 6;
    if (phase >= 3 && state.estimatedFileSize() != 0) {
        MVByteFormatter bytes;
        bytes.setNumberFormat(QStringLiteral("###0"));
        text = QStringLiteral("Estimating %1").arg(bytes.stringForObjectValue(QVariant::fromValue<quint64>(state.estimatedFileSize())));
    } else if (phase < 3 && state.estimatedTimeRemaining() != 0) {
        if (state.estimatedTimeRemaining() < 60) {
            text = QStringLiteral("Less than 1 minute remaining…");
        } else {
            MVTimeFormatter time;
            time.setShowsFractions(false);
            time.setOptions(1);
            time.setTimeStyle(1);
            text = QStringLiteral("%1 remaining…").arg(time.stringForObjectValue(state.estimatedTimeRemaining()));
        }
    }
    return text;
}

namespace {

// `a` with `aShare` of its weight, the rest `b`'s.
QColor mixed(const QColor& a, const QColor& b, double aShare)
{
    const auto channel = [aShare](int x, int y) { return int(std::lround(x * aShare + y * (1.0 - aShare))); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

}  // namespace

// Paints a row: the thumbnail filling its frame, the name, the date or the export's state, the duration or a
// progress bar; edits the name in place.
class XRMovieListItemDelegate : public QStyledItemDelegate
{
public:
    explicit XRMovieListItemDelegate(XRMovieListViewController* list) : QStyledItemDelegate(list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        const bool compact = m_list->m_compact;
        // Rows take the list's width; the hint stays below the narrowest list so that none scrolls sideways.
        return QSize(80, compact ? XRMovieListViewController::kCompactRowHeight
                                  : XRMovieListViewController::kNormalRowHeight);
    }

    QRect imageRect(const QRect& row) const
    {
        const bool compact = m_list->m_compact;
        if (compact)
            return QRect(row.x() + 10, row.y() + 8, 80, row.height() - 16);
        return QRect(row.x() + 14, row.y() + 10, row.width() - 28, row.height() - 70);
    }

    QRect nameRect(const QRect& row) const
    {
        const bool compact = m_list->m_compact;
        if (compact)
            return QRect(row.x() + 100, row.y() + 10, row.width() - 110, 20);
        return QRect(row.x() + 14, row.bottom() - 56, row.width() - 28, 22);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row();
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const bool compact = m_list->m_compact;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The texts and tints come from the list's palette, so that they read on its rows whether the view is dark
        // or light: the name in the text colour, the date and the length a step towards the background.
        const QColor text = option.palette.color(QPalette::Text);
        const QColor secondaryText = mixed(text, option.palette.color(QPalette::Base), 0.7);
        const auto tint = [&text](int alpha) {
            QColor c = text;
            c.setAlpha(alpha);
            return c;
        };
        if (selected)
            painter->fillRect(r, tint(24));
        const QRect image = imageRect(r);
        const auto movie = m_list->movieForRow(row);
        const QRect name = nameRect(r);
        const QRect detail = compact ? QRect(name.x(), name.bottom() + 2, name.width(), 18)
                                     : QRect(name.x(), name.bottom() + 2, name.width(), 18);
        painter->setPen(Qt::NoPen);
        if (!movie) {
            // A package that needs its index rebuilt.
            const QString path = row < m_list->m_paths.size() ? m_list->m_paths[row] : QString();
            painter->setBrush(QColor(60, 60, 60));
            painter->drawRoundedRect(image, 4, 4);
            painter->setPen(QColor(255, 204, 0));
            QFont warn = option.font;
            warn.setPixelSize(std::min(image.height(), 28));
            warn.setBold(true);
            painter->setFont(warn);
            painter->drawText(image, Qt::AlignCenter, QStringLiteral("⚠"));
            painter->setFont(option.font);
            painter->setPen(text);
            painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter, QFileInfo(path).completeBaseName());
            painter->restore();
            return;
        }
        // Made off this thread as drawn here: filling the frame, the overflow cropped, the corners rounded.
        const QImage thumbnail = m_list->thumbnailFor(movie, image.size(), painter->device()->devicePixelRatioF());
        if (!thumbnail.isNull()) {
            painter->drawImage(image.topLeft(), thumbnail);
        } else {
            QPainterPath clip;
            clip.addRoundedRect(image, XRMovieListThumbnailLoader::kCornerRadius, XRMovieListThumbnailLoader::kCornerRadius);
            painter->fillPath(clip, QColor(20, 20, 20));
        }
        if (selected) {
            painter->setPen(QPen(option.palette.color(QPalette::Highlight), 5));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(image).adjusted(-3, -3, 3, 3), 8, 8);
        }
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(text);
        RowTexts& texts = rowTexts(movie);
        if (texts.nameWidth != name.width() || texts.elidedFor != movie->name()) {
            texts.elidedFor = movie->name();
            texts.nameWidth = name.width();
            texts.elidedName = painter->fontMetrics().elidedText(texts.elidedFor, Qt::ElideRight, name.width());
        }
        painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter, texts.elidedName);
        painter->setFont(option.font);
        painter->setPen(secondaryText);
        const unsigned status = m_list->m_exportStatus(*movie);
        const auto exports = m_list->m_exports(*movie);
        QString dateText = texts.dateText;
        QStringList durationForms;
        double progress = -1;
        if (status == 0) {
            durationForms = texts.durationForms;
        } else if (status == 1 || exports.size() >= 2 || exports.empty()) {
            dateText = status == 1 ? QStringLiteral("Waiting to export…") : QStringLiteral("Exporting multiple…");
            progress = -2;
        } else {
            const auto state = exports.front()->state();
            dateText = state ? XRMovieListExportDetailText(*state, m_list->m_clock()) : QStringLiteral("Exporting…");
            progress = state ? state->progress() : 0;
        }
        const XRMovieListDetailLine line =
            XRMovieListLayOutDetailLine(painter->fontMetrics(), detail.width(), dateText, durationForms);
        painter->drawText(detail, Qt::AlignLeft | Qt::AlignVCenter, line.left);
        if (!line.right.isEmpty())
            painter->drawText(detail, Qt::AlignRight | Qt::AlignVCenter, line.right);
        if (progress >= 0 || progress == -2) {
            const QRectF bar(detail.x(), detail.bottom() + 4, detail.width(), 4);
            painter->setPen(Qt::NoPen);
            painter->setBrush(tint(50));
            painter->drawRoundedRect(bar, 2, 2);
            painter->setBrush(option.palette.color(QPalette::Highlight));
            const double f = progress >= 0 ? std::clamp(progress, 0.0, 1.0) : 0.3;
            painter->drawRoundedRect(QRectF(bar.x(), bar.y(), bar.width() * f, 4), 2, 2);
        }
        painter->restore();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* editor = new QLineEdit(parent);
        editor->setObjectName(QStringLiteral("XRMovieListTextField"));
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        const auto movie = m_list->movieForRow(index.row());
        auto* line = static_cast<QLineEdit*>(editor);
        line->setText(movie ? movie->name() : QString());
        line->selectAll();
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        editor->setGeometry(nameRect(option.rect).adjusted(-2, -2, 2, 2));
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        m_list->renameRecording(index.row(), static_cast<QLineEdit*>(editor)->text());
    }

    // Forgets the texts of recordings no longer listed.
    void clearTexts() { m_texts.clear(); }

private:
    // What a row writes, made once per recording and again only when its date or length changes: an export's
    // progress repaints its row several times a second, and paging repaints every row it passes.
    struct RowTexts {
        std::weak_ptr<XRCapturedMovie> movie;
        QDateTime date;
        double duration = -1;
        QString dateText;
        QStringList durationForms;
        QString elidedFor;
        int nameWidth = -1;
        QString elidedName;
    };

    RowTexts& rowTexts(const std::shared_ptr<XRCapturedMovie>& movie) const
    {
        RowTexts& texts = m_texts[movie.get()];
        const double duration = movie->trimmedDuration();
        if (texts.movie.lock() != movie || texts.date != movie->date() || texts.duration != duration) {
            texts = RowTexts();
            texts.movie = movie;
            texts.date = movie->date();
            texts.duration = duration;
            texts.dateText = XRMovieListDateText(texts.date, QLocale());
            // Full words where the row has room, letters ("1m 10s") where it has not.
            for (const int style : {2, 0}) {
                MVTimeFormatter formatter;
                formatter.setShowsFractions(false);
                formatter.setOptions(1);
                formatter.setTimeStyle(style);
                texts.durationForms << formatter.stringForObjectValue(duration);
            }
        }
        return texts;
    }

    XRMovieListViewController* m_list;
    // By recording address; the weak pointer tells a new recording at an old address.
    mutable QHash<const XRCapturedMovie*, RowTexts> m_texts;
};

XRMovieListViewController::XRMovieListViewController(QWidget* parent)
    : QWidget(parent), m_table(new QListWidget(this)), m_clock(&MVRollingSampler::wallClockSecondsSinceReferenceDate),
      m_thumbnailLoader(std::make_unique<XRMovieListThumbnailLoader>(
          [this](const std::shared_ptr<XRCapturedMovie>& movie, const QImage& image, QSize frame, qreal ratio) {
              thumbnailDelivered(movie, image, frame, ratio);
          }))
{
    setObjectName(QStringLiteral("XRMovieListViewController"));
    m_table->setObjectName(QStringLiteral("XRMovieListTableView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    m_delegateView = new XRMovieListItemDelegate(this);
    m_table->setItemDelegate(m_delegateView);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setUniformItemSizes(true);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setAcceptDrops(true);
    m_table->viewport()->setAcceptDrops(true);
    m_table->setDropIndicatorShown(false);
    m_table->setContextMenuPolicy(Qt::DefaultContextMenu);
    m_table->installEventFilter(this);
    m_table->viewport()->installEventFilter(this);
    m_table->setFrameShape(QFrame::NoFrame);
    setExportLookup({}, {});
    applyListSize();
    connect(m_table, &QListWidget::itemSelectionChanged, this, [this] {
        if (!m_reloading)
            updateSelectedMovieFromTableSelection();
    });
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { dropThumbnailsOffScreen(); });
    connect(m_table, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { rename(m_table->row(item)); });
    QPointer<XRMovieListViewController> self(this);
    m_quickLookObserver = platform::NotificationCenter::defaultCenter().addObserver(
        XRCapturedMovieQuickLookImageDidChangeNotificationName, nullptr, [self](const platform::Notification& n) {
            const auto* movie = static_cast<const XRCapturedMovie*>(n.object());
            QMetaObject::invokeMethod(qApp, [self, movie] {
                if (!self)
                    return;
                self->m_thumbnails.remove(movie);
                self->m_thumbnailsPending.remove(movie);
                const int row = self->rowForMovie(movie);
                if (row >= 0)
                    self->fillRow(row);
            });
        });
}

XRMovieListViewController::~XRMovieListViewController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(m_quickLookObserver);
}

void XRMovieListViewController::setExportLookup(ExportStatus status, Exports exports)
{
    m_exportStatus = status ? std::move(status)
                            : ExportStatus([](const XRCapturedMovie& movie) {
                                  return XRExportManager::sharedInstance()->exportStatusForMovie(movie);
                              });
    m_exports = exports ? std::move(exports) : Exports([](const XRCapturedMovie& movie) {
        return XRExportManager::sharedInstance()->exportsForMovie(movie);
    });
}

void XRMovieListViewController::applyListSize()
{
    m_compact = defaults().boolForKey(kUseCompactMovieList);
    setMinimumWidth(std::min(usualMinimumWidth(), m_minimumWidthLimit));
}

int XRMovieListViewController::usualMinimumWidth() const
{
    return m_compact ? 280 : 232;
}

void XRMovieListViewController::setMinimumWidthLimit(int limit)
{
    m_minimumWidthLimit = limit;
    setMinimumWidth(std::min(usualMinimumWidth(), m_minimumWidthLimit));
}

int XRMovieListViewController::rowCount() const
{
    return int(m_paths.size() + m_ordered.size());
}

int XRMovieListViewController::rowForMovie(const XRCapturedMovie* movie) const
{
    for (std::size_t i = 0; i < m_ordered.size(); ++i) {
        if (m_ordered[i].get() == movie)
            return int(i) + int(m_paths.size());
    }
    return -1;
}

std::shared_ptr<XRCapturedMovie> XRMovieListViewController::movieForRow(int row) const
{
    const int index = row - int(m_paths.size());
    if (index < 0 || index >= int(m_ordered.size()))
        return nullptr;
    return m_ordered[index];
}

void XRMovieListViewController::changeCapturedMovies(const Movies& movies, const std::shared_ptr<XRCapturedMovie>& selected,
                                                     const QStringList& paths)
{
    Movies ordered = movies;
    const bool byName = defaults().boolForKey(kOrderMovieListByName);
    std::stable_sort(ordered.begin(), ordered.end(), [byName](const auto& a, const auto& b) {
        if (byName)
            return QString::localeAwareCompare(a->name().toCaseFolded(), b->name().toCaseFolded()) > 0;
        return a->date() > b->date();
    });
    if (movies != m_capturedMovies || ordered != m_ordered || paths != m_paths) {
        m_capturedMovies = movies;
        m_ordered = ordered;
        m_paths = paths;
        m_delegateView->clearTexts();
        reload();
    }
    changeSelectedMovie(selected);
}

void XRMovieListViewController::reload()
{
    const int scroll = m_table->verticalScrollBar()->value();
    m_reloading = true;
    m_table->clear();
    for (int row = 0; row < rowCount(); ++row) {
        auto* item = new QListWidgetItem(m_table);
        const auto movie = movieForRow(row);
        item->setText(movie ? movie->name() : QFileInfo(m_paths.value(row)).completeBaseName());
        item->setFlags(Qt::ItemIsEnabled | (movie ? Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags));
    }
    m_reloading = false;
    m_table->verticalScrollBar()->setValue(scroll);
}

void XRMovieListViewController::fillRow(int row)
{
    if (auto* item = m_table->item(row))
        m_table->update(m_table->indexFromItem(item));
}

void XRMovieListViewController::changeSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie)
{
    const int row = movie ? rowForMovie(movie.get()) : -1;
    if (row < 0)
        return;
    m_reloading = true;
    m_table->clearSelection();
    m_table->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    m_reloading = false;
    updateSelectedMovieFromTableSelection();
    m_table->scrollToItem(m_table->item(row));
}

XRMovieListViewController::Movies XRMovieListViewController::multipleSelectedMovies() const
{
    QList<int> rows;
    for (const QListWidgetItem* item : m_table->selectedItems())
        rows << m_table->row(item);
    if (rows.size() < 2)
        return {};
    std::sort(rows.begin(), rows.end());
    Movies result;
    for (int row : rows) {
        if (auto movie = movieForRow(row))
            result.push_back(movie);
    }
    return result;
}

void XRMovieListViewController::updateSelectedMovieFromTableSelection()
{
    const auto selected = m_table->selectedItems();
    std::shared_ptr<XRCapturedMovie> movie;
    if (selected.size() == 1)
        movie = movieForRow(m_table->row(selected.first()));
    m_selectedMovie = movie;
    if (m_delegate)
        m_delegate->updateSelectedMovieFromTableSelection(movie);
}

bool XRMovieListViewController::shouldEditRecordingNameAtRow(int row) const
{
    const auto movie = movieForRow(row);
    return movie && m_exportStatus(*movie) == 0 && (!m_delegate || m_delegate->movieListShouldEditRecordingName());
}

void XRMovieListViewController::beginEditingSelectedMovieName()
{
    if (m_selectedMovie)
        rename(rowForMovie(m_selectedMovie.get()));
}

void XRMovieListViewController::rename(int row)
{
    if (row < 0 || !shouldEditRecordingNameAtRow(row))
        return;
    m_table->editItem(m_table->item(row));
}

void XRMovieListViewController::renameRecording(int row, const QString& text)
{
    const auto movie = movieForRow(row);
    if (!movie || text == movie->name())
        return;
    if (!shouldEditRecordingNameAtRow(row))
        return;
    platform::Error error;
    if (!XRCapturedMovieManager::sharedInstance().renameCapturedMovie(movie, text, &error)) {
        if (!error.isNull())
            xrmovies::presentError(window(), error);
        fillRow(row);
        return;
    }
    if (movie == m_selectedMovie) {
        m_table->clearSelection();
        if (m_delegate)
            m_delegate->updateSelectedMovieFromTableSelection(nullptr);
        changeSelectedMovie(movie);
    }
    fillRow(row);
}

void XRMovieListViewController::updateProgressForSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie)
{
    const int row = movie ? rowForMovie(movie.get()) : -1;
    if (row >= 0)
        fillRow(row);
}

QImage XRMovieListViewController::thumbnailFor(const std::shared_ptr<XRCapturedMovie>& movie, QSize frame, qreal ratio)
{
    const Thumbnail* cached = m_thumbnails.object(movie.get());
    if (cached && cached->movie.lock() != movie)
        cached = nullptr;
    if (cached && cached->frame == frame && cached->ratio == ratio)
        return cached->image;
    if (!m_thumbnailsPending.contains(movie.get())) {
        m_thumbnailsPending.insert(movie.get());
        m_thumbnailLoader->request(movie, frame, ratio);
    }
    // The old size stands in until the new one arrives (the list was resized).
    return cached ? cached->image : QImage();
}

void XRMovieListViewController::thumbnailDelivered(const std::shared_ptr<XRCapturedMovie>& movie, const QImage& image,
                                                   QSize frame, qreal ratio)
{
    m_thumbnailsPending.remove(movie.get());
    m_thumbnails.insert(movie.get(), new Thumbnail{movie, image, frame, ratio});
    const int row = rowForMovie(movie.get());
    if (row >= 0)
        fillRow(row);
}

QSet<const XRCapturedMovie*> XRMovieListViewController::moviesOnScreen(int aheadPixels)
{
    QSet<const XRCapturedMovie*> shown;
    const QRect viewport = m_table->viewport()->rect();
    const QRect wanted = viewport.adjusted(0, std::min(aheadPixels, 0), 0, std::max(aheadPixels, 0));
    const QModelIndex top = m_table->indexAt(QPoint(0, std::max(wanted.top(), 0)));
    const int first = top.isValid() ? top.row() : (wanted.top() < 0 ? 0 : -1);
    if (first < 0)
        return shown;
    for (int row = std::max(0, first - (wanted.top() < 0 ? (-wanted.top()) / std::max(1, m_table->sizeHintForRow(0)) + 1 : 0));
         row < m_table->count(); ++row) {
        const QRect rect = m_table->visualRect(m_table->model()->index(row, 0));
        if (rect.top() > wanted.bottom())
            break;
        if (!rect.intersects(wanted))
            continue;
        if (const auto movie = movieForRow(row)) {
            shown.insert(movie.get());
            if (!rect.intersects(viewport)) {
                const QRect image = m_delegateView->imageRect(rect);
                const qreal ratio = m_table->viewport()->devicePixelRatioF();
                const Thumbnail* cached = m_thumbnails.object(movie.get());
                if (!(cached && cached->movie.lock() == movie && cached->frame == image.size() && cached->ratio == ratio) &&
                    !m_thumbnailsPending.contains(movie.get())) {
                    m_thumbnailsPending.insert(movie.get());
                    m_thumbnailLoader->request(movie, image.size(), ratio);
                }
            }
        }
    }
    return shown;
}

void XRMovieListViewController::dropThumbnailsOffScreen()
{
    const int value = m_table->verticalScrollBar()->value();
    const int ahead = (value >= m_lastScrollValue ? 1 : -1) * m_table->viewport()->height();
    m_lastScrollValue = value;
    const QSet<const XRCapturedMovie*> shown = moviesOnScreen(ahead);
    m_thumbnailLoader->keepOnly(shown);
    // A dropped request is asked again when its row comes back; one being made still arrives and is kept.
    m_thumbnailsPending.intersect(shown);
}

void XRMovieListViewController::showInFinder(int row)
{
    const auto movie = movieForRow(row);
    const QString path = movie ? movie->movieFolderPath() : m_paths.value(row);
    if (path.isEmpty())
        return;
    xrmovies::revealInFileManager(path);
}

void XRMovieListViewController::deleteClickedRecording(int row)
{
    const auto movie = movieForRow(row);
    if (!movie)
        return;
    if (!m_table->item(row)->isSelected()) {
        m_table->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        updateSelectedMovieFromTableSelection();
    }
    if (m_delegate)
        m_delegate->deleteRecording();
}

void XRMovieListViewController::repairClickedRecording(int row)
{
    if (row >= 0 && row < m_paths.size())
        XRCapturedMovieManager::sharedInstance().repairMovieAtPath(m_paths[row]);
}

void XRMovieListViewController::copySettings()
{
    const auto movie = m_selectedMovie;
    if (!movie)
        return;
    auto* panel = new XRCapturedMovieOptionsCopyingPanel(XRCapturedMovieOptionsCopyingPanel::Kind::Copying, window());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setMovieName(movie->name());
    connect(panel, &QDialog::finished, this, [this, panel, movie](int code) {
        if (code != 1)
            return;
        panel->copying()->options = movie->options();
        m_copying = panel->copying();
    });
    panel->open();
    emit sheetOpened(panel);
}

void XRMovieListViewController::pasteSettingsOntoClickedRecordings(int row)
{
    if (!m_copying || row < 0)
        return;
    QList<int> targets;
    for (const QListWidgetItem* item : m_table->selectedItems())
        targets << m_table->row(item);
    if (!targets.contains(row))
        targets = {row};
    for (int target : targets) {
        const auto movie = movieForRow(target);
        if (!movie)
            continue;
        m_copying->applyTo(*movie->options());
        // Every target keeps what was pasted onto it, not only the selected one.
        platform::Error error;
        if (!movie->options()->save(&error))
            xrmovies::presentError(window(), error);
    }
    const auto selected = m_table->selectedItems();
    QList<int> rows;
    for (const auto* item : selected)
        rows << m_table->row(item);
    m_table->clearSelection();
    updateSelectedMovieFromTableSelection();
    for (int r : rows)
        m_table->item(r)->setSelected(true);
    updateSelectedMovieFromTableSelection();
}

void XRMovieListViewController::toggleListSize()
{
    defaults().setValue(kUseCompactMovieList, !defaults().boolForKey(kUseCompactMovieList));
    applyListSize();
    const auto selected = m_selectedMovie;
    reload();
    m_table->doItemsLayout();
    if (selected)
        changeSelectedMovie(selected);
}

void XRMovieListViewController::toggleOrder()
{
    defaults().setValue(kOrderMovieListByName, !defaults().boolForKey(kOrderMovieListByName));
    const Movies movies = m_capturedMovies;
    m_capturedMovies.clear();
    changeCapturedMovies(movies, m_selectedMovie, m_paths);
}

void XRMovieListViewController::buildContextMenu(QMenu& menu, int clickedRow, bool optionHeld)
{
    QList<int> rows;
    for (const QListWidgetItem* item : m_table->selectedItems())
        rows << m_table->row(item);
    if (clickedRow >= 0 && !rows.contains(clickedRow))
        rows = {clickedRow};
    std::sort(rows.begin(), rows.end());
    const bool firstIsRecording = !rows.isEmpty() && movieForRow(rows.first());
    if (rows.size() == 1) {
        menu.addAction(QStringLiteral("Show in Folder"), this, [this, clickedRow] { showInFinder(clickedRow); });
        if (firstIsRecording)
            menu.addAction(QStringLiteral("Rename…"), this, [this, clickedRow] { rename(clickedRow); });
    }
    menu.addAction(QStringLiteral("Delete…"), this, [this, clickedRow] { deleteClickedRecording(clickedRow); });
    if (firstIsRecording && (rows.size() == 1 || m_copying)) {
        menu.addSeparator();
        if (rows.size() == 1)
            menu.addAction(QStringLiteral("Copy Settings…"), this, &XRMovieListViewController::copySettings);
        if (m_copying)
            menu.addAction(QStringLiteral("Paste Settings"), this,
                           [this, clickedRow] { pasteSettingsOntoClickedRecordings(clickedRow); });
    }
    if ((rows.size() == 1 && !firstIsRecording) || optionHeld) {
        menu.addSeparator();
        menu.addAction(QStringLiteral("Repair Movie"), this, [this, clickedRow] { repairClickedRecording(clickedRow); });
    }
    menu.addSeparator();
    QAction* compact = menu.addAction(QStringLiteral("Use Compact List"), this, &XRMovieListViewController::toggleListSize);
    compact->setCheckable(true);
    compact->setChecked(defaults().boolForKey(kUseCompactMovieList));
    QAction* byName = menu.addAction(QStringLiteral("Sort by Name"), this, &XRMovieListViewController::toggleOrder);
    byName->setCheckable(true);
    byName->setChecked(defaults().boolForKey(kOrderMovieListByName));
}

bool XRMovieListViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat())
            return false;
        const int code = xrmovies::platformKeyCode(key->key());
        if (code == xrmovies::kKeyCodeDelete) {
            if (m_delegate)
                m_delegate->deleteRecording();
            return true;
        }
        if (code == xrmovies::kKeyCodeReturn) {
            beginEditingSelectedMovieName();
            return true;
        }
        return false;
    }
    if (watched == m_table->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const int row = m_table->row(m_table->itemAt(mouse->position().toPoint()));
            if (row >= 0 && row < m_paths.size() && mouse->button() == Qt::LeftButton) {
                // A damaged package is offered for repair, never selected.
                XRCapturedMovieManager::sharedInstance().askToRepairMovieAtPath(m_paths[row]);
                return true;
            }
            return false;
        }
        case QEvent::ContextMenu: {
            auto* menuEvent = static_cast<QContextMenuEvent*>(event);
            const int row = m_table->row(m_table->itemAt(menuEvent->pos()));
            QMenu menu(this);
            menu.setPalette(palette());  // a menu is a window: it takes no palette from the list
            buildContextMenu(menu, row, QGuiApplication::keyboardModifiers() & Qt::AltModifier);
            menu.exec(menuEvent->globalPos());
            return true;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            bool packages = false;
            for (const QUrl& url : drag->mimeData()->urls())
                packages |= url.isLocalFile() && url.toLocalFile().endsWith(QStringLiteral(".plmovie"));
            if (packages) {
                drag->setDropAction(Qt::MoveAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            QStringList paths;
            for (const QUrl& url : drop->mimeData()->urls()) {
                QString path = url.toLocalFile();
                while (path.endsWith(QLatin1Char('/')))
                    path.chop(1);
                if (url.isLocalFile() && path.endsWith(QStringLiteral(".plmovie")))
                    paths << path;
            }
            if (paths.isEmpty()) {
                drop->ignore();
                return true;
            }
            platform::Error error;
            if (XRCapturedMovieManager::sharedInstance().importCapturedMoviesAtPaths(paths, &error)) {
                drop->setDropAction(Qt::MoveAction);
                drop->accept();
            } else {
                xrmovies::presentError(window(), error);
                drop->ignore();
            }
            return true;
        }
        default:
            return false;
        }
    }
    return QWidget::eventFilter(watched, event);
}
