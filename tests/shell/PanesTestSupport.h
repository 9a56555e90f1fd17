#pragma once

#include <QString>

#include <functional>

class QApplication;
namespace platform {
class UserDefaultsStore;
}

namespace shelltest {

// The one QApplication of the test program (Fusion, DejaVu Sans), made on first use.
QApplication& application();

// A first base class for fixtures whose members are widgets: the application exists before them.
struct WithApplication
{
    WithApplication() { application(); }
};

// A new, empty defaults store in a folder of its own, registered with the application's defaults, made the
// standard store; kept for the rest of the program.
platform::UserDefaultsStore& freshStandardDefaults();

// Runs the event loop until `done` answers true or `timeoutMs` passes; the last answer.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

}  // namespace shelltest

#include <ostream>

// Readable failures: texts as text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
