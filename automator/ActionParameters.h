#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace automator {

enum class ParameterType { String, Bool, Number };

struct ParameterDefinition
{
    QString name;
    ParameterType type = ParameterType::String;
};

// One run's parameters and input as the command line gives them: `--name=value` options with the action's
// parameter names, then the workflow's input as positional arguments (`--` ends the options). Booleans are
// "true" or "false", numbers decimal (a fraction is allowed: the actions send their integer value). A value of
// the wrong form, an unknown name or an option without "=value" is refused here, before anything is sent.
struct ActionParameters
{
    QVariantMap values;  // QString, bool or double by the parameter's type; absent when not given
    QStringList input;
    bool helpAsked = false;

    // Empty *problem and a value on success; otherwise nullopt and a sentence for the usage message.
    static std::optional<ActionParameters> parse(const QStringList& arguments,
                                                 const std::vector<ParameterDefinition>& definitions, QString* problem);

    bool has(const QString& name) const { return values.contains(name); }
    QString string(const QString& name) const { return values.value(name).toString(); }
    bool boolean(const QString& name) const { return values.value(name).toBool(); }
    double number(const QString& name) const { return values.value(name).toDouble(); }
    // The input when it is exactly one string, the one-string form a workflow passes on.
    std::optional<QString> oneStringInput() const;
};

}  // namespace automator
