#include "app/shell/preferences/XRRemoteSetupViewController.h"

#include "app/media-ui/PLRRemoteGroupTableCellView.h"
#include "app/media-ui/PLRRemoteTableCellView.h"
#include "app/media/remote/XRRemoteController.h"
#include "platform/Log.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// The remote's support page: the help book's document has no counterpart on this desktop.
#ifndef TESSARO_REMOTE_HELP_URL
#define TESSARO_REMOTE_HELP_URL "https://tessaro.org/support/remote/"
#endif

namespace {

QString keyOf(const PLRRemotePeerRef& peer)
{
    return QString::number(quintptr(peer.get()), 16);
}

}  // namespace

std::vector<PLRRemotePeerRef> XRRemotePeersModel::sortedPeers(std::vector<PLRRemotePeerRef> peers)
{
    std::erase(peers, nullptr);
    std::stable_sort(peers.begin(), peers.end(), [](const PLRRemotePeerRef& a, const PLRRemotePeerRef& b) {
        const bool aConnected = a->status() == PLRRemotePeer::Connected;
        const bool bConnected = b->status() == PLRRemotePeer::Connected;
        if (aConnected != bConnected)
            return aConnected;
        const QString aName = a->peerID() ? a->peerID()->displayName() : QString();
        const QString bName = b->peerID() ? b->peerID()->displayName() : QString();
        return QString::localeAwareCompare(aName.toCaseFolded(), bName.toCaseFolded()) < 0;
    });
    return peers;
}

std::vector<XRRemoteReloadStep> XRRemotePeersModel::reloadSteps(const QStringList& current, const QStringList& sorted)
{
    std::vector<XRRemoteReloadStep> steps;
    QStringList rows = current;
    for (const QString& id : sorted) {
        if (!rows.contains(id)) {
            rows.append(id);
            steps.push_back({XRRemoteReloadStep::Insert, int(rows.size()), 0});
        }
    }
    for (int index = int(rows.size()) - 1; index >= 0; --index) {
        if (!sorted.contains(rows.at(index))) {
            steps.push_back({XRRemoteReloadStep::Remove, index + 1, 0});
            rows.removeAt(index);
        }
    }
    for (int target = 0; target < sorted.size() && target < rows.size(); ++target) {
        const int place = int(rows.indexOf(sorted.at(target)));
        if (place == target || place < 0)
            continue;
        rows.move(place, target);
        steps.push_back({XRRemoteReloadStep::Move, place + 1, target + 1});
    }
    return steps;
}

bool XRRemotePeersModel::reload(const std::vector<PLRRemotePeerRef>& peers)
{
    const std::vector<PLRRemotePeerRef> sorted = sortedPeers(peers);
    QStringList currentKeys, sortedKeys;
    for (const PLRRemotePeerRef& peer : m_allPeers)
        currentKeys << keyOf(peer);
    for (const PLRRemotePeerRef& peer : sorted)
        sortedKeys << keyOf(peer);
    if (sortedKeys.removeDuplicates() > 0) {
        MVLogString(kMVLogLevelWarning, QStringLiteral("The remote peer list holds a phone twice; rebuilding it"));
        beginResetModel();
        m_allPeers.clear();
        for (const PLRRemotePeerRef& peer : sorted)
            if (std::find(m_allPeers.begin(), m_allPeers.end(), peer) == m_allPeers.end())
                m_allPeers.push_back(peer);
        endResetModel();
        return false;
    }
    for (const XRRemoteReloadStep& step : reloadSteps(currentKeys, sortedKeys)) {
        switch (step.kind) {
        case XRRemoteReloadStep::Insert: {
            // Inserts come first and in sorted order: the next peer that is not a row yet.
            const auto peer = std::find_if(sorted.begin(), sorted.end(), [this](const PLRRemotePeerRef& p) {
                return std::find(m_allPeers.begin(), m_allPeers.end(), p) == m_allPeers.end();
            });
            beginInsertRows({}, step.from, step.from);
            m_allPeers.push_back(*peer);
            endInsertRows();
            break;
        }
        case XRRemoteReloadStep::Remove:
            beginRemoveRows({}, step.from, step.from);
            m_allPeers.erase(m_allPeers.begin() + (step.from - 1));
            endRemoveRows();
            break;
        case XRRemoteReloadStep::Move:
            // Qt names the row before which the moved row lands.
            beginMoveRows({}, step.from, step.from, {}, step.to);
            {
                const PLRRemotePeerRef peer = m_allPeers.at(step.from - 1);
                m_allPeers.erase(m_allPeers.begin() + (step.from - 1));
                m_allPeers.insert(m_allPeers.begin() + (step.to - 1), peer);
            }
            endMoveRows();
            break;
        }
    }
    if (m_allPeers != sorted) {
        // The link's list and ours disagree: say so and start again from the link's.
        MVLogString(kMVLogLevelWarning, QStringLiteral("The remote peer list went out of step; rebuilding it"));
        beginResetModel();
        m_allPeers = sorted;
        endResetModel();
        return false;
    }
    return true;
}

int XRRemotePeersModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_allPeers.size()) + 1;
}

QVariant XRRemotePeersModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    if (index.row() == 0)
        return tr("Remotes");
    const PLRRemotePeerRef& peer = m_allPeers.at(index.row() - 1);
    return peer->peerID() ? peer->peerID()->displayName() : QString();
}

Qt::ItemFlags XRRemotePeersModel::flags(const QModelIndex& index) const
{
    // No row can be selected.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QUrl XRRemoteSetupViewController::remoteHelpAddress()
{
    return QUrl(QStringLiteral(TESSARO_REMOTE_HELP_URL));
}

void XRRemoteSetupViewController::showRemoteHelp()
{
    if (!QDesktopServices::openUrl(remoteHelpAddress()))
        MVLog(kMVLogLevelWarning, "Could not open %s", qUtf8Printable(remoteHelpAddress().toString()));
}

XRRemoteSetupViewController::XRRemoteSetupViewController(XRRemoteController* link, QWidget* parent)
    : QWidget(parent),
      m_link(link ? link : XRRemoteController::sharedInstance()),
      m_model(new XRRemotePeersModel(this)),
      m_table(new XRRemotesTableView(this)),
      m_allowConnectionsCheckbox(new QCheckBox(tr("Allow connections from Tessaro Remote"), this)),
      m_helpButton(new QToolButton(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_allowConnectionsCheckbox->setObjectName(QStringLiteral("allowConnectionsCheckbox"));
    auto* top = new QHBoxLayout;
    top->addWidget(m_allowConnectionsCheckbox);
    top->addStretch();
    m_helpButton->setObjectName(QStringLiteral("remoteHelpButton"));
    m_helpButton->setText(QStringLiteral("?"));
    m_helpButton->setToolTip(tr("Tessaro Remote Help"));
    m_helpButton->setAccessibleName(tr("Tessaro Remote Help"));
    connect(m_helpButton, &QAbstractButton::clicked, this, &XRRemoteSetupViewController::showRemoteHelp);
    top->addWidget(m_helpButton);
    layout->addLayout(top);
    m_table->setObjectName(QStringLiteral("remotesTableView"));
    m_table->setModel(m_model);
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setShowGrid(false);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setMinimumHeight(220);
    layout->addWidget(m_table, 1);

    const auto sayWhatTheListIsFor = [this](bool allowed) {
        m_table->setPlaceholderText(allowed ? tr("Phones running Tessaro Remote appear here when they ask to connect.")
                                            : tr("Allow connections to control recordings from a phone running Tessaro Remote."));
    };
    connect(m_allowConnectionsCheckbox, &QCheckBox::toggled, this, sayWhatTheListIsFor);
    if (m_link) {
        m_allowConnectionsCheckbox->setChecked(m_link->enabled());
        connect(m_allowConnectionsCheckbox, &QCheckBox::toggled, m_link, [this](bool on) {
            if (m_link)
                m_link->setEnabled(on);
        });
        connect(m_link, &XRRemoteController::remotePeersChanged, this, &XRRemoteSetupViewController::reloadTableView);
    }
    QPointer<XRRemoteSetupViewController> self(this);
    m_statusObservation = platform::NotificationCenter::defaultCenter().addObserver(
        PLRRemotePeerChangedStatusNotification, nullptr, [self](const platform::Notification&) {
            QMetaObject::invokeMethod(qApp, [self] {
                if (self)
                    self->reloadTableView();
            }, Qt::QueuedConnection);
        });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &XRRemoteSetupViewController::refreshRowWidgets);
    connect(m_model, &QAbstractItemModel::rowsMoved, this, &XRRemoteSetupViewController::refreshRowWidgets);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &XRRemoteSetupViewController::refreshRowWidgets);
    connect(m_model, &QAbstractItemModel::modelReset, this, &XRRemoteSetupViewController::refreshRowWidgets);
    sayWhatTheListIsFor(m_allowConnectionsCheckbox->isChecked());
    reloadTableView();
    refreshRowWidgets();
}

XRRemoteSetupViewController::~XRRemoteSetupViewController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(m_statusObservation);
}

void XRRemoteSetupViewController::reloadTableView()
{
    m_model->reload(m_link ? m_link->remotePeers() : std::vector<PLRRemotePeerRef>{});
}

void XRRemoteSetupViewController::refreshRowWidgets()
{
    const int rows = m_model->rowCount();
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = m_model->index(row);
        m_table->setRowHeight(row, row == 0 ? kGroupRowHeight : kPeerRowHeight);
        if (row == 0) {
            if (!m_table->indexWidget(index))
                m_table->setIndexWidget(index, new PLRRemoteGroupTableCellView(m_link));
            continue;
        }
        const PLRRemotePeerRef& peer = m_model->allPeers().at(row - 1);
        auto* cell = qobject_cast<PLRRemoteTableCellView*>(m_table->indexWidget(index));
        if (cell && cell->peer() == peer)
            continue;
        cell = new PLRRemoteTableCellView;
        cell->setObjectValue(peer);
        // The buttons find their row when they act, since rows move.
        connect(cell->denyButton(), &QPushButton::clicked, this, [this, cell] {
            for (int r = 1; r < m_model->rowCount(); ++r)
                if (m_table->indexWidget(m_model->index(r)) == cell)
                    peerDenyButtonAction(r);
        });
        connect(cell->allowPulldown(), &QComboBox::activated, this, [this, cell](int item) {
            for (int r = 1; r < m_model->rowCount(); ++r)
                if (m_table->indexWidget(m_model->index(r)) == cell)
                    peerAllowPulldownAction(r, item);
        });
        m_table->setIndexWidget(index, cell);
    }
}

void XRRemoteSetupViewController::peerDenyButtonAction(int row)
{
    if (!m_link || row < 1 || row > int(m_model->allPeers().size()))
        return;
    m_link->denyPeer(m_model->allPeers().at(row - 1));
}

void XRRemoteSetupViewController::peerAllowPulldownAction(int row, int itemIndex)
{
    if (!m_link || row < 1 || row > int(m_model->allPeers().size()))
        return;
    const PLRRemotePeerRef peer = m_model->allPeers().at(row - 1);
    if (peer->status() != PLRRemotePeer::Requesting)
        return;
    m_link->acceptInvitation(peer, itemIndex == 2);
}
