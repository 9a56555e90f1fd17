#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// What the delay panel names a monitor by: its product name from the EDID block RandR publishes, and whether it is
// built into the machine. Main thread only (Qt's X connection).
namespace xrdisplaynames {

struct DisplayDescription {
    QString productName;  // empty when the monitor does not say
    bool builtIn = false;
};

// The monitor-name descriptor (tag 0xFC) of an EDID base block: up to 13 characters ended by a line feed,
// trailing spaces dropped. Empty for a short or damaged block or one without that descriptor.
QString monitorNameFromEdid(const QByteArray& edid);
// Built in: a connector of type "Panel", or an output named eDP or LVDS.
bool isBuiltInConnector(const QString& outputName, const QString& connectorType);
// The RandR output `displayID` (the display ids of Qt's screens on X11); nothing known off X11.
DisplayDescription describeDisplay(std::uint32_t displayID);
// The screen list's name for the screen at `index`: the product name, else "Screen <index>"; built in marked.
QString screenListName(std::size_t index, const DisplayDescription& description);

}  // namespace xrdisplaynames
