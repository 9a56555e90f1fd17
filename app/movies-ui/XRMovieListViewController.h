#pragma once

#include "platform/NotificationCenter.h"

#include <QCache>
#include <QHash>
#include <QSet>
#include <QImage>
#include <QListWidget>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class XRCapturedMovie;
class XRCapturedMovieOptionsCopying;
class XRMovieListItemDelegate;
class XRMovieListThumbnailLoader;
class XRExport;
class XRExportState;
class QMenu;
class QDialog;
class QDateTime;
class QFontMetrics;
class QLocale;

// What the list asks of the movies view, which owns the real selection.
class XRMovieListDelegate
{
public:
    virtual ~XRMovieListDelegate() = default;
    virtual void updateSelectedMovieFromTableSelection(const std::shared_ptr<XRCapturedMovie>& movie) = 0;
    virtual bool movieListShouldEditRecordingName() = 0;
    virtual void deleteRecording() = 0;
};

// The detail text of a row whose recording has one running export: the size estimate in seconds 3 to 5 of every
// six (by the whole seconds of `nowSeconds`), the time estimate in 0 to 2, "Exporting…" otherwise.
QString XRMovieListExportDetailText(const XRExportState& state, double nowSeconds);

// A row's date: the day as the locale writes it short, then the time without its seconds ("19 Dec 2026 16:38").
QString XRMovieListDateText(const QDateTime& date, const QLocale& locale);

// A row's detail line: the date (or the export's state) on the left, the duration on the right. The first of
// the duration's forms (longest first) that fits beside the whole date is taken; when none does, the last form
// keeps its width up to half the line and the date gives way, elided, so the two never run into each other.
struct XRMovieListDetailLine
{
    QString left;
    QString right;
};
XRMovieListDetailLine XRMovieListLayOutDetailLine(const QFontMetrics& metrics, int width, const QString& left,
                                                  const QStringList& rightForms);

// The left column of the movies view: the packages needing their index rebuilt first, then one row per recording
// (newest first, or names Z to A), with thumbnail, name, date and duration or export progress. Renames in place,
// deletes (Backspace), reveals, copies and pastes settings, repairs, and imports dropped packages.
class XRMovieListViewController : public QWidget
{
    Q_OBJECT
public:
    using Movies = std::vector<std::shared_ptr<XRCapturedMovie>>;
    static constexpr int kCompactRowHeight = 64;
    static constexpr int kNormalRowHeight = 204;
    // Thumbnails kept at their drawn size: several screens of rows, so that scrolling back shows them at once,
    // while a library of thousands never holds them all.
    static constexpr int kMaxThumbnails = 120;

    explicit XRMovieListViewController(QWidget* parent = nullptr);
    ~XRMovieListViewController() override;

    void setDelegate(XRMovieListDelegate* delegate) { m_delegate = delegate; }
    // The export status and exports of a recording; the export manager's unless a test sets its own.
    using ExportStatus = std::function<unsigned(const XRCapturedMovie&)>;
    using Exports = std::function<std::vector<std::shared_ptr<XRExport>>(const XRCapturedMovie&)>;
    void setExportLookup(ExportStatus status, Exports exports);
    void setClock(std::function<double()> secondsSinceReferenceDate) { m_clock = std::move(secondsSinceReferenceDate); }

    void changeCapturedMovies(const Movies& movies, const std::shared_ptr<XRCapturedMovie>& selected,
                              const QStringList& pathsNeedingReindexing);
    void changeSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie);
    const std::shared_ptr<XRCapturedMovie>& selectedMovie() const { return m_selectedMovie; }
    Movies multipleSelectedMovies() const;
    void beginEditingSelectedMovieName();
    void updateProgressForSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie);
    const std::shared_ptr<XRCapturedMovieOptionsCopying>& copying() const { return m_copying; }

    int rowForMovie(const XRCapturedMovie* movie) const;
    std::shared_ptr<XRCapturedMovie> movieForRow(int row) const;
    int rowCount() const;
    QListWidget* tableView() const { return m_table; }
    const Movies& orderedCapturedMovies() const { return m_ordered; }

    // Menu actions on a clicked row.
    void showInFinder(int row);
    void rename(int row);
    void deleteClickedRecording(int row);
    void repairClickedRecording(int row);
    void copySettings();
    void pasteSettingsOntoClickedRecordings(int row);
    void toggleListSize();
    // The movies view lowers the list's minimum width on a view too narrow for it; the list never asks more.
    int usualMinimumWidth() const;
    void setMinimumWidthLimit(int limit);
    void toggleOrder();
    void buildContextMenu(QMenu& menu, int clickedRow, bool optionHeld);

signals:
    // The dialogs this list opens (the copy sheet), for tests that answer them.
    void sheetOpened(QDialog* sheet);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class XRMovieListItemDelegate;
    void reload();
    void updateSelectedMovieFromTableSelection();
    bool shouldEditRecordingNameAtRow(int row) const;
    void renameRecording(int row, const QString& text);
    void fillRow(int row);
    // The thumbnail drawn in `frame` at `ratio` device pixels a pixel; asks the loader for it when it has not
    // been made at that size.
    QImage thumbnailFor(const std::shared_ptr<XRCapturedMovie>& movie, QSize frame, qreal ratio);
    void thumbnailDelivered(const std::shared_ptr<XRCapturedMovie>& movie, const QImage& image, QSize frame, qreal ratio);
    QSet<const XRCapturedMovie*> moviesOnScreen(int aheadPixels);
    void dropThumbnailsOffScreen();
    void applyListSize();

    XRMovieListDelegate* m_delegate = nullptr;
    QListWidget* m_table;
    Movies m_capturedMovies;
    Movies m_ordered;
    QStringList m_paths;
    std::shared_ptr<XRCapturedMovie> m_selectedMovie;
    std::shared_ptr<XRCapturedMovieOptionsCopying> m_copying;
    ExportStatus m_exportStatus;
    Exports m_exports;
    std::function<double()> m_clock;
    struct Thumbnail {
        std::weak_ptr<XRCapturedMovie> movie;  // tells a new recording at an old address
        QImage image;
        QSize frame;
        qreal ratio = 1;
    };
    QCache<const XRCapturedMovie*, Thumbnail> m_thumbnails{kMaxThumbnails};
    QSet<const XRCapturedMovie*> m_thumbnailsPending;
    XRMovieListItemDelegate* m_delegateView = nullptr;
    // The "useCompactMovieList" default as last applied; read once, not at every row painted.
    bool m_compact = false;
    int m_minimumWidthLimit = 1 << 20;
    int m_lastScrollValue = 0;
    platform::ObserverToken m_quickLookObserver;
    bool m_reloading = false;
    bool m_editing = false;
    // Last, so that it is gone (its worker joined) before anything it delivers to.
    std::unique_ptr<XRMovieListThumbnailLoader> m_thumbnailLoader;
};
