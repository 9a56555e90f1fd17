#pragma once

// Support for the defaults tests: an application object for event-loop delivery, and a second process, a copy of
// this test program that runs one named role instead of the tests.

#include "tests/common/EventLoop.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace defaultstest {

// Created once and kept for the whole run.
void ensureCoreApplication();

// Waits up to `timeoutMs` in the event loop until `done` holds; answers whether it did.
using testsupport::spinUntil;

// Starts this test program in `role` with `arguments`; false when it did not start.
bool startRole(QProcess& process, const QString& role, const QStringList& arguments);

// A name no other test (or test process on the same bus) uses.
QString uniqueName(const QString& prefix);

}  // namespace defaultstest
