#pragma once

// The computer's model for the advertised discovery information, and the kind of device a model names.

#include <QString>

enum PLRMachineType : int {
    PLRMachineTypeDesktop = 0,  // also anything not recognised
    PLRMachineTypeLaptop = 1,
    PLRMachineTypeIPhone = 2,
    PLRMachineTypeIPad = 3,
};

// The firmware's product name (/sys/class/dmi/id/product_name), or "Unknown Computer" when it gives nothing.
QString PLRGetMachineModelIdentifier();
// The same from another file, for tests.
QString PLRGetMachineModelIdentifierFromFile(const QString& path);

// Case-sensitive prefix tests, in this order: "MacPro", "iMac", "MacMini" → desktop, "MacBook" → laptop,
// "iPhone", "iPad"; anything else is a desktop.
PLRMachineType PLRMachineTypeFromIdentifier(const QString& identifier);

// The name of the template image of a type; empty for other numbers.
QString PLRMachineTypeImage(int type);

// Whole seconds (rounded down) as hh:mm:ss with at least two digits each; hours are not limited.
QString PLRFormatRecordingTimestamp(double seconds);
