#include "appkit/KeyDelegation.h"

namespace appkit {

bool KeyDelegation::matches(const QKeyEvent* event) const
{
    return m_seen.valid && m_seen.key == event->key() && m_seen.modifiers == event->modifiers()
           && m_seen.timestamp == event->timestamp();
}

bool KeyDelegation::shortcutOverride(QKeyEvent* event, const Offer& keyEquivalent, const Offer& keyDown)
{
    bool taken = keyEquivalent && keyEquivalent(event);
    if (!taken)
        taken = keyDown && keyDown(event);
    m_seen = Seen{event->key(), event->modifiers(), event->timestamp(), taken, true};
    if (taken)
        event->accept();
    return taken;
}

bool KeyDelegation::keyPress(QKeyEvent* event, const Offer& keyDown)
{
    if (matches(event)) {
        const bool taken = m_seen.taken;
        m_seen.valid = false;
        return taken;
    }
    m_seen.valid = false;
    return keyDown && keyDown(event);
}

}  // namespace appkit
