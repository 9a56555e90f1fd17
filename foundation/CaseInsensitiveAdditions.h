#pragma once

// Case-insensitive lookups in plain lists and in the query of a URL.

#include "foundation/MVCaseInsensitiveStringArray.h"

#include <QString>
#include <QUrl>
#include <QVariantList>

#include <optional>
#include <utility>

namespace foundation {

MVCaseInsensitiveStringArray caseInsensitiveCopy(const QVariantList& array);

// Walks the elements in order; true at the first equal to `string` ignoring case (Qt's case-insensitive
// comparison). Every element reached must be a string; another kind ends the process through the assertion
// handler.
bool caseInsensitiveContainsString(const QVariantList& array, const QString& string);
// The index of the first string equal ignoring case, or NSNotFound; elements that are not strings never match.
qsizetype indexOfCaseInsensitiveString(const QVariantList& array, const QString& string);

// A query item of a URL: its percent-decoded name and value (a null value when the item has no "=").
using URLQueryItem = std::pair<QString, QString>;

// The first query item, in URL order, whose name matches `name` ignoring case, where "*" in `name` matches any
// run of characters and "?" any one character. Matching takes time proportional to the product of the two
// lengths at worst, whatever the URL holds.
std::optional<URLQueryItem> queryItemWithName(const QUrl& url, const QString& name);

// The match above on its own: `text` against `pattern`, ignoring case, with the two wildcards.
bool caseInsensitiveLikeMatch(const QString& text, const QString& pattern);

}  // namespace foundation
