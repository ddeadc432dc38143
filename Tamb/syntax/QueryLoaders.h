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

// Where the highlighter's performance-log lines go ("[launch] compile
// highlights query ...", "[tabswitch] ..."); none by default, and then no
// line is even formatted. Set once at start-up when the log is on.
void setSyntaxPerfLog(std::function<void(const std::string &)> sink);
// Writes a line when a sink is set; `line` is only called then.
void syntaxPerfLog(const std::function<std::string()> &line);

} // namespace tamb::syntax
