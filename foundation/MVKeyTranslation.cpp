#include "foundation/MVKeyTranslation.h"

#include "platform/Error.h"
#include "platform/KeyCodes.h"
#include "platform/Log.h"
#include "platform/X11KeyboardLayout.h"

#include <QLocale>

#include <memory>
#include <mutex>

namespace {

std::once_flag gLayoutOnce;
// Written once under gLayoutOnce, read-only afterwards.
std::shared_ptr<platform::X11KeyboardLayout> gCurrentLayout;

const platform::X11KeyboardLayout* currentLayout()
{
    // The capture needs no particular thread, so whichever thread comes first runs it; the others wait for the
    // capture alone, never for another thread's event loop.
    std::call_once(gLayoutOnce, [] {
        platform::Error error;
        gCurrentLayout = platform::X11KeyboardLayout::captureCurrent(&error);
        if (!gCurrentLayout)
            MVLog(2, "Key translation: no keyboard layout: %s", qUtf8Printable(error.localizedDescription()));
    });
    return gCurrentLayout.get();
}

}  // namespace

void LiDTS_SetupOnMainThread()
{
    currentLayout();
}

std::optional<QString> LiDTS_CopyTranslateHotKey(quint16 keyCode)
{
    const platform::X11KeyboardLayout* layout = currentLayout();
    if (!layout)
        return std::nullopt;
    const std::optional<QString> shown = layout->translate(keyCode, platform::kKeyTranslationCommand);
    if (!shown)
        return std::nullopt;
    return QLocale().toUpper(*shown);
}
