#include "automator/TsroExportRecording.h"

namespace automator::TsroExportRecording {

const char kUsage[] =
    "Usage: TsroExportRecording --presetName=NAME [OPTION=VALUE]... [--] [RECORDING-NAME]\n"
    "Exports a recording of Tessaro's library with one of its export presets.\n"
    "  --recordingName=NAME            the recording (one RECORDING-NAME argument takes its place); required\n"
    "  --presetName=NAME               the export preset; required\n"
    "  --destinationFileName=NAME      the file name to write\n"
    "  --destinationFolderPath=PATH    the folder, sent as written (Tessaro expands ~)\n"
    "  --waitForExportToFinish=true|false   true: wait up to 5 hours and print the exported file's path\n"
    "Exit status: 0 exported (or queued, without waiting), 1 failed (the reason on standard error),\n"
    "2 a refused command line.\n";

std::vector<ParameterDefinition> parameterDefinitions()
{
    return {{QStringLiteral("recordingName"), ParameterType::String},
            {QStringLiteral("presetName"), ParameterType::String},
            {QStringLiteral("destinationFileName"), ParameterType::String},
            {QStringLiteral("destinationFolderPath"), ParameterType::String},
            {QStringLiteral("waitForExportToFinish"), ParameterType::Bool}};
}

std::optional<ActionRequest> request(const ActionParameters& parameters, platform::Error* error)
{
    const QString name = parameters.oneStringInput().value_or(parameters.string(QStringLiteral("recordingName")));
    if (name.isEmpty()) {
        platform::fail(error, standardError(QStringLiteral("The name of the recording is required.")));
        return std::nullopt;
    }
    // Only a missing preset is refused; an empty one goes to the application as it is.
    if (!parameters.has(QStringLiteral("presetName"))) {
        platform::fail(error, standardError(QStringLiteral("The preset name is required.")));
        return std::nullopt;
    }
    const bool wait = parameters.boolean(QStringLiteral("waitForExportToFinish"));
    ActionRequest request;
    request.host = QStringLiteral("exportRecording");
    auto& items = request.queryItems;
    items.emplace_back(QStringLiteral("recordingName"), name);
    items.emplace_back(QStringLiteral("presetName"), parameters.string(QStringLiteral("presetName")));
    for (const QString& key : {QStringLiteral("destinationFileName"), QStringLiteral("destinationFolderPath")}) {
        if (parameters.has(key))
            items.emplace_back(key, parameters.string(key));
    }
    items.emplace_back(QStringLiteral("waitForExportToFinish"), wait ? QStringLiteral("true") : QStringLiteral("false"));
    // Without waiting the application answers as soon as the export is queued or refused.
    request.timeoutSeconds = wait ? 18000.0 : 5.0;
    if (wait)
        request.outputKey = QStringLiteral("destinationFilePath");
    return request;
}

}  // namespace automator::TsroExportRecording
