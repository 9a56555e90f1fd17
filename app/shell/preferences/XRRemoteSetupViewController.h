#pragma once

// The Remote pane's list: a group row "Remotes" (its spinner turns while the computer advertises) and one row per
// phone the link knows or that asks to connect, connected phones first, then by name. The list follows the link's
// peers live: new phones are appended, gone ones removed, then rows move into order, each as a model signal the
// view animates. The allow pull-down and the deny button of a row act on its phone.
//
// Main thread.

#include "app/media/remote/PLRRemotePeer.h"
#include "app/shell/preferences/XRRemotesTableView.h"

#include "platform/NotificationCenter.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <vector>

class QCheckBox;
class QTableView;
class XRRemoteController;

// One step of a reload, on row indexes of the table (the group row is 0).
struct XRRemoteReloadStep
{
    enum Kind { Insert, Remove, Move };
    Kind kind;
    int from;  // the row removed or moved; for an insert, the new row
    int to;    // where a moved row lands; unused otherwise
    bool operator==(const XRRemoteReloadStep&) const = default;
};

class XRRemotePeersModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    // Connected peers first, then by display name, case ignored, in the user's locale.
    static std::vector<PLRRemotePeerRef> sortedPeers(std::vector<PLRRemotePeerRef> peers);
    // The steps that turn rows of `current` into rows of `sorted`: inserts at the end for new ids, removals of
    // gone ids (from the last row up), then moves into order. The ids must be unique.
    static std::vector<XRRemoteReloadStep> reloadSteps(const QStringList& current, const QStringList& sorted);

    const std::vector<PLRRemotePeerRef>& allPeers() const { return m_allPeers; }
    // Makes the rows equal to `peers` in sorted order with row signals; false when the result had to be rebuilt
    // because it did not match.
    bool reload(const std::vector<PLRRemotePeerRef>& peers);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<PLRRemotePeerRef> m_allPeers;
};

class QAbstractButton;

class XRRemoteSetupViewController : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kGroupRowHeight = 22;
    static constexpr int kPeerRowHeight = 48;

    // `link` null: the application's link.
    explicit XRRemoteSetupViewController(XRRemoteController* link = nullptr, QWidget* parent = nullptr);
    ~XRRemoteSetupViewController() override;

    void reloadTableView();
    XRRemotePeersModel* model() const { return m_model; }
    XRRemotesTableView* remotesTableView() const { return m_table; }
    QCheckBox* allowConnectionsCheckbox() const { return m_allowConnectionsCheckbox; }
    QAbstractButton* helpButton() const { return m_helpButton; }
    // Opens the remote's support page in the browser: no help book is installed here.
    void showRemoteHelp();
    // The support page, a build setting.
    static QUrl remoteHelpAddress();
    // The row's phone answers.
    void peerDenyButtonAction(int row);
    void peerAllowPulldownAction(int row, int itemIndex);

private:
    void refreshRowWidgets();

    QPointer<XRRemoteController> m_link;
    XRRemotePeersModel* m_model;
    XRRemotesTableView* m_table;
    QCheckBox* m_allowConnectionsCheckbox;
    QAbstractButton* m_helpButton;
    platform::ObserverToken m_statusObservation;
};
