#pragma once

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QWidget>

class QMenu;
class QToolButton;

// A row of segments (checkable tool buttons) in which each segment may have a target and an action of its own,
// segments carry tags and can be selected by tag, and the control can take keyboard focus whenever it is
// visible. Targets are not owned: one that went away is skipped, and the control's own target takes its place.
// Actions go through the action router. Main thread only.

namespace appkit {

class MVNSSegmentedControl : public QWidget
{
    Q_OBJECT
public:
    enum class TrackingMode { SelectOne = 0, SelectAny = 1, Momentary = 2 };

    explicit MVNSSegmentedControl(QWidget* parent = nullptr);

    int segmentCount() const { return static_cast<int>(m_segments.size()); }
    // Drops the per-segment targets and actions of segments at or past `count` first.
    void setSegmentCount(int count);
    TrackingMode trackingMode() const { return m_trackingMode; }
    void setTrackingMode(TrackingMode mode) { m_trackingMode = mode; }

    void setLabel(const QString& label, int segment);
    QString labelForSegment(int segment) const;
    void setImage(const QIcon& image, int segment);
    void setMenu(QMenu* menu, int segment);
    QMenu* menuForSegment(int segment) const;
    void setMenuIndicatorShown(bool shown, int segment);
    bool isMenuIndicatorShown(int segment) const;
    void setEnabled(bool enabled, int segment);
    QToolButton* buttonForSegment(int segment) const;

    QObject* target() const { return m_target; }
    void setTarget(QObject* target) { m_target = target; }
    QByteArray action() const { return m_action; }
    void setAction(const QByteArray& action) { m_action = action; }
    // Null removes the segment's entry; the segment then uses the control's target.
    void setTarget(QObject* target, int segment);
    QObject* targetForSegment(int segment) const;
    // Empty removes the segment's entry; the segment then uses the control's action.
    void setAction(const QByteArray& action, int segment);
    QByteArray actionForSegment(int segment) const;

    void setTag(int tag, int segment);
    int tagForSegment(int segment) const;
    bool selectSegmentWithTag(int tag);
    int tagOfSelectedSegment() const;

    // The segment last chosen when it is still selected, else −1.
    int selectedSegment() const;
    void setSelectedSegment(int segment);
    bool isSelectedForSegment(int segment) const;
    void setSelected(bool selected, int segment);

    bool alwaysAllowsKeyboardFocus() const { return m_alwaysAllowsKeyboardFocus; }
    void setAlwaysAllowsKeyboardFocus(bool allows);
    bool canBecomeKeyView() const;

    // Sends the selected segment's own action to its own target where it has them, else `action` to `target`.
    virtual bool sendAction(const QByteArray& action, QObject* target);

signals:
    void segmentClicked(int segment);

private:
    void segmentWasClicked(int segment);
    void updateFocusPolicy();

    QList<QToolButton*> m_segments;
    QList<int> m_tags;
    TrackingMode m_trackingMode = TrackingMode::SelectOne;
    int m_cellSelectedSegment = -1;
    QPointer<QObject> m_target;
    QByteArray m_action;
    QHash<int, QPointer<QObject>> m_targets;
    QHash<int, QByteArray> m_actions;
    bool m_alwaysAllowsKeyboardFocus = false;
};

}  // namespace appkit
