#pragma once

#include "automator/AutomationAction.h"

// Stops the running recording and prints the new recording's name; fails when no answer comes within 5 s.
namespace automator::TsroStopRecording {

std::vector<ParameterDefinition> parameterDefinitions();
std::optional<ActionRequest> request(const ActionParameters& parameters, platform::Error* error);
extern const char kUsage[];

}  // namespace automator::TsroStopRecording
