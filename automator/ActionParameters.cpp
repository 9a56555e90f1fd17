#include "automator/ActionParameters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace automator {

std::optional<ActionParameters> ActionParameters::parse(const QStringList& arguments,
                                                        const std::vector<ParameterDefinition>& definitions, QString* problem)
{
    ActionParameters parameters;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        if (optionsEnded || !argument.startsWith(QLatin1String("--"))) {
            parameters.input << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (argument == QLatin1String("--help")) {
            parameters.helpAsked = true;
            continue;
        }
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
        const auto definition = std::find_if(definitions.begin(), definitions.end(),
                                             [&](const ParameterDefinition& d) { return d.name == name; });
        if (definition == definitions.end()) {
            *problem = QStringLiteral("unknown option --%1").arg(name);
            return std::nullopt;
        }
        if (equals < 0) {
            *problem = QStringLiteral("--%1 needs a value: --%1=VALUE").arg(name);
            return std::nullopt;
        }
        const QString text = argument.mid(equals + 1);
        switch (definition->type) {
        case ParameterType::String:
            parameters.values.insert(name, text);
            break;
        case ParameterType::Bool:
            if (text != QLatin1String("true") && text != QLatin1String("false")) {
                *problem = QStringLiteral("--%1 takes true or false, not \"%2\"").arg(name, text);
                return std::nullopt;
            }
            parameters.values.insert(name, text == QLatin1String("true"));
            break;
        case ParameterType::Number: {
            bool ok = false;
            const double value = text.toDouble(&ok);
            // The actions send the integer value, so it has to fit one.
            if (!ok || !std::isfinite(value) || std::trunc(value) > std::numeric_limits<int>::max()
                || std::trunc(value) < std::numeric_limits<int>::min()) {
                *problem = QStringLiteral("--%1 takes a number, not \"%2\"").arg(name, text);
                return std::nullopt;
            }
            parameters.values.insert(name, value);
            break;
        }
        }
    }
    problem->clear();
    return parameters;
}

std::optional<QString> ActionParameters::oneStringInput() const
{
    if (input.size() == 1)
        return input.first();
    return std::nullopt;
}

}  // namespace automator
