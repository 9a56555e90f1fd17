#include "foundation/MVErrorAdditions.h"

namespace foundation {

platform::Error errorByAppendingUserInfo(const platform::Error& error, const QVariantMap& entries)
{
    QVariantMap info = error.userInfo();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        info.insert(it.key(), it.value());
    return platform::Error(error.domain(), error.code(), info);
}

QString localizedDescriptionFailureReasonAndSuggestion(const platform::Error& error)
{
    QString text;
    for (const QString& key : {platform::NSLocalizedDescriptionKey, platform::NSLocalizedFailureReasonErrorKey,
                               platform::NSLocalizedRecoverySuggestionErrorKey}) {
        const QString part = error.userInfo().value(key).toString();
        if (part.isEmpty())
            continue;
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += part;
    }
    return text;
}

std::optional<platform::Error> mv_underlyingError(const platform::Error& error)
{
    return error.underlyingError();
}

std::optional<platform::Error> mv_underlyingErrorWithDomain(const platform::Error& error, const QString& domain,
                                                            qint64 code)
{
    std::optional<platform::Error> current = error;
    while (current && !current->isNull()) {
        if (current->domain() == domain && current->code() == code)
            return current;
        current = current->underlyingError();
    }
    return std::nullopt;
}

}  // namespace foundation
