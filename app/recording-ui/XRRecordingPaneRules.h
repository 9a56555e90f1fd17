#pragma once

// The record pane's rules that need no window: which audio inputs are offered as microphones and in which order,
// which running applications need their own output set to the loopback device, which item of the desktop-cover
// menu a stored colour selects, and the title of the phone camera's item.

#include "platform/CaptureDevices.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// A microphone as the pane lists it ("name", "uniqueID", "numChannels", the capture device).
struct XRMicrophoneDeviceRecord
{
    QString name;
    QString uniqueID;
    int numChannels = 0;
    platform::CaptureDevice device;

    bool operator==(const XRMicrophoneDeviceRecord& other) const = default;
};

namespace XRRecordingPaneRules {

// The name shown for an input: its active port's name, else its own, trimmed; "Built-in Input" becomes
// "Built-in Line Input".
QString microphoneName(const platform::CaptureDevice& device);

// The order of two microphone names: names containing "Soundflower" last, then "Built-in Microphone" first,
// then "Internal Microphone" (a PulseAudio port name), each ignoring case; otherwise, and between two names of
// the same kind, the names as plain strings.
bool microphoneNameOrderedBefore(const QString& left, const QString& right);

// The microphones among the audio inputs: the loopback device (`isSystemAudioDevice`) and aggregates left out,
// sorted as above.
std::vector<XRMicrophoneDeviceRecord> availableMicrophones(const std::vector<platform::CaptureDevice>& inputs,
                                                           const std::function<bool(const QString& uid)>& isSystemAudioDevice);

// Applications that must send their sound to the loopback device themselves: an identifier ending (any case) and
// the name shown, in the order the tips list them. Linux identifiers are X11 application ids, desktop ids and
// WM_CLASS names.
struct AudioPreferenceRule
{
    QString identifierEnding;
    QString name;
};
const std::vector<AudioPreferenceRule>& audioPreferenceRules();
// The names of the rules that a running identifier matches, each once, in the table's order.
QStringList appsNeedingAudioPreferenceChange(const QStringList& runningIdentifiers);

// The desktop-cover item for the stored choice: 2 for an image (0), 1 for the desktop picture (2), and for a
// colour (1) 100 + the grey's percentage when the stored colour is black, 0.33, 0.66 or white, else 3; an
// unreadable colour counts as black. -1 (nothing selected) for other choices.
int desktopCoverTag(qint64 hideDesktopWith, const QByteArray& storedColor);

// The phone camera's item title: its name, "Tessaro Camera" without one, with " Camera" appended when an item
// of that title is already listed.
QString phoneCameraTitle(const QString& deviceName, const QStringList& listedTitles);

}  // namespace XRRecordingPaneRules
