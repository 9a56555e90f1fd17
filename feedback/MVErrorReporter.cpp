#include "feedback/MVErrorReporter.h"

#include "feedback/MVFeedbackReport.h"
#include "feedback/MVFeedbackSystemProfile.h"
#include "platform/Bundle.h"

#include <QStringList>
#include <QThreadPool>
#include <QUrl>

#include <mutex>

namespace {

const QString kEmailKey = QStringLiteral("email");
const QString kSeparatorLine = QString(60, QLatin1Char('-'));

std::mutex g_hooksMutex;
MVErrorReporter::Hooks g_hooks;

MVErrorReporter::Hooks currentHooks()
{
    std::lock_guard lock(g_hooksMutex);
    return g_hooks;
}

// The value's description as the platform writes it: numbers and booleans as digits, lists in parentheses.
QString describeValue(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<platform::Error>())
        return value.value<platform::Error>().description();
    if (value.metaType() == QMetaType::fromType<bool>())
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (value.metaType() == QMetaType::fromType<QUrl>())
        return value.toUrl().toString();
    if (value.metaType() == QMetaType::fromType<QStringList>() || value.metaType() == QMetaType::fromType<QVariantList>()) {
        QStringList items;
        for (const QVariant& item : value.toList())
            items << describeValue(item);
        return QStringLiteral("(") + items.join(QStringLiteral(", ")) + QStringLiteral(")");
    }
    if (value.canConvert<QString>())
        return value.toString();
    return QStringLiteral("<%1>").arg(QString::fromLatin1(value.typeName()));
}

QString bundleString(const char* key)
{
    return platform::mainBundleInfoValue(QLatin1String(key)).toString();
}

}  // namespace

void MVErrorReporter::setHooks(Hooks hooks)
{
    std::lock_guard lock(g_hooksMutex);
    g_hooks = std::move(hooks);
}

void MVErrorReporter::reportError(const platform::Error& error)
{
    Hooks hooks = currentHooks();
    if (!hooks.consent || !hooks.send)
        return;
    QThreadPool::globalInstance()->start([error, hooks = std::move(hooks)] {
        if (!hooks.consent())
            return;
        const MVErrorReporter reporter(error, MVFeedbackReport::userUUID());
        hooks.send(reporter.dictionary());
    });
}

MVErrorReporter::MVErrorReporter(platform::Error error, QString userUUID, const platform::SystemProfileSources& sources)
{
    // A new profile for every report.
    const MVFeedbackSystemProfile profile(sources);
    const QString text = stringForError(error) + QLatin1Char('\n') + kSeparatorLine + QLatin1Char('\n')
                         + profile.stringValue() + QLatin1Char('\n');
    const auto orEmpty = [](const QString& value) { return value.isNull() ? QStringLiteral("") : value; };
    m_fields = {
        {QStringLiteral("reportType"), QStringLiteral("error")},
        {QStringLiteral("anonymous_uuid"), orEmpty(userUUID)},
        {QStringLiteral("app_name"), orEmpty(bundleString("CFBundleExecutable"))},
        {QStringLiteral("app_short_version"), orEmpty(bundleString("CFBundleShortVersionString"))},
        {QStringLiteral("app_bundle_version"), orEmpty(bundleString("CFBundleVersion"))},
        {QStringLiteral("machine_name"), orEmpty(profile.machineName())},
        {QStringLiteral("machine_model"), orEmpty(profile.machineModel())},
        {QStringLiteral("os_version"), orEmpty(profile.OSVersion())},
        {QStringLiteral("os_build"), orEmpty(profile.OSBuild())},
        {QStringLiteral("error_code"), QString::number(error.code())},
        {QStringLiteral("error_domain"), orEmpty(error.domain())},
        {QStringLiteral("error_description"), orEmpty(error.localizedDescription())},
        {QStringLiteral("error_reason"), orEmpty(error.localizedFailureReason())},
        {QStringLiteral("full_text"), text},
    };
}

QString MVErrorReporter::textOfReport(const platform::Error& error)
{
    const MVErrorReporter reporter(error, MVFeedbackReport::userUUID());
    QString text;
    for (const auto& [key, value] : reporter.dictionary())
        text += key + QStringLiteral(": ") + value + QLatin1Char('\n');
    return text;
}

QString MVErrorReporter::stringForError(const platform::Error& error)
{
    QString text = QStringLiteral("Error Description: ") + error.localizedDescription() + QLatin1Char('\n');
    if (const QString reason = error.localizedFailureReason(); !reason.isEmpty())
        text += QStringLiteral("Error Reason: ") + reason + QLatin1Char('\n');
    if (const QString suggestion = error.localizedRecoverySuggestion(); !suggestion.isEmpty())
        text += QStringLiteral("Error Suggestion: ") + suggestion + QLatin1Char('\n');
    text += error.domain() + QStringLiteral(" (") + QString::number(error.code()) + QStringLiteral(")\n\n");

    // QVariantMap keeps its keys sorted, so the same error always reads the same.
    const QVariantMap& userInfo = error.userInfo();
    for (auto it = userInfo.cbegin(); it != userInfo.cend(); ++it) {
        const QString& key = it.key();
        if (key == platform::NSLocalizedDescriptionKey || key == platform::NSLocalizedFailureReasonErrorKey
            || key == platform::NSLocalizedRecoverySuggestionErrorKey || key == platform::NSRecoveryAttempterErrorKey
            || key == kEmailKey)
            continue;
        if (key == platform::NSUnderlyingErrorKey && it.value().metaType() == QMetaType::fromType<platform::Error>()) {
            text += key + QStringLiteral(": {\n")
                    + stringByPrefixingLinesOfString(stringForError(it.value().value<platform::Error>()),
                                                     QStringLiteral("\t"))
                    + QStringLiteral("\n}\n");
        } else {
            text += key + QStringLiteral(": ") + describeValue(it.value()) + QLatin1Char('\n');
        }
    }
    return text;
}

QString MVErrorReporter::stringByPrefixingLinesOfString(const QString& text, const QString& prefix)
{
    QString result;
    for (const QString& piece : text.split(QLatin1Char('\n')))
        result += prefix + piece + QLatin1Char('\n');
    return result;
}
