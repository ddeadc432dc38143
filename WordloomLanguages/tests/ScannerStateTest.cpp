// Every grammar's external scanner keeps its state within the runtime's
// serialisation buffer, however deep the text nests what the scanner
// tracks (block quotes, lists, indentation, heredocs, interpolations,
// tags …), and that state reads back as the very state written. The runtime
// hands each scanner a buffer of TREE_SITTER_SERIALIZATION_BUFFER_SIZE bytes
// and checks nothing: a longer state is written over the parser's own
// fields, so a file of a few hundred bytes crashed the parse (a release
// build's assertion is compiled out).
//
// Each grammar is parsed through a copy of it whose serialisation goes to a
// buffer far larger than the runtime's first, so that the length a scanner
// writes is seen instead of the crash it would make.

#include "WordloomLanguages/CodeLanguage.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

// The runtime's record of a grammar: its scanner's functions.
#include <parser.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace wordloom;
using L = TreeSitterLanguage;

namespace {

// A state far longer than any scanner writes for the texts below.
constexpr size_t kRoom = 1 << 16;

struct ScannerWatch {
    const TSLanguage *grammar = nullptr;
    unsigned longest = 0;
    std::string firstMismatch;
    std::vector<char> written = std::vector<char>(kRoom);
    std::vector<char> again = std::vector<char>(kRoom);

    // The state `payload` holds, as its scanner writes it, into `room`.
    unsigned write(void *payload, std::vector<char> &room) const
    {
        return grammar->external_scanner.serialize(payload, room.data());
    }
    // The state a new scanner holds once it has read `length` bytes.
    unsigned writeFresh(const char *state, unsigned length, std::vector<char> &room) const
    {
        const auto &scanner = grammar->external_scanner;
        void *fresh = scanner.create();
        scanner.deserialize(fresh, state, length);
        const unsigned written = write(fresh, room);
        scanner.destroy(fresh);
        return written;
    }
    void compare(const std::vector<char> &left, unsigned leftLength, const std::vector<char> &right, unsigned rightLength,
                 const std::string &what)
    {
        if (!firstMismatch.empty()) return;
        if (leftLength != rightLength || std::memcmp(left.data(), right.data(), leftLength) != 0) {
            firstMismatch = what + " (" + std::to_string(leftLength) + " bytes against " + std::to_string(rightLength) + ")";
        }
    }
};

thread_local ScannerWatch *watch = nullptr;

// The scanner's own serialisation into the large buffer; its length kept,
// then the state read back into a new scanner and written again, which must
// give the same bytes. A state longer than the runtime's buffer is not
// handed on (the parse goes on without it, so that the test reports
// instead of crashing).
unsigned watchedSerialize(void *payload, char *buffer)
{
    ScannerWatch &w = *watch;
    const unsigned length = w.write(payload, w.written);
    w.longest = std::max(w.longest, length);
    w.compare(w.written, length, w.again, w.writeFresh(w.written.data(), length, w.again), "a state written reads back as another");
    if (length > TREE_SITTER_SERIALIZATION_BUFFER_SIZE) return 0;
    std::memcpy(buffer, w.written.data(), length);
    return length;
}

// The runtime's scanner reads every state back before it scans: it must
// then hold that state alone, as a new scanner would, and nothing left of
// the states it held before.
void watchedDeserialize(void *payload, const char *buffer, unsigned length)
{
    ScannerWatch &w = *watch;
    const auto &scanner = w.grammar->external_scanner;
    scanner.deserialize(payload, buffer, length);
    const unsigned held = w.write(payload, w.written);
    w.compare(w.written, held, w.again, w.writeFresh(buffer, length, w.again), "a state read back holds more than what was read");
    // As the runtime left it (a scanner may give up its state as it writes it).
    scanner.deserialize(payload, buffer, length);
}

struct DeepText {
    const char *what;
    std::string text;
};

std::string repeated(const std::string &piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// `open` times `times`, `middle`, `close` times `times`.
std::string nested(const std::string &open, const std::string &middle, const std::string &close, int times)
{
    return repeated(open, times) + middle + repeated(close, times);
}

// Lines each indented `step` more than the one before.
std::string staircase(const std::string &line, int step, int lines, const std::string &last = "x\n")
{
    std::string text;
    for (int i = 0; i < lines; ++i) text += std::string(size_t(i * step), ' ') + line + "\n";
    return text + std::string(size_t(lines * step), ' ') + last;
}

struct ScannerCase {
    const char *name;
    L language;
    std::vector<DeepText> texts;
};

std::vector<ScannerCase> scannerCases()
{
    const int n = 300;
    const std::string longWord(300, 'W');
    const std::string veryLongWord(2000, 'D');
    std::vector<ScannerCase> cases;
    cases.push_back({"bash", L::bash, {
        {"heredocs on one line", "cat" + repeated(" <<EOF", n) + "\n" + repeated("body\nEOF\n", n)},
        {"a long heredoc word", "cat <<" + veryLongWord + "\nbody\n" + veryLongWord + "\n"},
        {"command substitutions", "echo " + nested("$(echo ", "x", ")", n) + "\n"},
        {"quoted substitutions", "echo " + nested("\"$(echo ", "x", ")\"", n) + "\n"},
        {"parameter defaults", "echo " + nested("${x:-", "y", "}", n) + "\n"},
        {"heredocs in substitutions", "x=" + nested("$(cat <<A\n", "b\n", "A\n)", 60) + "\n"},
    }});
    cases.push_back({"cpp", L::cpp, {
        {"raw strings", repeated("auto s = R\"0123456789abcdef(x)0123456789abcdef\";\n", 10)},
        {"an overlong raw-string delimiter", "auto s = R\"" + longWord + "(x)" + longWord + "\";\n"},
        {"templates", "A" + nested("<A", "", ">", n) + " a;\n"},
    }});
    cases.push_back({"css", L::css, {{"blocks", nested("a { ", "color: red;", " }", n)}, {"selectors", repeated(":not(", n) + "a" + repeated(")", n) + " {}\n"}}});
    cases.push_back({"dart", L::dart, {{"interpolations", "var s = " + nested("'${", "x", "}'", n) + ";\n"}, {"blocks", "void f() " + nested("{ ", "", " }", n)}}});
    cases.push_back({"elixir", L::elixir, {
        {"interpolations", nested("\"#{", "x", "}\"", n) + "\n"},
        {"sigils", nested("~s(#{", "x", "})", n) + "\n"},
        {"heredoc strings", nested("\"\"\"\n#{", "x", "}\n\"\"\"", 100) + "\n"},
    }});
    cases.push_back({"glimmer", L::glimmer, {{"blocks", nested("{{#if a}}", "x", "{{/if}}", n)}, {"elements", nested("<div>", "x", "</div>", n)}}});
    cases.push_back({"glimmer_javascript", L::glimmerJavascript, {
        {"templates", "const t = " + nested("`${", "x", "}`", n) + ";\n"},
        {"template tags", "export default " + nested("<template>", "x", "</template>", 50) + "\n"},
    }});
    cases.push_back({"html", L::html, {
        {"elements", nested("<div>", "x", "</div>", 2000)},
        {"custom elements", nested("<x-part>", "x", "</x-part>", 600)},
        {"a long custom element", "<x-" + longWord + ">x</x-" + longWord + ">\n"},
        {"unclosed paragraphs", repeated("<ul><li><p>", n)},
    }});
    cases.push_back({"javascript", L::javascript, {
        {"template literals", "const s = " + nested("`${", "x", "}`", n) + ";\n"},
        {"elements", "const e = " + nested("<a>", "x", "</a>", n) + ";\n"},
        {"blocks", nested("{ ", "x;", " }", n)},
    }});
    cases.push_back({"jsdoc", L::jsdoc, {{"types", "/** @param " + nested("{", "x", "}", n) + " name */"}}});
    cases.push_back({"lua", L::lua, {
        {"long brackets", "s = [" + std::string(300, '=') + "[ x ]" + std::string(300, '=') + "]\n"},
        {"long comments", "--[" + std::string(300, '=') + "[ x ]" + std::string(300, '=') + "]\n"},
        {"tables", "t = " + nested("{", "1", "}", n) + "\n"},
    }});
    cases.push_back({"markdown", L::markdown, {
        {"block quotes on one line", repeated("> ", 260) + "quote\n"},
        {"list items on one line", repeated("- ", 260) + "x\n"},
        {"stars on one line", repeated("* ", n) + "x\n"},
        {"pluses on one line", repeated("+ ", n) + "x\n"},
        {"numbered items on one line", repeated("1. ", n) + "x\n"},
        {"block quotes line by line", [] {
             std::string text;
             for (int i = 1; i <= 300; ++i) text += repeated("> ", i) + "line\n";
             return text;
         }()},
        {"list items line by line", staircase("- item", 2, 300)},
        {"a fence in deep quotes", repeated("> ", n) + "```\n" + repeated("> ", n) + "code\n" + repeated("> ", n) + "```\n"},
        {"html in deep lists", repeated("- ", n) + "<div>\n" + repeated("  ", n) + "x\n"},
        {"indented code in deep quotes", repeated("> ", n) + "      code\n"},
    }});
    cases.push_back({"markdown_inline", L::markdownInline, {
        {"emphasis", nested("*", "x", "*", n)},
        {"strong and emphasis", nested("**_", "x", "_**", n)},
        {"links", nested("[", "x", "](u)", n)},
        {"code spans", std::string(300, '`') + "x" + std::string(300, '`')},
        {"strikethrough", nested("~~", "x", "~~", n)},
    }});
    cases.push_back({"nginx", L::nginx, {{"blocks", staircase("server {", 2, 600, "listen 80;\n")}, {"wide indentation", staircase("location / {", 100, 5, "root x;\n")}}});
    cases.push_back({"php", L::php, {
        {"heredocs", "<?php\n$a = [" + repeated("<<<EOT\nx\nEOT,\n", n) + "];\n"},
        {"a long heredoc word", "<?php\n$a = <<<" + veryLongWord + "\nx\n" + veryLongWord + ";\n"},
        {"interpolations", "<?php\n$a = " + nested("\"{$b[", "1", "]}\"", n) + ";\n"},
        {"blocks", "<?php\n" + nested("if (1) { ", "x();", " }", n) + "\n"},
    }});
    cases.push_back({"python", L::python, {
        {"indentation", staircase("if x:", 1, 600, "pass\n")},
        {"wide indentation", staircase("if x:", 4, 600, "pass\n")},
        {"formatted strings", "s = " + nested("f\"{", "x", "}\"", n) + "\n"},
        {"formatted strings in deep indentation", staircase("if x:", 1, 500, nested("f'''{", "x", "}'''", 40) + "\n")},
        {"a string at every depth", [] {
             std::string text;
             for (int i = 0; i < 600; ++i) text += std::string(size_t(i), ' ') + "if \"\"\"\n\"\"\":\n";
             return text + std::string(600, ' ') + "pass\n";
         }()},
        {"brackets", "x = " + nested("[", "1", "]", n) + "\n"},
    }});
    cases.push_back({"ruby", L::ruby, {
        {"interpolations", "s = " + nested("\"#{", "x", "}\"", n) + "\n"},
        {"heredocs", "x = [" + repeated("<<A, ", n) + "]\n" + repeated("a\nA\n", n)},
        {"a long heredoc word", "x = <<" + longWord + "\nbody\n" + longWord + "\n"},
        {"a very long heredoc word", "x = <<~" + veryLongWord + "\nbody\n" + veryLongWord + "\n"},
        {"symbols", "s = " + nested(":\"#{", "x", "}\"", n) + "\n"},
        {"percent literals", "s = " + nested("%Q(#{", "x", "})", n) + "\n"},
        {"nested percent delimiters", "s = %w" + nested("(", "x", ")", n) + "\n"},
        {"heredocs in interpolations", "s = " + nested("\"#{<<A}\n", "x\n", "A\n\"", 80) + "\n"},
    }});
    cases.push_back({"rust", L::rust, {
        {"raw strings", "let s = r" + std::string(300, '#') + "\"x\"" + std::string(300, '#') + ";\n"},
        {"block comments", nested("/*", "x", "*/", n) + "\nfn f() {}\n"},
        {"blocks", "fn f() " + nested("{ ", "", " }", n) + "\n"},
    }});
    cases.push_back({"scss", L::scss, {{"interpolations", "a { b: " + nested("#{", "x", "}", n) + "; }\n"}, {"blocks", nested("a { ", "color: red;", " }", n)}}});
    cases.push_back({"sql", L::sql, {
        {"a long dollar tag", "SELECT $" + veryLongWord + "$ x $" + veryLongWord + "$;\n"},
        {"dollar tags", repeated("SELECT $a$ x $a$;\n", n)},
        {"subqueries", "SELECT " + nested("(SELECT ", "1", ")", n) + ";\n"},
    }});
    cases.push_back({"swift", L::swift, {
        {"raw strings", "let s = " + std::string(300, '#') + "\"x\"" + std::string(300, '#') + "\n"},
        {"interpolations", "let s = " + nested("\"\\(", "x", ")\"", n) + "\n"},
        {"multi-line strings", "let s = " + nested("\"\"\"\n\\(", "x", ")\n\"\"\"", 100) + "\n"},
    }});
    cases.push_back({"toml", L::toml, {{"inline tables", "a = " + nested("{b = ", "1", "}", n) + "\n"}, {"arrays", "a = " + nested("[", "1", "]", n) + "\n"}}});
    cases.push_back({"typescript", L::typescript, {
        {"template literals", "const s = " + nested("`${", "x", "}`", n) + ";\n"},
        {"generics", "let a: " + nested("A<", "B", ">", n) + ";\n"},
    }});
    cases.push_back({"tsx", L::tsx, {
        {"template literals", "const s = " + nested("`${", "x", "}`", n) + ";\n"},
        {"elements", "const e = " + nested("<a>", "x", "</a>", n) + ";\n"},
    }});
    cases.push_back({"yaml", L::yaml, {
        {"mappings", staircase("k:", 2, 300, "v\n")},
        {"sequences line by line", staircase("-", 2, 300, "v\n")},
        {"sequences on one line", repeated("- ", n) + "v\n"},
        {"mappings in sequences", staircase("- k:", 2, 300, "v\n")},
        {"flow collections", "k: " + nested("[", "1", "]", n) + "\n"},
        {"block scalars in deep mappings", staircase("k:", 2, 300, "|\n" + std::string(602, ' ') + "text\n")},
        {"keys", staircase("? k", 2, 300, ": v\n")},
    }});
    cases.push_back({"dockerfile", L::dockerfile, {{"continued lines", "RUN " + repeated("a \\\n", n) + "b\n"}}});
    cases.push_back({"gitignore", L::gitignore, {{"long patterns", repeated("a/", 2000) + "\n" + repeated("!b\n", n)}}});
    cases.push_back({"ini", L::ini, {{"sections", repeated("[a]\nk = v\n", n)}}});
    return cases;
}

class ScannerState : public ::testing::TestWithParam<ScannerCase> {};

} // namespace

TEST_P(ScannerState, DeepNestingKeepsTheStateWithinTheBufferAndReadsItBack)
{
    const ScannerCase &c = GetParam();
    const TSLanguage *grammar = CodeLanguage::grammarFor(c.language);
    ASSERT_NE(grammar, nullptr) << c.name;
    ASSERT_NE(grammar->external_scanner.serialize, nullptr) << c.name << " has no scanner of its own";
    // The grammar's record as the runtime reads it for its version (the
    // fields after the scanner's came with version 15).
    TSLanguage watched{};
    std::memcpy(&watched, grammar, ts_language_abi_version(grammar) >= 15 ? sizeof(TSLanguage) : offsetof(TSLanguage, name));
    watched.external_scanner.serialize = watchedSerialize;
    watched.external_scanner.deserialize = watchedDeserialize;

    TSParser *parser = ts_parser_new();
    ASSERT_TRUE(ts_parser_set_language(parser, &watched));
    for (const DeepText &deep : c.texts) {
        SCOPED_TRACE(std::string(c.name) + ": " + deep.what);
        ScannerWatch state;
        state.grammar = grammar;
        watch = &state;
        TSTree *tree = ts_parser_parse_string(parser, nullptr, deep.text.data(), static_cast<uint32_t>(deep.text.size()));
        watch = nullptr;
        ASSERT_NE(tree, nullptr) << "the parse gave no tree";
        EXPECT_LE(ts_node_end_byte(ts_tree_root_node(tree)), deep.text.size());
        EXPECT_LE(state.longest, unsigned(TREE_SITTER_SERIALIZATION_BUFFER_SIZE))
            << "the scanner wrote a state of " << state.longest << " bytes into the runtime's "
            << TREE_SITTER_SERIALIZATION_BUFFER_SIZE;
        EXPECT_EQ(state.firstMismatch, "") << "a state read back is not the state written";
        ts_tree_delete(tree);
        ts_parser_reset(parser);
    }
    ts_parser_delete(parser);
}

INSTANTIATE_TEST_SUITE_P(Grammars, ScannerState, ::testing::ValuesIn(scannerCases()),
                         [](const ::testing::TestParamInfo<ScannerCase> &info) { return std::string(info.param.name); });
