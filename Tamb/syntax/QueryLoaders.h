#pragma once

#include "WordloomLanguages/CodeLanguage.h"
#include "WordloomLanguages/TreeSitterQuery.h"

#include <functional>
#include <string>

namespace tamb::syntax {

// Process-wide caches of compiled highlights, locals and injections
// queries. Each language's query is compiled once (callers asking for it
// meanwhile wait for that compile, and only for it); a language already
// compiled is answered at once whatever else compiles. Only successes are
// stored: a failed load is tried again at the next request. Any thread may
// call them.
wordloom::QueryHandle loadHighlightsQuery(const wordloom::CodeLanguage &language, const TSLanguage *grammar);
wordloom::QueryHandle loadLocalsQuery(const wordloom::CodeLanguage &language, const TSLanguage *grammar);
wordloom::QueryHandle loadInjectionsQuery(wordloom::TreeSitterLanguage id, const TSLanguage *grammar);

// Whether the language's highlights query, and its locals and injections
// queries where it has them, have each been loaded once (with or without
// success): loading them again then compiles nothing, unless one failed.
// Never waits for a compile.
bool languageQueriesSettled(const wordloom::CodeLanguage &language);

// Tests only: the language's queries are loaded and compiled again at
// their next request, as in a fresh process.
void forgetLanguageQueriesForTesting(wordloom::TreeSitterLanguage id);

bool isLocalsLanguage(wordloom::TreeSitterLanguage id);
bool isInjectionLanguage(wordloom::TreeSitterLanguage id);

// Where the highlighter's performance-log lines go ("[launch] compile
// highlights query ...", "[tabswitch] ..."); none by default, and then no
// line is even formatted. Set once at start-up when the log is on.
void setSyntaxPerfLog(std::function<void(const std::string &)> sink);
// Writes a line when a sink is set; `line` is only called then.
void syntaxPerfLog(const std::function<std::string()> &line);

} // namespace tamb::syntax
