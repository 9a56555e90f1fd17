#pragma once

// Connects the updater's alerts and questions (MVUpdate's fallback alert, the application mover's question and
// failure alert) to Qt Widgets. The application calls install() once, after making its QApplication; until then
// the engine side logs the texts and answers "do not move".
namespace MVUpdateInterface {
void install();
}
