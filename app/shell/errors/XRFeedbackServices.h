#pragma once

// The feedback framework's place in the application: the endpoint and support address from the application
// folder's Info.plist (build settings), the error reporter behind the stored consent, and the crash reports of
// the application and of the export process offered at the first activation.
//
// Main thread only.

#include "feedback/MVFeedbackReport.h"

#include <memory>

class MVFeedbackReporter;

// Reads the settings and installs the hooks of the error presenter and the application delegate.
void installFeedbackServices();

// Shows a crash report modally, without the choice not to send; afterwards the previous application log, attached
// to it, is removed once the report was sent or declined.
void runModalFeedbackReporter(const std::shared_ptr<MVFeedbackReport>& report);

// The application's crash report, if there is a new one, then the export process's.
void offerCrashReports();

// The reporter shown at the moment, or null.
MVFeedbackReporter* currentFeedbackReporter();
