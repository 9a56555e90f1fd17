#pragma once

#include "foundation/MVFormatter.h"

// Byte counts as text ("1024 Bytes", "1.5 KB", "4.7 GB") and back. Numbers follow a decimal format pattern and
// the default locale's decimal and grouping separators (QLocale()). Keeps no state beyond its pattern.
class MVByteFormatter : public MVFormatter
{
public:
    // The pattern when none is set: no grouping, at most one fraction digit.
    static inline const QString kDefaultNumberFormat = QStringLiteral("###0.#");

    // A null pattern means the default. Patterns use '#' and '0' digits, ',' grouping and '.' before the
    // fraction digits, with optional literal text before and after (as in "###0.00" or "#,##0").
    QString numberFormat() const { return m_numberFormat; }
    void setNumberFormat(const QString& numberFormat) { m_numberFormat = numberFormat; }

    // The value is read as an unsigned 64-bit count (anything that is not a number reads as 0). Up to 1024 in
    // "Bytes", then "KB", "MB" or "GB", in steps of 1024.
    QString stringForObjectValue(const QVariant& object) const override;

    // A number and an optional unit, ignoring case and white space: "Bytes" or "B", "KB", "MB", "GB"; a bare
    // number is megabytes. Stores the byte count as a quint64. Text without a number, or a count that is
    // negative or beyond 64 bits, fails with "Couldn't convert to bytes".
    bool getObjectValue(QVariant* object, const QString& string, QString* errorDescription) const override;

    // The number as the pattern and the default locale write it; exposed for tests and other formatters.
    static QString formatNumber(double value, const QString& pattern);

private:
    QString m_numberFormat;
};
