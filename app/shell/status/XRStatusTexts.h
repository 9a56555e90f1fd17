#pragma once

// The status item's texts and its menu as data: what the tooltip and the menu show for a recording state.
// Pure; the menu model is turned into a QMenu by XRStatusItem.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace statustexts {

// Truncated seconds: "%02d:%02d" below an hour, else "%02d:%02d:%02d".
QString recordingDurationAsString(double seconds);
// None up to 1 MiB; "###0" MB below 1 GiB, "###0.0" from there (divided by 1024 per unit).
std::optional<QString> recordingSizeAsString(std::uint64_t bytes);
// "%@, %@" of the parts shown; empty when none.
QString statusTitle(std::int64_t state, double recordingTime, std::uint64_t fileSize, bool showDuration, bool showSize);

// A change of state shows at once; the same state refreshes at most once a second.
class RefreshThrottle
{
public:
    // Whether to refresh now, at `nowSeconds` (wall clock), for a status of `state`.
    bool shouldRefresh(std::int64_t previousState, std::int64_t state, double nowSeconds);

private:
    double m_lastRefresh = -1e300;
};

enum class Icon { Normal, Delayed, Recording, Unchanged };
Icon iconForState(std::int64_t state);

struct MenuState
{
    bool recording = false;
    bool paused = false;
    bool awaitingDelayedStart = false;
    double recordingTime = 0;
    std::uint64_t fileSize = 0;
    bool showDurationInMenuBar = false;
    bool showSizeInMenuBar = false;
    bool showInDock = true;
    bool cameraRecording = false;
    QString activationShortcut;  // as a key sequence, empty when none
    QString pauseShortcut;
};

struct MenuEntry
{
    enum class Kind { Item, Separator, Submenu };
    Kind kind = Kind::Item;
    QString title;
    QByteArray action;  // empty: disabled
    bool checked = false;
    bool checkable = false;
    QString shortcut;
    int indent = 0;
    QList<MenuEntry> children;

    static MenuEntry separator() { return MenuEntry{Kind::Separator, {}, {}, false, false, {}, 0, {}}; }
};

// The menu for the state, separators already tidied (no leading, trailing or doubled ones). The audio section
// (levels, volume, output devices) is added by the status item when it has those devices.
QList<MenuEntry> menuEntries(const MenuState& state);

}  // namespace statustexts
