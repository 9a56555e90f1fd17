#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace platform {

// Domains and user-info keys keep the platform's spelling: they are written into logs and property lists and
// compared by callers.
inline const QString NSCocoaErrorDomain = QStringLiteral("NSCocoaErrorDomain");
inline const QString NSPOSIXErrorDomain = QStringLiteral("NSPOSIXErrorDomain");
inline const QString NSOSStatusErrorDomain = QStringLiteral("NSOSStatusErrorDomain");
inline const QString NSURLErrorDomain = QStringLiteral("NSURLErrorDomain");

inline const QString NSLocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
inline const QString NSLocalizedFailureReasonErrorKey = QStringLiteral("NSLocalizedFailureReason");
inline const QString NSLocalizedRecoverySuggestionErrorKey = QStringLiteral("NSLocalizedRecoverySuggestion");
inline const QString NSLocalizedRecoveryOptionsErrorKey = QStringLiteral("NSLocalizedRecoveryOptions");
inline const QString NSRecoveryAttempterErrorKey = QStringLiteral("NSRecoveryAttempter");
inline const QString NSUnderlyingErrorKey = QStringLiteral("NSUnderlyingError");
inline const QString NSHelpAnchorErrorKey = QStringLiteral("NSHelpAnchor");
inline const QString NSURLErrorKey = QStringLiteral("NSURL");
inline const QString NSFilePathErrorKey = QStringLiteral("NSFilePath");

// An error value: domain, integer code and user info. A default-constructed Error is "no error" (isNull()).
// The underlying error travels in the user info under NSUnderlyingErrorKey as a QVariant holding an Error, so
// that "disk full" and "no such folder" stay apart all the way up.
class Error
{
public:
    Error() = default;
    Error(QString domain, qint64 code, QVariantMap userInfo = {});

    // An NSPOSIXErrorDomain error for an errno value, with the C library's text as the failure reason.
    static Error posix(int errnoValue, const QString& description = {});

    bool isNull() const { return m_domain.isEmpty(); }
    explicit operator bool() const { return !isNull(); }

    const QString& domain() const { return m_domain; }
    qint64 code() const { return m_code; }
    const QVariantMap& userInfo() const { return m_userInfo; }
    void setUserInfo(const QVariantMap& userInfo) { m_userInfo = userInfo; }
    void setUserInfoValue(const QString& key, const QVariant& value) { m_userInfo.insert(key, value); }

    // The description from the user info, or the platform's generic text naming domain and code.
    QString localizedDescription() const;
    QString localizedFailureReason() const;
    QString localizedRecoverySuggestion() const;
    std::optional<Error> underlyingError() const;

    bool operator==(const Error& other) const;
    bool operator!=(const Error& other) const { return !(*this == other); }

    // Domain, code and user info on one line, for logs.
    QString description() const;

private:
    QString m_domain;
    qint64 m_code = 0;
    QVariantMap m_userInfo;
};

// Fills *error when the caller asked for it; always returns false so a failing path can `return fail(...)`.
inline bool fail(Error* error, const Error& value)
{
    if (error)
        *error = value;
    return false;
}

}  // namespace platform

Q_DECLARE_METATYPE(platform::Error)
