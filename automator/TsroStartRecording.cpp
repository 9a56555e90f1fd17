#include "automator/TsroStartRecording.h"

namespace automator::TsroStartRecording {

const char kUsage[] =
    "Usage: TsroStartRecording [OPTION=VALUE]... [--] [RECORDING-NAME]\n"
    "Starts a recording in Tessaro. Options left out keep Tessaro's own settings.\n"
    "  --screenCaptureArea=TEXT     --screenCaptureMode=TEXT\n"
    "  --screenCaptureScale=NUMBER  --screenCaptureRetina=true|false  --screenCaptureMaxRate=NUMBER\n"
    "  --showRecordingArea=true|false  --showCountdown=true|false  --recordSystemAudio=true|false\n"
    "  --recordMicrophone=true|false [--recordMicrophoneName=NAME]   (no name: the default microphone)\n"
    "  --recordCamera=true|false [--recordCameraName=NAME]           (no name: the default camera)\n"
    "  --recordingName=NAME         (one RECORDING-NAME argument takes its place)\n"
    "Exit status: 0 started, 1 failed (the reason on standard error), 2 a refused command line.\n";

std::vector<ParameterDefinition> parameterDefinitions()
{
    return {{QStringLiteral("screenCaptureArea"), ParameterType::String},
            {QStringLiteral("screenCaptureMode"), ParameterType::String},
            {QStringLiteral("screenCaptureScale"), ParameterType::Number},
            {QStringLiteral("screenCaptureRetina"), ParameterType::Bool},
            {QStringLiteral("screenCaptureMaxRate"), ParameterType::Number},
            {QStringLiteral("showRecordingArea"), ParameterType::Bool},
            {QStringLiteral("showCountdown"), ParameterType::Bool},
            {QStringLiteral("recordSystemAudio"), ParameterType::Bool},
            {QStringLiteral("recordMicrophone"), ParameterType::Bool},
            {QStringLiteral("recordMicrophoneName"), ParameterType::String},
            {QStringLiteral("recordCamera"), ParameterType::Bool},
            {QStringLiteral("recordCameraName"), ParameterType::String},
            {QStringLiteral("recordingName"), ParameterType::String}};
}

std::optional<ActionRequest> request(const ActionParameters& parameters, platform::Error*)
{
    ActionRequest request;
    request.host = QStringLiteral("startRecording");
    request.timeoutSeconds = 10.0;
    auto& items = request.queryItems;
    const auto text = [&](const char* name) {
        if (parameters.has(QLatin1String(name)))
            items.emplace_back(QLatin1String(name), parameters.string(QLatin1String(name)));
    };
    // The integer value, cut toward zero as a C conversion does: 0.5 is sent as 0.
    const auto integer = [&](const char* name) {
        if (parameters.has(QLatin1String(name)))
            items.emplace_back(QLatin1String(name), QString::number(int(parameters.number(QLatin1String(name)))));
    };
    const auto boolean = [&](const char* name) {
        if (parameters.has(QLatin1String(name)))
            items.emplace_back(QLatin1String(name), parameters.boolean(QLatin1String(name)) ? QStringLiteral("true")
                                                                                            : QStringLiteral("false"));
    };
    // A device is sent only when it is on, by name or as "default".
    const auto device = [&](const char* name, const char* deviceName) {
        if (!parameters.boolean(QLatin1String(name)))
            return;
        const QString chosen = parameters.string(QLatin1String(deviceName));
        items.emplace_back(QLatin1String(name), chosen.isEmpty() ? QStringLiteral("default") : chosen);
    };
    text("screenCaptureArea");
    text("screenCaptureMode");
    integer("screenCaptureScale");
    boolean("screenCaptureRetina");
    integer("screenCaptureMaxRate");
    boolean("showRecordingArea");
    boolean("showCountdown");
    boolean("recordSystemAudio");
    device("recordMicrophone", "recordMicrophoneName");
    device("recordCamera", "recordCameraName");
    if (const std::optional<QString> input = parameters.oneStringInput())
        items.emplace_back(QStringLiteral("recordingName"), *input);
    else
        text("recordingName");
    return request;
}

}  // namespace automator::TsroStartRecording
