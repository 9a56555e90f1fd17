#include "foundation/MVHotKeyCenter.h"

#include "platform/KeyCodes.h"

#include <algorithm>
#include <ctime>

namespace {

double hostTimeSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

MVHotKeyCenter& MVHotKeyCenter::sharedHotKeyCenter()
{
    static MVHotKeyCenter* center = new MVHotKeyCenter();
    return *center;
}

MVHotKeyCenter::MVHotKeyCenter()
{
    platform::X11HotKeyGrabber::shared().setReleaseHandler(
        [this](const platform::X11HotKeyGrabber::Release& release) { hotKeyHandler(release); });
}

MVHotKeyCenter::~MVHotKeyCenter()
{
    for (const std::shared_ptr<MVHotKey>& hotKey : m_hotKeys)
        hotKey->unregisterHotKey();
    m_hotKeys.clear();
    platform::X11HotKeyGrabber::shared().setReleaseHandler(nullptr);
}

std::shared_ptr<MVHotKey> MVHotKeyCenter::registerHotKeyWithKeyCode(quint64 keyCode, quint64 modifierFlags,
                                                                    MVHotKey::Handler handler)
{
    if (hasRegisteredHotKeyWithKeyCode(keyCode, modifierFlags))
        return nullptr;
    auto hotKey = std::make_shared<MVHotKey>(keyCode, modifierFlags, std::move(handler));
    if (!hotKey->registerHotKey())
        return nullptr;
    m_hotKeys.push_back(hotKey);
    return hotKey;
}

bool MVHotKeyCenter::hasRegisteredHotKeyWithKeyCode(quint64 keyCode, quint64 modifierFlags) const
{
    return std::any_of(m_hotKeys.begin(), m_hotKeys.end(), [&](const std::shared_ptr<MVHotKey>& hotKey) {
        return hotKey->keyCode() == keyCode && hotKey->modifierFlags() == modifierFlags;
    });
}

void MVHotKeyCenter::unregisterHotKey(const std::shared_ptr<MVHotKey>& hotKey)
{
    if (!hotKey)
        return;
    std::erase(m_hotKeys, hotKey);
    hotKey->unregisterHotKey();
}

void MVHotKeyCenter::unregisterHotKeyWithKeyCode(quint64 keyCode, quint64 modifierFlags)
{
    const auto found = std::find_if(m_hotKeys.begin(), m_hotKeys.end(), [&](const std::shared_ptr<MVHotKey>& hotKey) {
        return hotKey->keyCode() == keyCode && hotKey->modifierFlags() == modifierFlags;
    });
    if (found != m_hotKeys.end())
        unregisterHotKey(std::shared_ptr<MVHotKey>(*found));
}

std::vector<std::shared_ptr<MVHotKey>> MVHotKeyCenter::registeredHotKeys() const
{
    return m_hotKeys;
}

void MVHotKeyCenter::hotKeyHandler(const platform::X11HotKeyGrabber::Release& release)
{
    const auto found = std::find_if(m_hotKeys.begin(), m_hotKeys.end(), [&](const std::shared_ptr<MVHotKey>& hotKey) {
        return hotKey->hotKeyID() == release.hotKeyID;
    });
    if (found == m_hotKeys.end())
        return;
    // Held while the handler runs, which may unregister this very hot key.
    const std::shared_ptr<MVHotKey> hotKey = *found;

    MVHotKey::KeyEvent event;
    event.modifierFlags = platform::keycodes::modifierFlagsFromX11State(release.state);
    event.timestamp = hostTimeSeconds();
    event.keyCode = static_cast<quint16>(hotKey->keyCode());
    hotKey->invokeWithEvent(event);
}
