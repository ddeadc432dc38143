/*
 * Turns inline markdown into styled runs in one left-to-right pass with recursion. parseInline
 * gathers literal characters, and on a complete construct it flushes them and either appends a run
 * or calls itself on the inner text with an extended copy of the current style. The close-finding
 * helpers look ahead without changing state and give nothing when a delimiter has no partner, in
 * which case the characters are kept as text. Output goes through appendRun, which joins
 * neighbours of equal style.
 */
#include "language/InlineMarkdown.h"

#include "foundation/WhiteSpace.h"

#include <cstring>
#include <optional>

namespace tamb {

std::string plainText(const StyledText &text)
{
    std::string out;
    for (const StyledRun &run : text) out += run.text;
    return out;
}

// Keeps two rules for lists built through it: no run is empty, and no two neighbours share the
// same style. "[a](u)[b](u)" therefore ends as one run "ab" linked to u.
void appendRun(StyledText &text, StyledRun run)
{
    if (run.text.empty()) return;
    if (!text.empty()) {
        StyledRun &last = text.back();
        if (last.code == run.code && last.emphasis == run.emphasis && last.strong == run.strong &&
            last.strikethrough == run.strikethrough && last.link == run.link) {
            last.text += run.text;
            return;
        }
    }
    text.push_back(std::move(run));
}

// Has the signature GoogleTest looks for when it prints a value in a failed assertion.
void PrintTo(const StyledRun &run, std::ostream *out)
{
    *out << '"' << run.text << '"';
    if (run.code) *out << " code";
    if (run.emphasis) *out << " emphasis";
    if (run.strong) *out << " strong";
    if (run.strikethrough) *out << " strikethrough";
    if (run.link) *out << " link=" << *run.link;
}

namespace {
namespace inline_markdown_detail {

// The test for c > 0 matters because strchr also finds the terminating zero, so a NUL byte would
// otherwise count as punctuation.
bool isAsciiPunctuation(char c) { return c > 0 && std::strchr("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", c) != nullptr; }
bool isAlphanumeric(char c)
{
    // Bytes from 0x80 up count as letters, so an underscore beside a non-ASCII character is
    // treated as being inside a word.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (static_cast<unsigned char>(c) >= 0x80);
}

size_t runLength(std::string_view text, size_t at, char c)
{
    size_t end = at;
    while (end < text.size() && text[end] == c) ++end;
    return end - at;
}

// The end of the code span that opens at `at` with a run of `length`
// backticks: the position of the closing run of the same length.
std::optional<size_t> codeSpanClose(std::string_view text, size_t at, size_t length)
{
    size_t position = at + length;
    while (position < text.size()) {
        // Runs are compared whole, never in part. For "``a`b``" with length 2 the single backtick
        // at 3 is stepped over and 5 is returned.
        const size_t tick = text.find('`', position);
        if (tick == std::string_view::npos) return std::nullopt;
        const size_t run = runLength(text, tick, '`');
        if (run == length) return tick;
        position = tick + run;
    }
    return std::nullopt;
}

// Moves past a construct that hides its delimiters from an outer search: an
// escape or a code span. Returns the new position, or none for anything else.
std::optional<size_t> skipOpaque(std::string_view text, size_t at)
{
    if (text[at] == '\\' && at + 1 < text.size() && isAsciiPunctuation(text[at + 1])) return at + 2;
    if (text[at] == '`') {
        const size_t run = runLength(text, at, '`');
        if (const auto close = codeSpanClose(text, at, run)) return *close + run;
        return at + run;
    }
    return std::nullopt;
}

// The "]" that closes the link text opened at `at`, brackets nested.
std::optional<size_t> linkTextClose(std::string_view text, size_t at)
{
    // Needs text[at] to be "[", which lifts the depth to 1. In "[a [b] c]" the inner bracket at 5
    // brings the depth back to 1 and the one at 8 closes it.
    int depth = 0;
    size_t position = at;
    while (position < text.size()) {
        if (const auto skipped = skipOpaque(text, position)) {
            position = *skipped;
            continue;
        }
        if (text[position] == '[') ++depth;
        if (text[position] == ']' && --depth == 0) return position;
        ++position;
    }
    return std::nullopt;
}

// The ")" that ends a link's address opened at `at` ("("); the address has
// no blanks or line breaks and balanced parentheses.
std::optional<size_t> destinationClose(std::string_view text, size_t at)
{
    int depth = 0;
    for (size_t position = at; position < text.size(); ++position) {
        const char c = text[position];
        if (c == '\\' && position + 1 < text.size()) {
            ++position;
            continue;
        }
        if (isWhiteSpace(static_cast<unsigned char>(c), WhiteSpace::Ascii)) return std::nullopt;
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) return position;
    }
    return std::nullopt;
}

std::string unescaped(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // "a\_b" becomes "a_b", but a backslash before a letter or at the end stays.
        if (text[i] == '\\' && i + 1 < text.size() && isAsciiPunctuation(text[i + 1])) ++i;
        out += text[i];
    }
    return out;
}

// Where the emphasis run of `length` `marker`s opened at `at` closes: the
// next run of exactly that length that follows a non-blank and, for "_",
// is not followed by a letter or digit.
std::optional<size_t> emphasisClose(std::string_view text, size_t at, char marker, size_t length)
{
    // Needs length to be the full opening run. In "**a*b**" the single asterisk at 3 is passed
    // over as a run of the wrong length and 5 is returned; in "_a_b_" the underscore at 2 is
    // followed by a letter, so 4 is returned.
    size_t position = at + length;
    while (position < text.size()) {
        if (const auto skipped = skipOpaque(text, position)) {
            position = *skipped;
            continue;
        }
        if (text[position] == '[') {
            // A link's text keeps its own delimiters.
            if (const auto close = linkTextClose(text, position)) {
                position = *close + 1;
                continue;
            }
        }
        if (text[position] != marker) {
            ++position;
            continue;
        }
        const size_t run = runLength(text, position, marker);
        const bool afterContent = position > at + length && !isWhiteSpace(static_cast<unsigned char>(text[position - 1]), WhiteSpace::Ascii);
        const bool wordAfter = position + run < text.size() && isAlphanumeric(text[position + run]);
        if (run == length && afterContent && !(marker == '_' && wordAfter)) return position;
        position += run;
    }
    return std::nullopt;
}

bool isAutolink(std::string_view inside)
{
    const size_t colon = inside.find(':');
    // The colon's index is the scheme's length, so schemes of 2 to 32 characters pass: "mailto:x"
    // does and "a:b" does not.
    if (colon == std::string_view::npos || colon < 2 || colon > 32) return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = inside[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!(letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-')))) return false;
    }
    for (char c : inside)
        if (isWhiteSpace(static_cast<unsigned char>(c), WhiteSpace::Ascii) || c == '<') return false;
    return true;
}

// Recursion ends because the inner text is shorter than text by at least its delimiters.
void parseInline(std::string_view text, const StyledRun &style, StyledText &out)
{
    std::string pending;
    const auto flush = [&] {
        StyledRun run = style;
        run.text = std::move(pending);
        appendRun(out, std::move(run));
        pending.clear();
    };
    size_t position = 0;
    while (position < text.size()) {
        const char c = text[position];
        // Comes first so that an escaped delimiter cannot open anything. A backslash before
        // another character falls through and is kept.
        if (c == '\\' && position + 1 < text.size() && isAsciiPunctuation(text[position + 1])) {
            pending += text[position + 1];
            position += 2;
            continue;
        }
        if (c == '`') {
            const size_t run = runLength(text, position, '`');
            const auto close = codeSpanClose(text, position, run);
            if (!close) {
                // The run is used up whole. After a single step into "``a`" the rest would read as
                // the code span "`a`".
                pending.append(run, '`');
                position += run;
                continue;
            }
            // Code is copied raw, with no escapes or nested styles. Content of " ` " becomes "`",
            // while content made of blanks alone keeps them.
            std::string_view content = text.substr(position + run, *close - position - run);
            // One blank on each side is padding when both are there.
            if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ' &&
                content.find_first_not_of(' ') != std::string_view::npos)
                content = content.substr(1, content.size() - 2);
            flush();
            StyledRun code = style;
            code.code = true;
            code.text = std::string(content);
            appendRun(out, std::move(code));
            position = *close + run;
            continue;
        }
        if (c == '[') {
            const auto textClose = linkTextClose(text, position);
            if (textClose && *textClose + 1 < text.size() && text[*textClose + 1] == '(') {
                if (const auto addressClose = destinationClose(text, *textClose + 1)) {
                    // In "[a](u)" the "]" is at 2 and the ")" at 5, so the address starts at 4 and
                    // has length 1.
                    std::string_view address = text.substr(*textClose + 2, *addressClose - *textClose - 2);
                    if (address.size() >= 2 && address.front() == '<' && address.back() == '>') address = address.substr(1, address.size() - 2);
                    flush();
                    StyledRun linked = style;
                    linked.link = unescaped(address);
                    // A link nested in the text replaces the outer address for its own part; empty
                    // text adds no run.
                    parseInline(text.substr(position + 1, *textClose - position - 1), linked, out);
                    position = *addressClose + 1;
                    continue;
                }
            }
        }
        if (c == '<') {
            const size_t close = text.find('>', position + 1);
            if (close != std::string_view::npos && isAutolink(text.substr(position + 1, close - position - 1))) {
                flush();
                StyledRun linked = style;
                linked.link = std::string(text.substr(position + 1, close - position - 1));
                linked.text = *linked.link;
                appendRun(out, std::move(linked));
                position = close + 1;
                continue;
            }
        }
        if (c == '*' || c == '_' || c == '~') {
            const size_t run = runLength(text, position, c);
            // A run followed by a blank or the end of the text stays literal, so "2 * 3" is
            // untouched. Underscores must also not follow a letter or digit, which keeps "a_b_c"
            // whole.
            const bool opens = position + run < text.size() && !isWhiteSpace(static_cast<unsigned char>(text[position + run]), WhiteSpace::Ascii);
            const bool wordBefore = position > 0 && isAlphanumeric(text[position - 1]);
            const bool usable = c == '~' ? run == 2 : run <= 3;
            if (opens && usable && !(c == '_' && wordBefore)) {
                if (const auto close = emphasisClose(text, position, c, run)) {
                    flush();
                    StyledRun inner = style;
                    if (c == '~') inner.strikethrough = true;
                    // One marker gives emphasis, two give strong and three give both.
                    if (c != '~' && run != 2) inner.emphasis = true;
                    if (c != '~' && run >= 2) inner.strong = true;
                    parseInline(text.substr(position + run, *close - position - run), inner, out);
                    position = *close + run;
                    continue;
                }
            }
            pending.append(run, c);
            position += run;
            continue;
        }
        // Working by bytes keeps UTF-8 intact, since the delimiters are ASCII and never occur
        // within a multi-byte character.
        pending += c;
        ++position;
    }
    flush();
}

} // namespace inline_markdown_detail
} // namespace

StyledText inlineMarkdownText(std::string_view markdown)
{
    StyledText out;
    inline_markdown_detail::parseInline(markdown, StyledRun{}, out);
    return out;
}

} // namespace tamb
