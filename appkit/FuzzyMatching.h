#pragma once

#include <QString>

#include <functional>

// The filtering menus' matcher: whether the pattern's UTF-16 units occur in the string in order (a greedy
// subsequence test that never backtracks), on the canonically decomposed string, both sides lower-cased when
// case-insensitive. The string method leaves the pattern as given; the predicate decomposes it once. Pure and
// thread-safe.

namespace appkit {

bool fuzzyMatchOfString(const QString& pattern, const QString& string, bool caseInsensitive);
std::function<bool(const QString&)> predicateForFuzzyMatchOfString(const QString& pattern, bool caseInsensitive);

}  // namespace appkit
