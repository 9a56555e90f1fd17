#include "app/shell/errors/XRErrorRules.h"

#include "platform/Bundle.h"
#include "platform/UserDefaultsStore.h"

#ifndef TESSARO_SUPPORT_EMAIL
#define TESSARO_SUPPORT_EMAIL "support@tessaro.org"
#endif

namespace {


bool matches(const platform::Error& error, const QString& domain, std::initializer_list<qint64> codes)
{
    if (error.domain() != domain)
        return false;
    for (const qint64 code : codes)
        if (error.code() == code)
            return true;
    return false;
}

bool isOutOfSpace(const platform::Error& error)
{
    return matches(error, platform::NSPOSIXErrorDomain, {28}) || matches(error, platform::NSCocoaErrorDomain, {640});
}

}  // namespace

bool shouldReportError(const platform::Error& error)
{
    if (matches(error, platform::kApplicationErrorDomain, {-1, -1302, -202, -204, -2202, -1702, -2701, -2702, -2703, -2704})
        || matches(error, platform::NSPOSIXErrorDomain, {28, 27})
        || matches(error, platform::NSCocoaErrorDomain, {516, 513, 2048})
        || matches(error, platform::NSURLErrorDomain, {-1005, -1200, -1001})
        || matches(error, AVFoundationErrorDomain, {-11815, -11807}))
        return false;
    // A full disk anywhere in the chain is the user's to fix; a few levels are plenty and keep a loop bounded.
    std::optional<platform::Error> link = error;
    for (int depth = 0; link && depth < 32; ++depth, link = link->underlyingError())
        if (isOutOfSpace(*link))
            return false;
    return !platform::UserDefaultsStore::boolValue(error.userInfo().value(PLErrorSkipReportingKey));
}

bool offersEmailSupport(const platform::Error& error)
{
    auto excluded = [](const platform::Error& e) {
        return matches(e, platform::kApplicationErrorDomain, {-1, -1302, -202}) || matches(e, platform::NSPOSIXErrorDomain, {28, 27});
    };
    if (excluded(error))
        return false;
    const std::optional<platform::Error> underlying = error.underlyingError();
    return !(underlying && excluded(*underlying));
}

platform::Error errorForPresentation(const platform::Error& error)
{
    QVariantMap info = error.userInfo();
    if (info.value(platform::NSLocalizedDescriptionKey).toString().isEmpty())
        info.insert(platform::NSLocalizedDescriptionKey, QStringLiteral("Whoops. An error occurred."));
    const QString reason = info.value(platform::NSLocalizedFailureReasonErrorKey).toString();
    const QString suggestion = info.value(platform::NSLocalizedRecoverySuggestionErrorKey).toString();
    if (suggestion.isEmpty()) {
        info.insert(platform::NSLocalizedRecoverySuggestionErrorKey,
                    reason.isEmpty() ? QStringLiteral("Contact Morvane support if needed.") : reason);
    } else if (!reason.isEmpty()) {
        info.insert(platform::NSLocalizedRecoverySuggestionErrorKey, QStringLiteral("%1\n\n%2").arg(suggestion, reason));
    }
    info.remove(platform::NSLocalizedFailureReasonErrorKey);

    const bool hasOwnAttempter = info.contains(platform::NSRecoveryAttempterErrorKey)
                                 || info.contains(platform::NSLocalizedRecoveryOptionsErrorKey);
    if (error.domain() == platform::kApplicationErrorDomain && error.code() == -1401) {
        if (info.contains(platform::NSFilePathErrorKey))
            info.insert(platform::NSLocalizedRecoveryOptionsErrorKey, QStringList{QStringLiteral("Repair"), QStringLiteral("Not Now")});
    } else if (!hasOwnAttempter && offersEmailSupport(error)) {
        info.insert(XREmailErrorKey, true);
        info.insert(platform::NSLocalizedRecoveryOptionsErrorKey, QStringList{QStringLiteral("OK"), QStringLiteral("Email Support")});
    }
    return platform::Error(error.domain(), error.code(), info);
}

QString supportEmailAddress()
{
    return QStringLiteral(TESSARO_SUPPORT_EMAIL);
}

QUrl supportMailURL(const QString& subject, const QString& body)
{
    QString text = QStringLiteral("mailto:") + supportEmailAddress() + QStringLiteral("?subject=")
                   + QString::fromLatin1(QUrl::toPercentEncoding(subject));
    if (!body.isEmpty())
        text += QStringLiteral("&body=") + QString::fromLatin1(QUrl::toPercentEncoding(body));
    return QUrl(text, QUrl::StrictMode);
}

QString supportMailClipboardText(const QString& body)
{
    return QStringLiteral("Send to ") + supportEmailAddress() + QStringLiteral("\n\n\n") + body;
}
