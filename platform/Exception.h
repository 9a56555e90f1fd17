#pragma once

#include <QString>
#include <QVariantMap>

#include <exception>
#include <string>

namespace platform {

// Exception names keep the platform's spelling; callers compare caught exceptions by name().
inline const QString NSInternalInconsistencyException = QStringLiteral("NSInternalInconsistencyException");
inline const QString NSInvalidArgumentException = QStringLiteral("NSInvalidArgumentException");
inline const QString NSRangeException = QStringLiteral("NSRangeException");
inline const QString NSGenericException = QStringLiteral("NSGenericException");

// An exception with a name, a reason and user info. Raised only where a class is defined to raise (binary
// streams, broken method invariants, misuse of the kit's additions); never let one cross a thread.
class Exception : public std::exception
{
public:
    Exception(QString name, QString reason, QVariantMap userInfo = {});

    const QString& name() const { return m_name; }
    const QString& reason() const { return m_reason; }
    const QVariantMap& userInfo() const { return m_userInfo; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_name;
    QString m_reason;
    QVariantMap m_userInfo;
    std::string m_what;
};

[[noreturn]] void raise(const QString& name, const QString& reason, const QVariantMap& userInfo = {});

}  // namespace platform

// A broken method invariant: raises NSInternalInconsistencyException, which readers may catch.
#define MV_METHOD_ASSERT(condition, reason)                                                         \
    do {                                                                                            \
        if (!(condition)) [[unlikely]]                                                              \
            ::platform::raise(::platform::NSInternalInconsistencyException, (reason));             \
    } while (false)

// Misuse by a caller (a missing key or block, an index out of bounds): raises NSInvalidArgumentException.
#define MV_PARAMETER_ASSERT(condition)                                                              \
    do {                                                                                            \
        if (!(condition)) [[unlikely]]                                                              \
            ::platform::raise(::platform::NSInvalidArgumentException,                              \
                              QStringLiteral("Invalid parameter not satisfying: %1").arg(QStringLiteral(#condition))); \
    } while (false)
