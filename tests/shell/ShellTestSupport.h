#pragma once

#include <QApplication>

// One QApplication for the whole test program, on the offscreen platform unless a display was chosen.
inline QApplication& shellTestApplication()
{
    static int argc = 1;
    static char name[] = "tests_shell";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
