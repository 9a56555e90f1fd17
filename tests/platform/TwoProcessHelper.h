#pragma once

// Two-process tests: the test program starts a copy of itself that runs one named role (a few lines of platform
// code) instead of the tests, and talks to it over stdin/stdout.

#include "tests/common/EventLoop.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace testhelper {

// Starts this test program in `role` with `arguments`; `environment` defaults to ours. Returns false (with the
// reason in the process's error) when it did not start.
bool startRole(QProcess& process, const QString& role, const QStringList& arguments,
               QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

// The application object that delivery through the event loop needs; created once, kept for the whole run.
void ensureCoreApplication();

// Waits up to `timeoutMs` in the event loop until `done` holds; returns whether it did.
using testsupport::spinUntil;

// User info with every property-list type, nested, that both processes build alike.
QVariantMap sampleUserInfo();

}  // namespace testhelper
