#pragma once

#include "WordloomLanguages/CodeLanguage.h"
#include "WordloomLanguages/TreeSitterQuery.h"

#include <functional>
#include <string>

namespace tamb::syntax {

// Process-wide caches of compiled highlights, locals and injections
// queries, guarded by one lock. Only successes are stored: a failed load is
// tried again at the next request. Any thread may call them.
wordloom::QueryHandle loadHighlightsQuery(const wordloom::CodeLanguage &language, const TSLanguage *grammar);
wordloom::QueryHandle loadLocalsQuery(const wordloom::CodeLanguage &language, const TSLanguage *grammar);
wordloom::QueryHandle loadInjectionsQuery(wordloom::TreeSitterLanguage id, const TSLanguage *grammar);

bool isLocalsLanguage(wordloom::TreeSitterLanguage id);
bool isInjectionLanguage(wordloom::TreeSitterLanguage id);

// The performance log hook for the "[launch] compile highlights query"
// line; none by default. Set once at start-up.
void setQueryPerfLog(std::function<void(const std::string &)> sink);

} // namespace tamb::syntax
