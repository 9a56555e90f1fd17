#include "app/shell/support/XRShortcutText.h"

#include "app/store/options/MVShortcut.h"
#include "platform/UserDefaultsStore.h"

QString shortcutTextForDefaultsKey(const QString& key)
{
    const auto shortcut = MVShortcut::shortcutFromDictionary(platform::UserDefaultsStore::standard().valueForKey(key).toMap());
    return shortcut ? shortcut->desktopDisplayString() : QString();
}
