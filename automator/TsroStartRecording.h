#pragma once

#include "automator/AutomationAction.h"

// Starts a recording in the application; succeeds when the application answers without an error within 10 s.
namespace automator::TsroStartRecording {

std::vector<ParameterDefinition> parameterDefinitions();
std::optional<ActionRequest> request(const ActionParameters& parameters, platform::Error* error);
extern const char kUsage[];

}  // namespace automator::TsroStartRecording
