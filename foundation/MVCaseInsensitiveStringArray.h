#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

// An immutable list of strings searched without regard to case (Qt's case-insensitive comparison; unlike the
// case-insensitive collections, lengths may differ). Safe to share between threads once made.
class MVCaseInsensitiveStringArray
{
public:
    // Every element must be a string; another kind ends the process through the assertion handler.
    explicit MVCaseInsensitiveStringArray(const QVariantList& strings);
    explicit MVCaseInsensitiveStringArray(const QStringList& strings);

    qsizetype count() const { return m_strings.size(); }
    // An index out of bounds raises NSRangeException.
    QString objectAtIndex(qsizetype index) const;

    bool containsString(const QString& string) const;
    // The first index equal ignoring case, or NSNotFound.
    qsizetype indexOfString(const QString& string) const;

private:
    QStringList m_strings;
};
