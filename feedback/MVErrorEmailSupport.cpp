#include "feedback/MVErrorEmailSupport.h"

#include "feedback/MVErrorReporter.h"
#include "feedback/MVFeedbackSystemProfile.h"
#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

namespace {

const QString kEmailKey = QStringLiteral("email");
const QString kSeparatorLine = QString(60, QLatin1Char('-')) + QLatin1Char('\n');

QString encoded(const QString& text)
{
    // With nothing excluded or included, QUrl keeps exactly the unreserved set and encodes every other byte.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

bool chainHasEmailKey(const platform::Error& error)
{
    if (error.userInfo().contains(kEmailKey))
        return true;
    const std::optional<platform::Error> underlying = error.underlyingError();
    return underlying && chainHasEmailKey(*underlying);
}

QString bundleString(const char* key)
{
    return platform::mainBundleInfoValue(QLatin1String(key)).toString();
}

}  // namespace

QString MVErrorEmailSupport::mailtoURL(const QString& recipient, const QString& subject, const QString& body)
{
    return QStringLiteral("mailto:") + encoded(recipient) + QStringLiteral("?subject=") + encoded(subject)
           + QStringLiteral("&body=") + encoded(body);
}

bool MVErrorEmailSupport::shouldOfferEmailSupport(const platform::Error& error)
{
    if (error.userInfo().contains(platform::NSRecoveryAttempterErrorKey))
        return false;
    return chainHasEmailKey(error);
}

QString MVErrorEmailSupport::applicationName()
{
    const QString name = bundleString("CFBundleName");
    if (!name.isEmpty())
        return name;
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), -1);
}

QString MVErrorEmailSupport::subject()
{
    return applicationName() + QStringLiteral(" Error");
}

QString MVErrorEmailSupport::standardBodyForError(const platform::Error& error,
                                                  const platform::SystemProfileSources& sources)
{
    return QStringLiteral("\u2022\u2022\u2022 Please describe when the error occurred. \u2022\u2022\u2022\n\n\n")
           + kSeparatorLine + applicationName() + QStringLiteral(" version ") + bundleString("CFBundleShortVersionString")
           + QStringLiteral(" (") + bundleString("CFBundleVersion") + QStringLiteral(").\n")
           + MVErrorReporter::stringForError(error) + QLatin1Char('\n') + kSeparatorLine
           + MVFeedbackSystemProfile(sources).stringValue() + QLatin1Char('\n');
}

QString MVErrorEmailSupport::clipboardText(const QString& supportAddress, const QString& body)
{
    return QStringLiteral("Send to ") + supportAddress + QStringLiteral("\n\n\n") + body;
}
