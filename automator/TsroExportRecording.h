#pragma once

#include "automator/AutomationAction.h"

// Exports a recording of the library with one of its presets. Waiting, it prints the exported file's path
// (time-out 5 hours); without waiting it still reads the application's immediate answer, so a refused export
// fails the run.
namespace automator::TsroExportRecording {

std::vector<ParameterDefinition> parameterDefinitions();
std::optional<ActionRequest> request(const ActionParameters& parameters, platform::Error* error);
extern const char kUsage[];

}  // namespace automator::TsroExportRecording
