#pragma once

#include "platform/Error.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class XRExport;

// One row of the export list: the recording's thumbnail and name, the destination file's name, the status or
// estimate and a progress bar.
class XRExportListTableCellView : public QWidget
{
    Q_OBJECT
public:
    explicit XRExportListTableCellView(QWidget* parent = nullptr);

    QLabel* textField() const { return m_name; }
    QLabel* imageView() const { return m_image; }
    QLabel* destinationField() const { return m_destination; }
    QLabel* detailField() const { return m_detail; }
    QProgressBar* progressIndicator() const { return m_progress; }
    // The thumbnail's cache key, so an unchanged picture is not set again.
    qint64 shownImageKey = 0;

private:
    QLabel* m_name;
    QLabel* m_image;
    QLabel* m_destination;
    QLabel* m_detail;
    QProgressBar* m_progress;
};

// The window of every export of the run, newest first: queued, running and finished ones, which stay until
// Clear (or until the window is opened again). A finished row says "Done", "Cancelled" (any cancel of the
// record) or "Failed" with the error the export finished with.
//
// GUI thread only; the export manager calls its observer there.
class XRExportListWindowController : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<double()>;  // seconds since 1 January 2001

    static XRExportListWindowController* sharedInstance();
    // Tests make their own; the shared one lives for the rest of the run.
    explicit XRExportListWindowController(QObject* parent = nullptr);
    ~XRExportListWindowController() override;

    // When the window is not visible: the list is updated and its finished rows cleared first.
    void showWindow();
    void cancel();
    void clear();
    void updateList();

    QWidget* window();
    const std::vector<std::shared_ptr<XRExport>>& exports() const { return m_exports; }
    QListWidget* exportList() const { return m_table; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* clearButton() const { return m_clearButton; }
    XRExportListTableCellView* cellForRow(int row) const;
    // The error the export finished with; null while it runs, or after a success or cancel.
    platform::Error finishErrorForExport(const XRExport& record) const;
    // The texts the rows show, by status; the running text alternates with the clock's seconds.
    QString detailTextForExport(const XRExport& record) const;
    void setClock(Clock clock) { m_clock = std::move(clock); }

private:
    class Observer;
    void loadWindow();
    void reloadTable();
    void updateCell(XRExportListTableCellView* cell, const XRExport& record);
    void refillCellOfExport(const std::shared_ptr<XRExport>& record);
    void exportDidFinish(const std::shared_ptr<XRExport>& record, const platform::Error& error);
    void updateCancelButton();

    QPointer<QWidget> m_window;
    QListWidget* m_table = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_clearButton = nullptr;
    std::vector<std::shared_ptr<XRExport>> m_exports;
    // Kept while the record is listed: the manager's record does not keep its error.
    std::map<const XRExport*, platform::Error> m_finishErrors;
    std::shared_ptr<Observer> m_observer;
    Clock m_clock;
};
