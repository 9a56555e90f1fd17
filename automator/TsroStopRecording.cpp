#include "automator/TsroStopRecording.h"

namespace automator::TsroStopRecording {

const char kUsage[] =
    "Usage: TsroStopRecording [--] [INPUT]...\n"
    "Stops Tessaro's recording and prints the new recording's name. The input is not used.\n"
    "Exit status: 0 stopped, 1 failed (the reason on standard error), 2 a refused command line.\n";

std::vector<ParameterDefinition> parameterDefinitions()
{
    return {};
}

std::optional<ActionRequest> request(const ActionParameters&, platform::Error*)
{
    ActionRequest request;
    request.host = QStringLiteral("stopRecording");
    request.timeoutSeconds = 5.0;
    request.outputKey = QStringLiteral("recordingName");
    return request;
}

}  // namespace automator::TsroStopRecording
