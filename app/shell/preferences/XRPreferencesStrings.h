#pragma once

// The texts of the preferences, the welcome, the about window and the permission alert: a key beginning with
// "XR" becomes its English text from our table (else the application's table); any other key is the text.
// Thread-safe.

#include <QString>

QString preferencesString(const QString& key);
