#include "appkit/FuzzyMatching.h"

namespace appkit {

bool fuzzyMatchOfString(const QString& pattern, const QString& string, bool caseInsensitive)
{
    QString haystack = string.normalized(QString::NormalizationForm_D);
    QString needle = pattern;
    if (caseInsensitive) {
        haystack = haystack.toLower();
        needle = needle.toLower();
    }
    qsizetype position = 0;
    for (const QChar unit : needle) {
        while (position < haystack.size() && haystack.at(position) != unit)
            ++position;
        if (position == haystack.size())
            return false;
        ++position;
    }
    return true;
}

std::function<bool(const QString&)> predicateForFuzzyMatchOfString(const QString& pattern, bool caseInsensitive)
{
    const QString decomposed = pattern.normalized(QString::NormalizationForm_D);
    return [decomposed, caseInsensitive](const QString& string) {
        return fuzzyMatchOfString(decomposed, string, caseInsensitive);
    };
}

}  // namespace appkit
