#pragma once

// The stored shortcut under a defaults key in this desktop's words ("Super+Shift+2"), or empty when none is set.
#include <QString>

QString shortcutTextForDefaultsKey(const QString& key);
