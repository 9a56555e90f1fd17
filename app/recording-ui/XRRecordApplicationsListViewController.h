#pragma once

// The checklist of applications whose windows are recorded (or left out): the running applications and those
// chosen earlier, the system UI services as one row at the top. The pane makes a new list for each opening,
// hands it the chosen identifiers and a prompt, and reads them back when the popover closes. Main thread only.

#include "app/recording-ui/XRRunningApplications.h"

#include <QCheckBox>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QTableWidget;

// A row: "string" (the identifier), "name", and "bundleIdentifier" when an installed application was found.
struct XRRecordApplicationsRow
{
    QString string;
    QString name;
    QString bundleIdentifier;

    bool operator==(const XRRecordApplicationsRow& other) const = default;
};

class XRRecordApplicationsListCell : public QWidget
{
    Q_OBJECT
public:
    explicit XRRecordApplicationsListCell(QWidget* parent = nullptr);
    QLabel* imageView() const { return m_image; }
    QLabel* textField() const { return m_text; }
    QCheckBox* checkbox() const { return m_checkbox; }

private:
    QCheckBox* m_checkbox;
    QLabel* m_image;
    QLabel* m_text;
};

class XRRecordApplicationsListViewController : public QObject
{
    Q_OBJECT
public:
    using ApplicationLookup = std::function<std::optional<XRRunningApplications::DesktopApplication>(const QString&)>;

    explicit XRRecordApplicationsListViewController(QObject* parent = nullptr);
    ~XRRecordApplicationsListViewController() override;

    QWidget* view();

    QStringList recordApplicationsList() const { return m_list; }
    void setRecordApplicationsList(const QStringList& list) { m_list = list; }
    QString prompt() const { return m_prompt; }
    void setPrompt(const QString& prompt) { m_prompt = prompt; }
    QStringList availableApplications() const { return m_available; }
    void setAvailableApplications(const QStringList& identifiers) { m_available = identifiers; }
    const QList<XRRecordApplicationsRow>& unifiedList() const { return m_rows; }

    // Rows from what is known now, then a request for the running applications.
    void viewWillAppear();
    void reloadAvailableApplications();
    void reloadWithAvailableApplications();
    // The checkbox of `row` was clicked: its identifier leaves the list (every entry equal ignoring case) or joins it.
    void checkboxAction(int row);

    // The rows for these running and chosen identifiers, as the list shows them.
    static QList<XRRecordApplicationsRow> unifiedRows(const QStringList& available, const QStringList& chosen,
                                                      const ApplicationLookup& lookup);
    // Tests find applications in a table of their own.
    void setApplicationLookup(ApplicationLookup lookup) { m_lookup = std::move(lookup); }

    QTableWidget* listView() const { return m_table; }
    XRRecordApplicationsListCell* cellForRow(int row) const;

signals:
    void availableApplicationsArrived();

private:
    void reloadTable();

    QStringList m_list;
    QString m_prompt;
    QStringList m_available;
    QList<XRRecordApplicationsRow> m_rows;
    ApplicationLookup m_lookup;
    QPointer<QWidget> m_view;
    QTableWidget* m_table = nullptr;
};
