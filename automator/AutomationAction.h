#pragma once

// What the three automation programs share: a run turns its parameters into a URL of the application's scheme
// "tessaro", hands it to the running application over D-Bus (starting the `Tessaro` beside the program when none
// runs) and takes the application's reply, a property-list dictionary, from the call's answer. Each run gets its
// own reply that way, so runs side by side never take each other's and no other program can plant one.

#include "automator/ActionParameters.h"
#include "platform/Error.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace automator {

inline const QString kAutomatorErrorDomain = QStringLiteral("Tessaro Automator");
inline const QString kApplicationBusName = QStringLiteral("org.tessaro.Tessaro");
inline const QString kApplicationObjectPath = QStringLiteral("/org/tessaro/Tessaro");
inline const QString kAutomationInterface = QStringLiteral("org.tessaro.Tessaro.Automation");
inline const QString kApplicationProgramName = QStringLiteral("Tessaro");

struct ActionRequest
{
    QString host;  // the command: "startRecording", "stopRecording" or "exportRecording"
    std::vector<std::pair<QString, QString>> queryItems;  // in the order they are sent
    double timeoutSeconds = 10.0;
    QString outputKey;  // the reply's entry the run prints; empty for none
};

// "tessaro://<host>?<items>", every key and value percent-encoded; no query at all without items.
QString urlForRequest(const ActionRequest& request);

// The error a reply's "error" entry stands for: a string is the failure reason; a dictionary with "domain"
// gives that domain, the integer value of "code" and its three texts (empty when missing); data is a keyed
// archive of such a dictionary. Anything else is "An unknown error occurred.".
platform::Error standardError(const QVariant& value);
platform::Error standardError(const QString& failureReason);
platform::Error timeoutError();

// "domain (code): text" with the failure reason as the text, else the description.
QString errorLine(const platform::Error& error);

// Hands the request's URL to the application and waits for its reply, within the request's time-out. The reply
// dictionary, or nullopt with *error. Needs a QCoreApplication.
std::optional<QVariantMap> perform(const ActionRequest& request, platform::Error* error);

// Builds the request from the parsed parameters; nullopt with *error when the parameters cannot make one (then
// nothing is sent).
using RequestBuilder = std::function<std::optional<ActionRequest>(const ActionParameters&, platform::Error*)>;

// A whole program: parse the command line, build, perform, print the output or the error. Exit status 0 on
// success, 1 when the action failed, 2 for a command line it refused.
int runProgram(int argc, char** argv, const std::vector<ParameterDefinition>& definitions, const QString& usage,
               const RequestBuilder& builder);

}  // namespace automator
