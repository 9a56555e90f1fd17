#include "app/recording-ui/XRRecordApplicationsListViewController.h"

#include "app/capture/core/XRScreenContentFilterOptions.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString uiServicesName() { return QStringLiteral("Desktop UI Services"); }

}  // namespace

XRRecordApplicationsListCell::XRRecordApplicationsListCell(QWidget* parent)
    : QWidget(parent), m_checkbox(new QCheckBox(this)), m_image(new QLabel(this)), m_text(new QLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(m_checkbox);
    m_image->setFixedSize(18, 18);
    layout->addWidget(m_image);
    layout->addWidget(m_text, 1);
}

XRRecordApplicationsListViewController::XRRecordApplicationsListViewController(QObject* parent)
    : QObject(parent), m_lookup(&XRRunningApplications::applicationForIdentifier)
{
}

XRRecordApplicationsListViewController::~XRRecordApplicationsListViewController() { delete m_view; }

QWidget* XRRecordApplicationsListViewController::view()
{
    if (m_view)
        return m_view;
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("recordApplicationsList"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    m_table = new QTableWidget(0, 1, view);
    m_table->setObjectName(QStringLiteral("listView"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Applications")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setMinimumSize(320, 260);
    layout->addWidget(m_table);
    m_view = view;
    return view;
}

QList<XRRecordApplicationsRow> XRRecordApplicationsListViewController::unifiedRows(const QStringList& available,
                                                                                  const QStringList& chosen,
                                                                                  const ApplicationLookup& lookup)
{
    QStringList identifiers;
    const auto add = [&](const QString& identifier) {
        if (!XRRecordApplicationsListContainsIdentifier(identifiers, identifier))
            identifiers << identifier;
    };
    for (const QString& identifier : available) {
        if (!identifier.isEmpty()
            && !XRRecordApplicationsListContainsIdentifier(XRRecordApplicationsMacOSUIServicesBundleIdentifiers(), identifier))
            add(identifier);
    }
    for (const QString& identifier : chosen) {
        if (identifier.compare(XRRecordApplicationsMacOSUIServicesIdentifier, Qt::CaseInsensitive) != 0)
            add(identifier);
    }
    QList<XRRecordApplicationsRow> rows;
    for (const QString& identifier : identifiers) {
        const auto application = lookup ? lookup(identifier) : std::nullopt;
        if (application)
            rows.append({identifier, application->name, identifier});
        else
            rows.append({identifier, identifier, QString()});
    }
    // Rows of installed applications first, by name; then the others, by identifier.
    std::stable_sort(rows.begin(), rows.end(), [](const XRRecordApplicationsRow& a, const XRRecordApplicationsRow& b) {
        const bool aFound = !a.bundleIdentifier.isEmpty();
        const bool bFound = !b.bundleIdentifier.isEmpty();
        if (aFound != bFound)
            return aFound;
        return aFound ? a.name < b.name : a.string < b.string;
    });
    rows.prepend({XRRecordApplicationsMacOSUIServicesIdentifier, uiServicesName(), QString()});
    return rows;
}

void XRRecordApplicationsListViewController::viewWillAppear()
{
    view();
    reloadWithAvailableApplications();
    reloadAvailableApplications();
    if (!m_prompt.isEmpty())
        m_table->setHorizontalHeaderLabels({m_prompt});
}

void XRRecordApplicationsListViewController::reloadAvailableApplications()
{
    XRRunningApplications::gatherApplicationIdentifiers(this, [this](const QStringList& identifiers) {
        m_available = identifiers;
        reloadWithAvailableApplications();
        emit availableApplicationsArrived();
    });
}

void XRRecordApplicationsListViewController::reloadWithAvailableApplications()
{
    m_rows = unifiedRows(m_available, m_list, m_lookup);
    reloadTable();
}

void XRRecordApplicationsListViewController::reloadTable()
{
    view();
    m_table->setRowCount(int(m_rows.size()));
    for (int row = 0; row < m_rows.size(); ++row) {
        const XRRecordApplicationsRow& entry = m_rows.at(row);
        auto* cell = new XRRecordApplicationsListCell;
        QIcon icon;
        if (!entry.bundleIdentifier.isEmpty())
            icon = XRRunningApplications::iconForApplication(m_lookup ? m_lookup(entry.bundleIdentifier) : std::nullopt);
        else if (entry.string == XRRecordApplicationsMacOSUIServicesIdentifier)
            icon = QIcon::fromTheme(QStringLiteral("user-desktop"), XRRunningApplications::iconForApplication(std::nullopt));
        else
            icon = XRRunningApplications::iconForApplication(std::nullopt);
        cell->imageView()->setPixmap(icon.pixmap(16, 16));
        cell->textField()->setText(entry.name.isEmpty() ? entry.string : entry.name);
        cell->checkbox()->setChecked(XRRecordApplicationsListContainsIdentifier(m_list, entry.string));
        connect(cell->checkbox(), &QCheckBox::clicked, this, [this, cell] {
            for (int r = 0; r < m_table->rowCount(); ++r) {
                if (m_table->cellWidget(r, 0) == cell) {
                    checkboxAction(r);
                    return;
                }
            }
        });
        m_table->setCellWidget(row, 0, cell);
    }
}

XRRecordApplicationsListCell* XRRecordApplicationsListViewController::cellForRow(int row) const
{
    return m_table ? qobject_cast<XRRecordApplicationsListCell*>(m_table->cellWidget(row, 0)) : nullptr;
}

void XRRecordApplicationsListViewController::checkboxAction(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const QString identifier = m_rows.at(row).string;
    if (XRRecordApplicationsListContainsIdentifier(m_list, identifier)) {
        // Every spelling goes: the row may show a running application's case of an identifier stored in another.
        m_list.removeIf([&](const QString& entry) { return entry.compare(identifier, Qt::CaseInsensitive) == 0; });
    } else {
        m_list.append(identifier);
    }
}
