#include "app/store/events/XRKeyCodeStrings.h"

#include "platform/Assert.h"
#include "platform/Log.h"

#include <atomic>
#include <mutex>

namespace {

std::once_flag g_setupOnce;
std::atomic<bool> g_isSetUp{false};
// Written once inside g_setupOnce, before g_isSetUp is released; read-only afterwards.
std::shared_ptr<platform::X11KeyboardLayout> g_layout;

// Translations are at most this many UTF-16 units, as the platform's key translation allows.
constexpr qsizetype kMaximumLength = 256;

void install(std::shared_ptr<platform::X11KeyboardLayout> layout)
{
    g_layout = std::move(layout);
    g_isSetUp.store(true, std::memory_order_release);
}

}  // namespace

void XRKeyCodeStringSetup()
{
    std::call_once(g_setupOnce, [] {
        platform::Error error;
        auto layout = platform::X11KeyboardLayout::captureCurrent(&error);
        if (!layout)
            MVLog(1, "No keyboard layout for key names: %s", qPrintable(error.description()));
        install(std::move(layout));
    });
}

void XRKeyCodeStringSetupWithLayout(std::shared_ptr<platform::X11KeyboardLayout> layout)
{
    std::call_once(g_setupOnce, [&layout] { install(std::move(layout)); });
}

QString XRCreateStringToDisplayForKeyCode(quint16 keyCode, quint32 modifierKeyState)
{
    MV_ASSERT(g_isSetUp.load(std::memory_order_acquire));
    if (!g_layout)
        return QStringLiteral("?");
    const std::optional<QString> text = g_layout->translate(keyCode, modifierKeyState);
    if (!text)
        return QStringLiteral("?");
    return text->left(kMaximumLength);
}
