#pragma once

// The application's interface texts, looked up by key with an empty default: a key is the English text itself
// or an identifier beginning with "XR", which the table turns into its text. Thread-safe.

#include <QString>

QString shellString(const QString& key);
