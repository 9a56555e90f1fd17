#pragma once

#include "platform/Coding.h"

#include <QByteArray>

// Renders what an archivable object encodes as pretty-printed JSON, for the log line that shows an export's
// settings. Strings and numbers stay as they are, data becomes lowercase hexadecimal, a nested object or
// dictionary becomes its own JSON text (a string), an array its description. Never fails: what cannot be
// rendered is left out, and a null object gives "null".
class MyDumbDebugCoder
{
public:
    static QByteArray archivedDataWithRootObject(const platform::CodingPtr& object);
};
