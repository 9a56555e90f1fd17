#pragma once

#include "platform/Error.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// Additions to the error value.
namespace foundation {

// A new error with the same domain and code and `error`'s user info merged with `entries` (the given ones win).
platform::Error errorByAppendingUserInfo(const platform::Error& error, const QVariantMap& entries);

// The description, failure reason and recovery suggestion found in the user info, each only when present,
// joined by single spaces; for logs and for messages that nest another error's text. No generic description
// is made up: an error with only a recovery suggestion gives just the suggestion.
QString localizedDescriptionFailureReasonAndSuggestion(const platform::Error& error);

// The user info's NSUnderlyingErrorKey entry, if it holds an error.
std::optional<platform::Error> mv_underlyingError(const platform::Error& error);

// `error` itself when its domain and code match; otherwise the first match down its chain of underlying errors;
// nothing when the chain ends without one.
std::optional<platform::Error> mv_underlyingErrorWithDomain(const platform::Error& error, const QString& domain,
                                                            qint64 code);

}  // namespace foundation
