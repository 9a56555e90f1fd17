#pragma once

#include "foundation/MVErrorRecoveryAttempter.h"
#include "platform/Error.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// Collects the parts of an error and makes the error value. Used by one thread, typically inside the callable
// given to MVMakeError. A null QString, an empty QUrl, an empty optional or a null attempter means "not set":
// that part adds no key to the user info.
class MVNSErrorBuilder
{
public:
    // Domain NSCocoaErrorDomain, code 0, empty user info, description "Unknown error.", nothing else set.
    MVNSErrorBuilder();
    static MVNSErrorBuilder errorBuilder() { return MVNSErrorBuilder(); }

    // The same as MVMakeError.
    static platform::Error buildError(const std::function<void(MVNSErrorBuilder&)>& fill);

    // A new error: a copy of userInfo(), then each part that is set, in this order, under its key (so the parts
    // win over the same keys in userInfo()): description, failure reason, recovery suggestion, recovery options,
    // recovery attempter, underlying error, help anchor, URL, file path.
    platform::Error error() const;

    // Merges `entries` into userInfo(); the given entries win.
    void appendUserInfo(const QVariantMap& entries);

    const QString& domain() const { return m_domain; }
    void setDomain(const QString& domain) { m_domain = domain; }
    qint64 code() const { return m_code; }
    void setCode(qint64 code) { m_code = code; }
    const QVariantMap& userInfo() const { return m_userInfo; }
    void setUserInfo(const QVariantMap& userInfo) { m_userInfo = userInfo; }

    const QString& localizedDescription() const { return m_localizedDescription; }
    void setLocalizedDescription(const QString& text) { m_localizedDescription = text; }
    const QString& localizedFailureReason() const { return m_localizedFailureReason; }
    void setLocalizedFailureReason(const QString& text) { m_localizedFailureReason = text; }
    const QString& localizedRecoverySuggestion() const { return m_localizedRecoverySuggestion; }
    void setLocalizedRecoverySuggestion(const QString& text) { m_localizedRecoverySuggestion = text; }
    // Button titles, in the order the alert shows them.
    const std::optional<QStringList>& localizedRecoveryOptions() const { return m_localizedRecoveryOptions; }
    void setLocalizedRecoveryOptions(const std::optional<QStringList>& titles) { m_localizedRecoveryOptions = titles; }
    // Shared, not copied: the error holds the same attempter.
    const std::shared_ptr<MVErrorRecoveryAttempter>& recoveryAttempter() const { return m_recoveryAttempter; }
    void setRecoveryAttempter(std::shared_ptr<MVErrorRecoveryAttempter> attempter)
    {
        m_recoveryAttempter = std::move(attempter);
    }
    const std::optional<platform::Error>& underlyingError() const { return m_underlyingError; }
    void setUnderlyingError(const std::optional<platform::Error>& error);
    const QString& helpAnchor() const { return m_helpAnchor; }
    void setHelpAnchor(const QString& anchor) { m_helpAnchor = anchor; }
    const QUrl& URL() const { return m_url; }
    void setURL(const QUrl& url) { m_url = url; }
    const QString& filePath() const { return m_filePath; }
    void setFilePath(const QString& path) { m_filePath = path; }

private:
    QString m_domain;
    qint64 m_code = 0;
    QVariantMap m_userInfo;
    QString m_localizedDescription;
    QString m_localizedFailureReason;
    QString m_localizedRecoverySuggestion;
    std::optional<QStringList> m_localizedRecoveryOptions;
    std::shared_ptr<MVErrorRecoveryAttempter> m_recoveryAttempter;
    std::optional<platform::Error> m_underlyingError;
    QString m_helpAnchor;
    QUrl m_url;
    QString m_filePath;
};

// Makes a builder, lets `fill` set what it needs and returns the builder's error. Always returns an error: an
// untouched builder (or an empty callable) gives "Unknown error." in NSCocoaErrorDomain with code 0.
platform::Error MVMakeError(const std::function<void(MVNSErrorBuilder&)>& fill);

// NSPOSIXErrorDomain, code `errnoValue`, description "An error occurred.", failure reason "Error (%d) %s"
// with the C library's text.
platform::Error MVMakeErrorWithPOSIXError(int errnoValue);

// "<operation> failed with error code <status> (<name>). <comment>." or, with a null operation,
// "Error code <status> (<name>). <comment>.". The name and comment come from a table of the status codes the
// suite meets (Core Media, Core Video, VideoToolbox, classic file-system codes); other codes show their
// four-character form when it is four ASCII bytes ("Error code 1718449215 ('fmt?').").
QString MVMakeStandardMacErrorString(const QString& operation, qint32 status);

// Puts `description` over `error`: same domain and code; the failure reason becomes the old description plus
// its failure reason; the recovery suggestion is kept; the old error becomes the underlying error. Without an
// error: the main bundle's identifier as domain, code 0, the description as the only entry.
platform::Error MVWrapErrorWithDescription(const std::optional<platform::Error>& error, const QString& description);
