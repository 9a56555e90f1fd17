#include "app/shell/status/XRStatusTexts.h"

#include "app/shell/support/XRShellStrings.h"
#include "foundation/MVByteFormatter.h"
#include "foundation/MVTimeFormatter.h"

#include <cmath>

namespace statustexts {

QString recordingDurationAsString(double seconds)
{
    const auto total = static_cast<qint64>(std::isfinite(seconds) ? MVTimeFormatter::roundedSeconds(seconds, 0) : 0.0);
    if (total < 3600)
        return QString::asprintf("%02lld:%02lld", total / 60, total % 60);
    return QString::asprintf("%02lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
}

std::optional<QString> recordingSizeAsString(std::uint64_t bytes)
{
    if (bytes <= 1048576)
        return std::nullopt;
    MVByteFormatter formatter;
    formatter.setNumberFormat(bytes < 1073741824ull ? QStringLiteral("###0") : QStringLiteral("###0.0"));
    return formatter.stringForObjectValue(QVariant::fromValue<quint64>(bytes));
}

QString statusTitle(std::int64_t state, double recordingTime, std::uint64_t fileSize, bool showDuration, bool showSize)
{
    if (state != 3 && state != 4)
        return QString();
    QStringList parts;
    if (showDuration)
        parts += recordingDurationAsString(recordingTime);
    if (showSize && fileSize != 0)
        if (const auto size = recordingSizeAsString(fileSize))
            parts += *size;
    return parts.join(QStringLiteral(", "));
}

bool RefreshThrottle::shouldRefresh(std::int64_t previousState, std::int64_t state, double nowSeconds)
{
    if (nowSeconds - m_lastRefresh > 1.0) {
        m_lastRefresh = nowSeconds;
        return true;
    }
    return previousState != state;
}

Icon iconForState(std::int64_t state)
{
    switch (state) {
    case 0: return Icon::Normal;
    case 1:
    case 2: return Icon::Delayed;
    case 3:
    case 4: return Icon::Recording;
    default: return Icon::Unchanged;
    }
}

namespace {

MenuEntry item(const QString& title, const QByteArray& action, int indent = 0)
{
    MenuEntry entry;
    entry.title = title;
    entry.action = action;
    entry.indent = indent;
    return entry;
}

QList<MenuEntry> tidied(const QList<MenuEntry>& entries)
{
    QList<MenuEntry> out;
    for (const MenuEntry& entry : entries) {
        if (entry.kind == MenuEntry::Kind::Separator && (out.isEmpty() || out.last().kind == MenuEntry::Kind::Separator))
            continue;
        out += entry;
    }
    while (!out.isEmpty() && out.last().kind == MenuEntry::Kind::Separator)
        out.removeLast();
    return out;
}

}  // namespace

QList<MenuEntry> menuEntries(const MenuState& state)
{
    QList<MenuEntry> entries;
    const bool stopping = state.recording || state.awaitingDelayedStart;
    if (state.recording) {
        bool added = false;
        if (!state.showDurationInMenuBar) {
            entries += item(QStringLiteral("Duration: %1").arg(recordingDurationAsString(state.recordingTime)), {});
            added = true;
        }
        if (!state.showSizeInMenuBar)
            if (const auto size = recordingSizeAsString(state.fileSize)) {
                entries += item(QStringLiteral("Raw Size: %1").arg(*size), {});
                added = true;
            }
        if (added)
            entries += MenuEntry::separator();
    }
    MenuEntry main = stopping ? item(shellString(QStringLiteral("XRStopRecordingMenuItemTitle")), "stopRecording")
                              : item(shellString(QStringLiteral("XRActivateTessaroMenuItemTitle")), "activateTessaro");
    main.shortcut = state.activationShortcut;
    entries += main;
    if (state.recording) {
        MenuEntry pause = item(shellString(state.paused ? QStringLiteral("XRResumeRecordingMenuItemTitle")
                                                        : QStringLiteral("XRPauseRecordingMenuItemTitle")),
                               "pauseResumeRecording");
        pause.shortcut = state.pauseShortcut;
        entries += pause;
    }
    entries += MenuEntry::separator();
    entries += item(QStringLiteral("Show Recording Controls"), "showRecordingControls");
    entries += MenuEntry::separator();
    if (state.recording) {
        entries += item(QStringLiteral("Show Screen Markup"), "showScreenMarkup");
        if (state.cameraRecording)
            entries += item(QStringLiteral("Show Camera Preview"), "showCameraPreview");
        entries += MenuEntry::separator();
        entries += item(QStringLiteral("Audio Levels\u2026"), "showAudioPopup");
        entries += MenuEntry::separator();
    }
    MenuEntry options;
    options.kind = MenuEntry::Kind::Submenu;
    options.title = QStringLiteral("Options");
    MenuEntry duration = item(QStringLiteral("Show Duration in Menu Bar"), "toggleShowDuration");
    duration.checkable = true;
    duration.checked = state.showDurationInMenuBar;
    MenuEntry size = item(QStringLiteral("Show File Size in Menu Bar"), "toggleShowFileSize");
    size.checkable = true;
    size.checked = state.showSizeInMenuBar;
    options.children = {duration, size};
    entries += options;
    // While a recording runs or waits, the preferences stay closed.
    entries += item(shellString(QStringLiteral("XRPreferencesMenuItemTitle")), stopping ? QByteArray() : QByteArray("displayPreferences"));
    if (!state.showInDock)
        entries += item(shellString(QStringLiteral("XRAboutMenuItemTitle")), "showAbout");
    entries += item(shellString(QStringLiteral("XRQuitTessaroMenuItemTitle")), "terminate");
    return tidied(entries);
}

}  // namespace statustexts
