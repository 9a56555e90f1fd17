#include "appkit/MVNSSegmentedControl.h"

#include "appkit/ActionRouter.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace appkit {

MVNSSegmentedControl::MVNSSegmentedControl(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The segments stay side by side whatever room the control is given.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

void MVNSSegmentedControl::setSegmentCount(int count)
{
    count = std::max(0, count);
    for (int segment : m_targets.keys())
        if (segment >= count)
            m_targets.remove(segment);
    for (int segment : m_actions.keys())
        if (segment >= count)
            m_actions.remove(segment);
    while (segmentCount() > count) {
        delete m_segments.takeLast();
        m_tags.removeLast();
    }
    while (segmentCount() < count) {
        auto* button = new QToolButton(this);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setFocusPolicy(Qt::NoFocus);
        const int segment = segmentCount();
        connect(button, &QToolButton::clicked, this, [this, segment] { segmentWasClicked(segment); });
        layout()->addWidget(button);
        m_segments.append(button);
        m_tags.append(0);
    }
    if (m_cellSelectedSegment >= count)
        m_cellSelectedSegment = -1;
}

QToolButton* MVNSSegmentedControl::buttonForSegment(int segment) const
{
    return segment >= 0 && segment < segmentCount() ? m_segments.at(segment) : nullptr;
}

void MVNSSegmentedControl::setLabel(const QString& label, int segment)
{
    if (QToolButton* button = buttonForSegment(segment))
        button->setText(label);
}

QString MVNSSegmentedControl::labelForSegment(int segment) const
{
    QToolButton* button = buttonForSegment(segment);
    return button ? button->text() : QString();
}

void MVNSSegmentedControl::setImage(const QIcon& image, int segment)
{
    if (QToolButton* button = buttonForSegment(segment))
        button->setIcon(image);
}

void MVNSSegmentedControl::setMenu(QMenu* menu, int segment)
{
    if (QToolButton* button = buttonForSegment(segment))
        button->setMenu(menu);
}

QMenu* MVNSSegmentedControl::menuForSegment(int segment) const
{
    QToolButton* button = buttonForSegment(segment);
    return button ? button->menu() : nullptr;
}

void MVNSSegmentedControl::setMenuIndicatorShown(bool shown, int segment)
{
    if (QToolButton* button = buttonForSegment(segment))
        button->setPopupMode(shown ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
}

bool MVNSSegmentedControl::isMenuIndicatorShown(int segment) const
{
    QToolButton* button = buttonForSegment(segment);
    return button && button->popupMode() == QToolButton::MenuButtonPopup;
}

void MVNSSegmentedControl::setEnabled(bool enabled, int segment)
{
    if (QToolButton* button = buttonForSegment(segment))
        button->setEnabled(enabled);
}

void MVNSSegmentedControl::setTarget(QObject* target, int segment)
{
    if (target)
        m_targets.insert(segment, target);
    else
        m_targets.remove(segment);
}

QObject* MVNSSegmentedControl::targetForSegment(int segment) const
{
    if (auto it = m_targets.constFind(segment); it != m_targets.constEnd() && *it)
        return it->data();
    return m_target;
}

void MVNSSegmentedControl::setAction(const QByteArray& action, int segment)
{
    if (!action.isEmpty())
        m_actions.insert(segment, action);
    else
        m_actions.remove(segment);
}

QByteArray MVNSSegmentedControl::actionForSegment(int segment) const
{
    return m_actions.value(segment, m_action);
}

void MVNSSegmentedControl::setTag(int tag, int segment)
{
    if (segment >= 0 && segment < segmentCount())
        m_tags[segment] = tag;
}

int MVNSSegmentedControl::tagForSegment(int segment) const
{
    return segment >= 0 && segment < segmentCount() ? m_tags.at(segment) : 0;
}

bool MVNSSegmentedControl::selectSegmentWithTag(int tag)
{
    for (int segment = 0; segment < segmentCount(); ++segment) {
        if (tagForSegment(segment) == tag) {
            setSelectedSegment(segment);
            return isSelectedForSegment(segment);
        }
    }
    if (m_trackingMode == TrackingMode::SelectOne && segmentCount() > 0)
        for (int segment = 0; segment < segmentCount(); ++segment)
            setSelected(false, segment);
    return false;
}

int MVNSSegmentedControl::tagOfSelectedSegment() const
{
    const int segment = selectedSegment();
    return segment == -1 ? -1 : tagForSegment(segment);
}

int MVNSSegmentedControl::selectedSegment() const
{
    if (segmentCount() == 0 || m_cellSelectedSegment < 0)
        return -1;
    return isSelectedForSegment(m_cellSelectedSegment) ? m_cellSelectedSegment : -1;
}

void MVNSSegmentedControl::setSelectedSegment(int segment)
{
    if (segment < 0 || segment >= segmentCount())
        return;
    m_cellSelectedSegment = segment;
    if (m_trackingMode == TrackingMode::SelectOne)
        for (int other = 0; other < segmentCount(); ++other)
            m_segments[other]->setChecked(other == segment);
    else if (m_trackingMode == TrackingMode::SelectAny)
        m_segments[segment]->setChecked(true);
}

bool MVNSSegmentedControl::isSelectedForSegment(int segment) const
{
    QToolButton* button = buttonForSegment(segment);
    return button && button->isChecked();
}

void MVNSSegmentedControl::setSelected(bool selected, int segment)
{
    if (QToolButton* button = buttonForSegment(segment))
        button->setChecked(selected);
}

void MVNSSegmentedControl::setAlwaysAllowsKeyboardFocus(bool allows)
{
    m_alwaysAllowsKeyboardFocus = allows;
    updateFocusPolicy();
}

void MVNSSegmentedControl::updateFocusPolicy()
{
    setFocusPolicy(m_alwaysAllowsKeyboardFocus ? Qt::StrongFocus : Qt::TabFocus);
}

bool MVNSSegmentedControl::canBecomeKeyView() const
{
    const bool platformAnswer = isEnabled() && (focusPolicy() & Qt::TabFocus) && isVisible();
    if (m_alwaysAllowsKeyboardFocus && window() && window()->isVisible() && isVisible() && focusPolicy() != Qt::NoFocus)
        return true;
    return platformAnswer;
}

bool MVNSSegmentedControl::sendAction(const QByteArray& action, QObject* target)
{
    QByteArray chosenAction = action;
    QObject* chosenTarget = target;
    const int segment = selectedSegment();
    if (segment != -1) {
        if (const QByteArray own = actionForSegment(segment); !own.isEmpty())
            chosenAction = own;
        if (QObject* own = targetForSegment(segment))
            chosenTarget = own;
    }
    if (chosenAction.isEmpty())
        return false;
    return ActionRouter::sendAction(chosenAction, chosenTarget, this, window());
}

void MVNSSegmentedControl::segmentWasClicked(int segment)
{
    m_cellSelectedSegment = segment;
    switch (m_trackingMode) {
    case TrackingMode::SelectOne:
        for (int other = 0; other < segmentCount(); ++other)
            m_segments[other]->setChecked(other == segment);
        break;
    case TrackingMode::SelectAny:
        break;
    case TrackingMode::Momentary:
        m_segments[segment]->setChecked(false);
        break;
    }
    emit segmentClicked(segment);
    sendAction(m_action, m_target);
}

}  // namespace appkit
