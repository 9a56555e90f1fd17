#include "app/recording-ui/XRRecordingPaneRules.h"

#include "app/pixels/XRDesktopHidingColor.h"

#include <algorithm>
#include <cmath>

namespace XRRecordingPaneRules {

QString microphoneName(const platform::CaptureDevice& device)
{
    QString name = (device.activeInputSourceName.isEmpty() ? device.localizedName : device.activeInputSourceName).trimmed();
    if (name == QLatin1String("Built-in Input"))
        name = QStringLiteral("Built-in Line Input");
    return name;
}

namespace {

// A rank per kind of name. The rules read as a comparison answer both "before" and "after" for two names of
// the same kind, which a sort may not be given: names of one kind compare by text instead.
int nameRank(const QString& name)
{
    if (name.contains(QLatin1String("Soundflower"), Qt::CaseInsensitive))
        return 3;
    if (name.contains(QLatin1String("Built-in Microphone"), Qt::CaseInsensitive))
        return 0;
    if (name.contains(QLatin1String("Internal Microphone"), Qt::CaseInsensitive))
        return 1;
    return 2;
}

}  // namespace

bool microphoneNameOrderedBefore(const QString& left, const QString& right)
{
    const int leftRank = nameRank(left);
    const int rightRank = nameRank(right);
    if (leftRank != rightRank)
        return leftRank < rightRank;
    return left < right;
}

std::vector<XRMicrophoneDeviceRecord> availableMicrophones(const std::vector<platform::CaptureDevice>& inputs,
                                                           const std::function<bool(const QString& uid)>& isSystemAudioDevice)
{
    std::vector<XRMicrophoneDeviceRecord> records;
    for (const platform::CaptureDevice& device : inputs) {
        if (isSystemAudioDevice && isSystemAudioDevice(device.uniqueID))
            continue;
        const QString name = microphoneName(device);
        if (name.contains(QLatin1String("CADefaultDeviceAggregate")))
            continue;
        records.push_back({name, device.uniqueID, std::max(0, device.channelCount), device});
    }
    std::stable_sort(records.begin(), records.end(), [](const XRMicrophoneDeviceRecord& a, const XRMicrophoneDeviceRecord& b) {
        return microphoneNameOrderedBefore(a.name, b.name);
    });
    return records;
}

const std::vector<AudioPreferenceRule>& audioPreferenceRules()
{
    // The desktop programs of these services on Linux: Flatpak ids (com.discordapp.Discord, com.skype.Client,
    // us.zoom.Zoom) and the WM_CLASS names their windows carry (discord, Skype, zoom). GoTo has no Linux
    // program; its endings stay for the web wrappers that use them.
    static const std::vector<AudioPreferenceRule> rules{
        {QStringLiteral("discord"), QStringLiteral("Discord")},
        {QStringLiteral(".GoToWebinar"), QStringLiteral("GoToWebinar")},
        {QStringLiteral(".GoToMeeting"), QStringLiteral("GoToMeeting")},
        {QStringLiteral("skype"), QStringLiteral("Skype")},
        {QStringLiteral("com.skype.Client"), QStringLiteral("Skype")},
        {QStringLiteral("zoom"), QStringLiteral("Zoom")},
    };
    return rules;
}

QStringList appsNeedingAudioPreferenceChange(const QStringList& runningIdentifiers)
{
    QStringList names;
    for (const AudioPreferenceRule& rule : audioPreferenceRules()) {
        const bool running = std::any_of(runningIdentifiers.begin(), runningIdentifiers.end(), [&](const QString& id) {
            return id.endsWith(rule.identifierEnding, Qt::CaseInsensitive);
        });
        if (running && !names.contains(rule.name))
            names << rule.name;
    }
    return names;
}

int desktopCoverTag(qint64 hideDesktopWith, const QByteArray& storedColor)
{
    switch (hideDesktopWith) {
    case 0:
        return 2;
    case 2:
        return 1;
    case 1: {
        const XRDesktopHidingColor color = XRDesktopHidingColor::fromData(storedColor).value_or(XRDesktopHidingColor());
        const auto percent = [](double component) { return int(std::trunc(component * 100.0)); };
        const int red = percent(color.red);
        if (red != percent(color.green) || red != percent(color.blue))
            return 3;
        return (red == 0 || red == 33 || red == 66 || red == 100) ? red + 100 : 3;
    }
    default:
        return -1;
    }
}

QString phoneCameraTitle(const QString& deviceName, const QStringList& listedTitles)
{
    QString title = deviceName.isEmpty() ? QStringLiteral("Tessaro Camera") : deviceName;
    if (listedTitles.contains(title))
        title += QStringLiteral(" Camera");
    return title;
}

}  // namespace XRRecordingPaneRules
