#pragma once

// What the syntax tests share: the sample files under testdata/fixtures,
// and plain edits of a UTF-8 text told to its tree.

#include "WordloomLanguages/CodeLanguage.h"

#include "foundation/testing/RandomSeed.h"
#include "foundation/testing/TestEnvironment.h"

#include <tree_sitter/api.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tamb::syntaxtest {

inline std::string fixtureText(const std::string &name)
{
    std::ifstream in(tamb::testing::sourceDir() + "/Tamb/syntax/tests/testdata/fixtures/" + name, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The sample `file` repeated until it is `length` bytes or longer; empty
// when there is no such sample.
inline std::string repeatedSample(const std::string &file, size_t length)
{
    const std::string sample = fixtureText(file);
    std::string text;
    while (!sample.empty() && text.size() < length) text += sample;
    return text;
}

// Row and byte column of `offset`.
inline TSPoint pointAt(const std::string &text, size_t offset)
{
    TSPoint point{0, 0};
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++point.row;
            point.column = 0;
        } else {
            ++point.column;
        }
    }
    return point;
}

// Replaces [start, start + removed) of text with inserted, and tells the
// tree.
inline void editText(std::string &text, TSTree *tree, size_t start, size_t removed, const std::string &inserted)
{
    TSInputEdit edit{};
    edit.start_byte = static_cast<uint32_t>(start);
    edit.old_end_byte = static_cast<uint32_t>(start + removed);
    edit.new_end_byte = static_cast<uint32_t>(start + inserted.size());
    edit.start_point = pointAt(text, start);
    edit.old_end_point = pointAt(text, start + removed);
    text.replace(start, removed, inserted);
    edit.new_end_point = pointAt(text, start + inserted.size());
    ts_tree_edit(tree, &edit);
}

// The offset of every line's first character (a final line break starts
// no line).
inline std::vector<size_t> lineStarts(const std::string &text)
{
    std::vector<size_t> starts{0};
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '\n') starts.push_back(i + 1);
    }
    return starts;
}

// A walk of random edits: its seed (SEED reproduces a run), its length
// (ITERATIONS lengthens it) and the generator the seed starts.
struct RandomWalk {
    std::uint64_t seed;
    unsigned iterations;
    std::mt19937 random;
    RandomWalk(const char *name, std::uint64_t fallbackSeed, unsigned steps)
        : seed(tamb::testing::randomSeed(name, fallbackSeed))
        , iterations(static_cast<unsigned>(tamb::testing::environmentCount("ITERATIONS", steps)))
        , random(static_cast<std::mt19937::result_type>(seed))
    {
    }
};

// A parser of one language and the tree of its whole parse of a text (none
// when the language has no grammar), deleted together.
struct WholeParse {
    TSParser *parser = ts_parser_new();
    TSTree *tree = nullptr;
    WholeParse(wordloom::TreeSitterLanguage language, const std::string &text)
    {
        const TSLanguage *grammar = wordloom::CodeLanguage::grammarFor(language);
        if (grammar && ts_parser_set_language(parser, grammar)) {
            tree = ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
        }
    }
    ~WholeParse()
    {
        if (tree) ts_tree_delete(tree);
        ts_parser_delete(parser);
    }
    WholeParse(const WholeParse &) = delete;
    WholeParse &operator=(const WholeParse &) = delete;
};

// An edit of a text: [start, start + removed) replaced by inserted.
struct RandomEdit {
    size_t start = 0;
    size_t removed = 0;
    std::string inserted;
};

// One random edit of a (non-empty) text, as a user makes them: a line
// dropped, another line copied in, a few lines swapped with the few after
// them (only where `swaps`), a line replaced by another, one character of
// `typed` typed, or one to three characters deleted.
inline RandomEdit randomEdit(const std::string &text, std::mt19937 &random, std::string_view typed, bool swaps)
{
    const std::vector<size_t> starts = lineStarts(text);
    auto lineEnd = [&](size_t line) { return line + 1 < starts.size() ? starts[line + 1] : text.size(); };
    auto lineText = [&](size_t line) { return text.substr(starts[line], lineEnd(line) - starts[line]); };
    const size_t line = random() % starts.size();
    RandomEdit edit{starts[line], 0, {}};
    auto kind = random() % (swaps ? 6 : 5);
    if (!swaps && kind >= 2) ++kind; // past the swap the kinds are the same
    switch (kind) {
    case 0: // drop a line
        edit.removed = lineEnd(line) - edit.start;
        break;
    case 1: // copy a line here
        edit.inserted = lineText(random() % starts.size());
        break;
    case 2: // swap a few lines with the ones after them
        if (line + 1 < starts.size()) {
            const size_t middle = std::min(starts.size() - 1, line + 1 + random() % 3);
            const size_t last = std::min(starts.size() - 1, middle + random() % 3);
            edit.removed = lineEnd(last) - edit.start;
            edit.inserted = text.substr(starts[middle], lineEnd(last) - starts[middle]) + text.substr(edit.start, starts[middle] - edit.start);
        }
        break;
    case 3: // replace a line by another
        edit.removed = lineEnd(line) - edit.start;
        edit.inserted = lineText(random() % starts.size());
        break;
    case 4: // type a character
        edit.start = random() % (text.size() + 1);
        edit.inserted = std::string(1, typed[random() % typed.size()]);
        break;
    default: // delete a few characters
        edit.start = random() % text.size();
        edit.removed = std::min<size_t>(1 + random() % 3, text.size() - edit.start);
        break;
    }
    return edit;
}

// Counts the tokens a parser lexes from now until `stop` (or the count's
// end), by the parser's log.
class LexedTokens {
public:
    explicit LexedTokens(TSParser *parser) : m_parser(parser) { ts_parser_set_logger(parser, TSLogger{this, &LexedTokens::log}); }
    ~LexedTokens() { stop(); }
    LexedTokens(const LexedTokens &) = delete;
    LexedTokens &operator=(const LexedTokens &) = delete;

    // Detaches from the parser; returns the count.
    int stop()
    {
        if (m_parser) ts_parser_set_logger(m_parser, TSLogger{nullptr, nullptr});
        m_parser = nullptr;
        return count;
    }

    int count = 0;

private:
    static void log(void *payload, TSLogType type, const char *message)
    {
        if (type == TSLogTypeParse && std::strncmp(message, "lexed_lookahead", 15) == 0) ++static_cast<LexedTokens *>(payload)->count;
    }

    TSParser *m_parser;
};

} // namespace tamb::syntaxtest
