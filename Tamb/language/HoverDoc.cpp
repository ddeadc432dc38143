/*
 * Turns the hover text of a language server into display blocks and tidies the code signatures and
 * definitions line shown with it. blocks() takes comments out first, walks the lines once, and
 * passes each stretch on as a definitions line, as indented code through dedentCode, or as prose
 * through cleanProse. memberDocs and commentOutMemberDocs both build on the scan in inlineDocs,
 * which finds members with trailing comments and how far those run. orderDefinitions reads the
 * linked files to judge its items; the rest works on its arguments alone. The shared state is a
 * few constant tables and patterns, each built at first use and not changed afterwards.
 */
#include "language/HoverDoc.h"

#include <QRegularExpression>
#include <QString>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>

#include "foundation/Graphemes.h"
#include "foundation/JoinedText.h"
#include "foundation/Utf8.h"
#include "foundation/LineUtilities.h"
#include "foundation/RegularFile.h"
#include "foundation/WhiteSpace.h"
#include "language/LSPState.h"

namespace tamb {

namespace {
namespace hover_detail {

bool isBlankOrTab(char character)
{
    return isWhiteSpace(static_cast<unsigned char>(character), WhiteSpace::SpacesAndTabs);
}

// Without blanks and tabs at either end.
std::string_view trimWhite(std::string_view text)
{
    return trimmed(text, WhiteSpace::SpacesAndTabs);
}

// Without white space and line breaks at either end.
std::string_view trimWhiteAndNewlines(std::string_view text)
{
    return trimmed(text, WhiteSpace::Ascii);
}

bool isBlankLine(std::string_view line)
{
    return trimWhite(line).empty();
}

// Counts bytes, which here equals characters, since a blank and a tab take one byte each. A line
// of nothing but white space gives its full length, so callers compare the result with the size
// before they index.
size_t leadingWhiteCount(std::string_view line)
{
    size_t count = 0;
    while (count < line.size() && isBlankOrTab(line[count])) ++count;
    return count;
}

// "<!--" to the next "-->", across lines; an unclosed comment stays.
std::string withoutComments(std::string_view text)
{
    std::string out;
    size_t position = 0;
    for (;;) {
        const size_t open = text.find("<!--", position);
        if (open == std::string_view::npos) break;
        // The search starts behind the four opening characters, so the dashes of "<!-->" cannot
        // serve as their own closing mark.
        const size_t close = text.find("-->", open + 4);
        if (close == std::string_view::npos) break;
        out.append(text.substr(position, open - position));
        position = close + 3;
    }
    // After an unclosed comment `position` still lies before its "<!--", so the opening mark and
    // all that follows are kept.
    out.append(text.substr(position));
    return out;
}

// The size is passed along because a view need not end in a null byte.
QString hoverQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The first code point of `text`.
char32_t firstCodePoint(std::string_view text)
{
    if (text.empty()) return 0;
    // A UTF-8 code point takes at most four bytes, so this prefix holds the whole first one. A
    // later character cut in half does no harm, as just the first is looked at.
    const QString string = hoverQString(text.substr(0, std::min<size_t>(4, text.size())));
    if (string.isEmpty()) return 0;
    // Code points above U+FFFF come as two UTF-16 units and have to be put together again.
    if (string.size() >= 2 && string.at(0).isHighSurrogate() && string.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(string.at(0), string.at(1));
    return string.at(0).unicode();
}

// The transparent std::less<> lets contains() take a string_view without building a std::string
// for each line tested.
const std::set<std::string, std::less<>> &rdocDirectives()
{
    static const std::set<std::string, std::less<>> names = {
        "markup",   "format",  "nodoc",    "doc",         "notnew", "not-new", "stopdoc",          "startdoc",
        "enddoc",   "main",    "title",    "category",    "section", "call-seq", "include",        "args",
        "arg",      "yields",  "yield",    "method",      "singleton-method", "attr", "attr_reader", "attr_writer",
        "attr_accessor",
    };
    return names;
}

// Wants a known name between two colons, then a blank or the end of the line. ":nodoc:" and
// ":title: Guide" pass, while ":other: text" and ":nodoc:x" stay ordinary prose. For "::" the name
// is empty and not in the set.
bool isDirectiveLine(std::string_view trimmedLine)
{
    if (!trimmedLine.starts_with(':')) return false;
    const size_t second = trimmedLine.find(':', 1);
    if (second == std::string_view::npos) return false;
    if (!rdocDirectives().contains(trimmedLine.substr(1, second - 1))) return false;
    const std::string_view rest = trimmedLine.substr(second + 1);
    return rest.empty() || rest.front() == ' ';
}

// "^([ \t]*)[-*][ \t]+" made "$1• ".
std::optional<std::string> bulletLine(std::string_view line)
{
    const size_t indent = leadingWhiteCount(line);
    if (indent >= line.size() || (line[indent] != '-' && line[indent] != '*')) return std::nullopt;
    size_t after = indent + 1;
    if (after >= line.size() || !isBlankOrTab(line[after])) return std::nullopt;
    while (after < line.size() && isBlankOrTab(line[after])) ++after;
    return std::string(line.substr(0, indent)) + "\u2022 " + std::string(line.substr(after));
}

// Decides whether `current` is the wrapped rest of `previous`. It looks for the bullet sign and
// the bold marks that bulletLine and headingLine produce, so cleanProse must have converted the
// lines before this runs.
bool continuesParagraph(std::string_view previous, std::string_view current)
{
    const std::string_view previousTrimmed = trimWhite(previous);
    const std::string_view currentTrimmed = trimWhite(current);
    // Blank lines part paragraphs. This test also makes sure that both lines have a first
    // character, which the front() calls below rely on.
    if (previousTrimmed.empty() || currentTrimmed.empty()) return false;
    // An indented line under a bullet belongs to it whatever its first letter, unless it opens a
    // bullet itself.
    if (previousTrimmed.starts_with("\u2022 ") && isBlankOrTab(current.front()) && !currentTrimmed.starts_with("\u2022 "))
        return true;
    // Taken from the untrimmed line, so an indented line fails the lower-case test and can join
    // just through the bullet rule above.
    const char32_t first = firstCodePoint(current);
    const bool lowerOrBackquote = first == U'`' || (first < 0x80 ? (first >= 'a' && first <= 'z') : QChar::isLower(first));
    if (!lowerOrBackquote) return false;
    if (isBlankOrTab(previous.front())) return false;
    // A line that is bold from end to end, as headingLine writes it, stays on its own line.
    if (previousTrimmed.size() >= 2 && previousTrimmed.starts_with("**") && previousTrimmed.ends_with("**")) return false;
    // A colon introduces what follows, and a backslash at the end is a markdown hard break, as are
    // two trailing blanks in the last test.
    if (previousTrimmed.ends_with(':') || previousTrimmed.ends_with('\\')) return false;
    return !previous.ends_with("  ");
}

std::vector<std::string> joinWrappedLines(const std::vector<std::string> &lines)
{
    std::vector<std::string> out;
    for (const std::string &line : lines) {
        // The test sees the text joined so far, not the previous input line. A bullet wrapped over
        // three lines thus still starts with its bullet sign when the third line is judged.
        if (!out.empty() && continuesParagraph(out.back(), line)) {
            out.back() += ' ';
            out.back() += trimWhite(line);
        } else {
            out.push_back(line);
        }
    }
    return out;
}

// Keeps the first of several identical paragraphs. Blank lines are passed through even where the
// paragraph between them is dropped: A, blank, A, blank, B gives A, blank, blank, B, and
// collapseBlankRuns later makes the two blank lines one.
std::vector<std::string> dropRepeatedParagraphs(const std::vector<std::string> &lines)
{
    std::vector<std::string> out;
    std::set<std::string> seen;
    std::vector<std::string> paragraph;
    const auto emitParagraph = [&] {
        if (paragraph.empty()) return;
        // insert() reports whether the text was new, so one call both looks it up and remembers
        // it.
        if (seen.insert(joined(paragraph, "\n")).second) out.insert(out.end(), paragraph.begin(), paragraph.end());
        paragraph.clear();
    };
    for (const std::string &line : lines) {
        if (isBlankLine(line)) {
            emitParagraph();
            out.push_back(line);
        } else {
            paragraph.push_back(line);
        }
    }
    // The last paragraph may have no blank line after it to trigger this.
    emitParagraph();
    return out;
}

// "\n[ \t]*(?:\n[ \t]*){2,}" made "\n\n".
std::string collapseBlankRuns(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t index = 0;
    while (index < text.size()) {
        if (text[index] != '\n') {
            out += text[index++];
            continue;
        }
        size_t end = index + 1;
        while (end < text.size() && isBlankOrTab(text[end])) ++end;
        // Counts line feeds after the first. Two or more mean at least two blank lines in a row; a
        // single blank line has one and is copied as it stands.
        int further = 0;
        while (end < text.size() && text[end] == '\n') {
            ++further;
            ++end;
            while (end < text.size() && isBlankOrTab(text[end])) ++end;
        }
        if (further >= 2) {
            out += "\n\n";
            // `end` is already past the blanks that follow the last line feed, so the next line
            // loses its indentation when a run is collapsed.
            index = end;
        } else {
            out += '\n';
            // Moves on by one character, not to `end`, so the blanks and the second line feed are
            // copied by later rounds.
            ++index;
        }
    }
    return out;
}

// One inline markup form and its display form; "\\1" and "\\2" in the replacement stand for what
// the pattern captured.
struct InlineRewrite {
    QRegularExpression pattern;
    QString replacement;
    std::string_view hint; // the pattern cannot match text without it
};

const std::array<InlineRewrite, 6> &inlineRewrites()
{
    static const std::array<InlineRewrite, 6> rewrites = [] {
        const auto options = QRegularExpression::UseUnicodePropertiesOption;
        // The rewrites run in this order, each on the result of the one before. A dot does not
        // match a line feed, so an opening mark and its end must share a line; cleanProse
        // therefore joins wrapped lines first. The look-arounds in the "+" form leave "C++" and
        // "a+b+c" alone while "+name+" becomes code, and those in the last form skip names that
        // already stand in backquotes.
        std::array<InlineRewrite, 6> list = {{
            {QRegularExpression(QStringLiteral("``(.+?)''"), options), QStringLiteral("\"\\1\""), "``"},
            {QRegularExpression(QStringLiteral("<(code|tt)>(.*?)</\\1>"), options), QStringLiteral("`\\2`"), "<"},
            {QRegularExpression(QStringLiteral("<(em|i)>(.*?)</\\1>"), options), QStringLiteral("*\\2*"), "<"},
            {QRegularExpression(QStringLiteral("<(b|strong)>(.*?)</\\1>"), options), QStringLiteral("**\\2**"), "<"},
            {QRegularExpression(QStringLiteral("(?<![\\w+])\\+([^\\s+]+)\\+(?![\\w+])"), options), QStringLiteral("`\\1`"), "+"},
            {QRegularExpression(QStringLiteral("(?<![\\w`])(__[A-Za-z]\\w*__)(?![\\w`])"), options), QStringLiteral("`\\1`"), "__"},
        }};
        for (const auto &rewrite : list) Q_ASSERT(rewrite.pattern.isValid());
        return list;
    }();
    return rewrites;
}

// Matches a key at the very start of the text, so callers trim first. "timeout?: number" captures
// "timeout", without the question mark; a key with another word before it, such as "readonly size:
// number", does not match.
const QRegularExpression &memberKeyPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z_$][\\w$]*)\\??\\s*:"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

std::optional<std::string> memberName(std::string_view trimmedText)
{
    const auto match = memberKeyPattern().match(hoverQString(trimmedText));
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toStdString();
}

// Tells where a comment that runs over several lines stops: at a closing bracket, indented or not,
// or at an indented line that looks like the next member. An unindented "Note: see below" is still
// comment text.
bool endsMemberComment(std::string_view line)
{
    const std::string_view trimmedLine = trimWhite(line);
    if (!trimmedLine.empty() && (trimmedLine.front() == '}' || trimmedLine.front() == ']' || trimmedLine.front() == ')'))
        return true;
    return !line.empty() && isBlankOrTab(line.front()) && memberName(trimmedLine).has_value();
}

// One member with its trailing comment. `line` is the index of the member's line and `end` is one
// past the last line the comment takes up, so the range from `line` to `end` can be replaced as a
// whole.
struct InlineDoc {
    size_t line = 0;
    std::string code;
    std::string member;
    // The first entry comes from the member's own line, the others from the lines below. Blank
    // entries at the end are removed, so this is empty when the comment says nothing.
    std::vector<std::string> text;
    size_t end = 0;
};

std::vector<InlineDoc> inlineDocs(const std::vector<std::string> &lines)
{
    std::vector<InlineDoc> docs;
    size_t index = 0;
    while (index < lines.size()) {
        const std::string &line = lines[index];
        const auto comment = HoverDoc::detail::trailingCommentStart(line);
        const std::string_view before = comment ? std::string_view(line).substr(0, *comment) : std::string_view();
        const auto member = comment ? memberName(trimWhite(before)) : std::nullopt;
        // A comment counts just when the text before it starts with a member key. A line that is
        // all comment has nothing but white space there and is passed over.
        if (!member) {
            ++index;
            continue;
        }
        InlineDoc doc;
        doc.line = index;
        doc.code = std::string(trimmedEnd(before, WhiteSpace::SpacesAndTabs));
        doc.member = *member;
        doc.text.emplace_back(trimWhite(std::string_view(line).substr(*comment + 2)));
        size_t next = index + 1;
        while (next < lines.size() && !endsMemberComment(lines[next])) doc.text.push_back(lines[next++]);
        while (!doc.text.empty() && isBlankLine(doc.text.back())) doc.text.pop_back();
        // Set from `next`, not from the size of `text`: the blank lines dropped from the text
        // still belong to the range that gets replaced.
        doc.end = next;
        // The line that ended the comment is looked at again, as it may be a member with a comment
        // of its own.
        index = next;
        docs.push_back(std::move(doc));
    }
    return docs;
}

// The end of the comment or string literal at `index`, or nothing.
std::optional<size_t> skipLiteral(std::string_view code, size_t index)
{
    // `index` must lie inside `code`. Nothing is returned when no literal starts here, so callers
    // then handle the character themselves.
    const char character = code[index];
    const char next = index + 1 < code.size() ? code[index + 1] : '\0';
    if (character == '/' && next == '/') {
        const size_t feed = code.find('\n', index + 2);
        // The line feed is left for the caller; an unclosed block comment below runs to the end of
        // the code.
        return feed == std::string_view::npos ? code.size() : feed;
    }
    if (character == '/' && next == '*') {
        const size_t close = code.find("*/", index + 2);
        return close == std::string_view::npos ? code.size() : close + 2;
    }
    if (character == '"' || character == '\'' || character == '`') {
        size_t scan = index + 1;
        while (scan < code.size()) {
            if (code[scan] == '\\') {
                // Steps over the escaped character, so \" does not close the string. A backslash
                // at the very end takes `scan` past the size, which ends the loop.
                scan += 2;
                continue;
            }
            if (code[scan] == character) return scan + 1;
            // A quote without its partner ends at the line feed, so a lone apostrophe hides braces
            // on the rest of its own line and no further. This holds for backquotes too.
            if (code[scan] == '\n') return scan;
            ++scan;
        }
        return code.size();
    }
    return std::nullopt;
}

// The user-perceived characters of a line.
std::vector<std::string> lineCharacters(std::string_view line)
{
    std::vector<std::string> out;
    bool ascii = true;
    // Plain ASCII needs no cluster search, as each byte is one character. A carriage return is
    // kept out of the short way because it forms one cluster with a line feed after it.
    for (const char byte : line)
        if (static_cast<unsigned char>(byte) >= 0x80 || byte == '\r') ascii = false;
    if (ascii) {
        out.reserve(line.size());
        for (const char byte : line) out.emplace_back(1, byte);
        return out;
    }
    return graphemeClusters(line);
}

// Needs a width of at least 1, which wrap() checks. Example with width 10: "  foo bar baz" has 13
// characters; the last blank within the first 10 is at index 9, so "  foo bar" comes out, and
// "baz" follows behind a prefix of four blanks.
std::vector<std::string> wrapLine(std::string_view line, int width)
{
    const std::vector<std::string> chars = lineCharacters(line);
    const size_t count = chars.size();
    if (count <= size_t(width)) return {std::string(line)};
    const size_t indent = leadingWhiteCount(line); // blanks and tabs are one byte, one character each
    // The deeper indentation is used just while it stays under half the width. That leaves `room`
    // above zero on every later line; otherwise continuation lines start at the left edge.
    const std::string continuation = int(indent) + 2 < width / 2 ? std::string(line.substr(0, indent)) + "  " : std::string();
    const auto text = [&](size_t from, size_t to) {
        std::string out;
        for (size_t index = from; index < to; ++index) out += chars[index];
        return out;
    };
    std::vector<std::string> out;
    std::string prefix;
    size_t prefixLength = 0;
    // Guards the line's own indentation in the first piece. A break inside it would put out a
    // piece of nothing but white space.
    size_t protectedLength = indent;
    size_t position = 0;
    // While this holds, more than `room` characters are left, so the look-ups below stay inside
    // `chars`.
    while (prefixLength + (count - position) > size_t(width)) {
        const size_t room = size_t(width) - prefixLength;
        // Without a usable blank the piece is cut at the full room, in the middle of a word if
        // need be, though not inside a user-perceived character.
        size_t cut = room;
        if (protectedLength < room)
            for (size_t scan = room; scan-- > protectedLength;) {
                if (chars[position + scan] == " ") {
                    if (scan > protectedLength) cut = scan;
                    break;
                }
            }
        while (cut > protectedLength && chars[position + cut - 1] == " ") --cut;
        // A cut of nothing would repeat this round forever; the rest then goes out as one line.
        if (cut == 0) break;
        out.push_back(prefix + text(position, position + cut));
        position += cut;
        while (position < count && chars[position] == " ") ++position;
        // Nothing but blanks was left, and these need no line of their own.
        if (position == count) return out;
        prefix = continuation;
        // The prefix consists of blanks and tabs, so its bytes equal its characters.
        prefixLength = continuation.size();
        protectedLength = 0;
    }
    out.push_back(prefix + text(position, count));
    return out;
}

// Reads the digits at the start of each part between dashes and ignores what follows them:
// "3,1-9,4" gives 3 and 9. A part without leading digits is skipped, while one with too many
// empties the whole result, which the caller rejects. The digit limit also keeps std::stoll within
// range.
std::vector<int64_t> leadingNumbers(std::string_view fragment)
{
    std::vector<int64_t> numbers;
    for (const std::string_view piece : allParts(fragment, "-")) {
        size_t digits = 0;
        while (digits < piece.size() && piece[digits] >= '0' && piece[digits] <= '9') ++digits;
        if (digits == 0) continue;
        if (digits > 15) return {}; // no source file has that many lines
        numbers.push_back(std::stoll(std::string(piece.substr(0, digits))));
    }
    return numbers;
}

} // namespace hover_detail
} // namespace

using namespace hover_detail;

namespace HoverDoc {

// ---- Blocks ----

std::vector<Block> blocks(std::string_view input)
{
    // Comments go before the text is split, since one may span several lines or hide an indented
    // stretch.
    const std::string text = input.find("<!--") != std::string_view::npos ? withoutComments(input) : std::string(input);
    const std::vector<std::string> lines = splitAtLineFeeds(text);
    std::vector<Block> out;
    std::vector<std::string> pending;
    // Must run before a block of another kind is added, so that blocks keep the order of the text.
    // Prose that cleans to nothing adds no block, which keeps Block::text from being empty.
    const auto flushProse = [&] {
        if (!pending.empty()) {
            std::string cleaned = detail::cleanProse(joined(pending, "\n"));
            if (!cleaned.empty()) out.push_back({false, std::move(cleaned), false});
        }
        pending.clear();
    };
    const auto indented = [](const std::string &line) { return line.starts_with("    ") || line.starts_with('\t'); };
    size_t index = 0;
    while (index < lines.size()) {
        const std::string &line = lines[index];
        const std::string_view trimmedLine = trimWhite(line);
        if (trimmedLine.starts_with(definitionsPrefix)) {
            flushProse();
            out.push_back({false, std::string(trimmedLine), true});
            ++index;
            continue;
        }
        bool startsCode = !trimmedLine.empty() && indented(line);
        // Right after prose, an indented line starts code just when the line before is blank or
        // ends in one of these marks. "    of the key" after "Returns the value" is a wrapped
        // sentence; after "Example:" it would be code.
        if (startsCode && !pending.empty()) {
            const std::string_view last = trimWhite(pending.back());
            startsCode = last.empty() || last.ends_with('.') || last.ends_with(':') || last.ends_with('?') || last.ends_with('!');
        }
        if (!startsCode) {
            pending.push_back(line);
            ++index;
            continue;
        }
        std::vector<std::string> code;
        size_t next = index;
        while (next < lines.size() && (isBlankLine(lines[next]) || indented(lines[next]))) code.push_back(lines[next++]);
        // Blank lines inside code belong to it, but those at its end are handed back and read
        // again as prose. The first line is indented and not blank, so `next` still ends up beyond
        // `index` and the outer loop advances.
        while (!code.empty() && isBlankLine(code.back())) {
            code.pop_back();
            --next;
        }
        flushProse();
        const std::string dedented = detail::dedentCode(code);
        if (const std::string_view body = trimWhiteAndNewlines(dedented); !body.empty())
            out.push_back({true, std::string(body), false});
        index = next;
    }
    flushProse();
    return out;
}

namespace detail {

// The order of steps matters. Headings and bullets are converted line by line, because joining
// looks for their new marks; joining comes before the search for repeats, so that a paragraph
// wrapped at other places can still compare equal; and the inline rewrites come last, on whole
// sentences.
std::string cleanProse(std::string_view input)
{
    const std::string text = input.find("<!--") != std::string_view::npos ? withoutComments(input) : std::string(input);
    std::vector<std::string> lines;
    for (const std::string &line : splitAtLineFeeds(text)) {
        const std::string_view trimmedLine = trimWhite(line);
        // Drops lines of hash signs alone. Empty lines are exempt, as they part the paragraphs.
        if (!trimmedLine.empty() && trimmedLine.find_first_not_of('#') == std::string_view::npos) continue;
        if (isDirectiveLine(trimmedLine)) continue;
        if (auto heading = headingLine(trimmedLine)) {
            lines.push_back(std::move(*heading));
        } else if (auto bullet = bulletLine(line)) {
            // bulletLine gets the untrimmed line, because it keeps the indentation that shows how
            // deep the item is nested.
            lines.push_back(std::move(*bullet));
        } else {
            lines.push_back(line);
        }
    }
    lines = dropRepeatedParagraphs(joinWrappedLines(lines));
    const std::string collapsed = collapseBlankRuns(joined(lines, "\n"));
    // Text that contains none of the hints needs no detour through UTF-16 and no pattern search.
    bool rewritable = false;
    for (const auto &rewrite : inlineRewrites())
        if (collapsed.find(rewrite.hint) != std::string::npos) rewritable = true;
    if (!rewritable) return std::string(trimWhiteAndNewlines(collapsed));
    QString string = hoverQString(collapsed);
    for (const auto &rewrite : inlineRewrites())
        if (collapsed.find(rewrite.hint) != std::string::npos) string.replace(rewrite.pattern, rewrite.replacement);
    return std::string(trimWhiteAndNewlines(string.toStdString()));
}

// One to six hash signs followed by a blank or tab: "## Usage ##" becomes "**Usage**". "#include"
// and a row of seven signs are not headings, nor is one without any text.
std::optional<std::string> headingLine(std::string_view trimmedLine)
{
    size_t hashes = 0;
    while (hashes < trimmedLine.size() && trimmedLine[hashes] == '#') ++hashes;
    if (hashes == 0 || hashes > 6) return std::nullopt;
    std::string_view rest = trimmedLine.substr(hashes);
    if (rest.empty() || !isBlankOrTab(rest.front())) return std::nullopt;
    rest = trimWhite(rest);
    while (!rest.empty() && rest.back() == '#') rest.remove_suffix(1);
    rest = trimWhite(rest);
    if (rest.empty()) return std::nullopt;
    return "**" + std::string(rest) + "**";
}

// Tabs become four blanks each before anything is measured, so lines indented either way compare.
// A line with one tab and one with two measure 4 and 8; 4 is common, and the second keeps 4.
std::string dedentCode(const std::vector<std::string> &input)
{
    std::vector<std::string> lines;
    lines.reserve(input.size());
    for (const std::string &line : input) {
        std::string expanded;
        for (const char character : line) {
            if (character == '\t') expanded += "    ";
            else expanded += character;
        }
        lines.push_back(std::move(expanded));
    }
    std::optional<size_t> common;
    for (const std::string &line : lines) {
        // An empty line would bring the common indentation down to zero.
        if (isBlankLine(line)) continue;
        size_t blanks = 0;
        while (blanks < line.size() && line[blanks] == ' ') ++blanks;
        common = std::min(common.value_or(blanks), blanks);
    }
    for (std::string &line : lines) {
        size_t blanks = 0;
        while (blanks < line.size() && line[blanks] == ' ') ++blanks;
        // White-space lines may be shorter than the common indentation and then lose what they
        // have. With no other lines there is no common value, and nothing is removed.
        line.erase(0, std::min(blanks, common.value_or(0)));
    }
    return joined(lines, "\n");
}

std::optional<size_t> trailingCommentStart(std::string_view line)
{
    for (size_t index = 1; index + 1 < line.size(); ++index)
        if (line[index] == '/' && line[index + 1] == '/' && isBlankOrTab(line[index - 1])) return index;
    return std::nullopt;
}

// Compares the counts of each kind, not their nesting or order. memberDocs uses it to notice that
// a bracket of the code went out with a comment.
bool bracketsBalanced(std::string_view text)
{
    const auto count = [&](char character) { return std::count(text.begin(), text.end(), character); };
    return count('{') == count('}') && count('[') == count(']') && count('(') == count(')');
}

// Judges the least indented lines, leaving out blank lines and those starting with "#". "module A"
// with methods deeper inside passes, while a "def" at the outermost level makes the result false.
// A body with no lines left passes too.
bool onlyNestsNamespaces(const std::vector<std::string> &lines)
{
    std::vector<std::string_view> kept;
    for (const std::string &line : lines) {
        const std::string_view trimmedLine = trimWhite(line);
        if (!trimmedLine.empty() && !trimmedLine.starts_with('#')) kept.push_back(line);
    }
    if (kept.empty()) return true;
    size_t least = SIZE_MAX;
    for (const std::string_view line : kept) least = std::min(least, leadingWhiteCount(line));
    for (const std::string_view line : kept) {
        if (leadingWhiteCount(line) != least) continue;
        const std::string_view trimmedLine = trimWhite(line);
        if (trimmedLine != "end" && !trimmedLine.starts_with("class ") && !trimmedLine.starts_with("module ")) return false;
    }
    return true;
}

std::optional<std::string> readSmallTextFile(const std::string &path)
{
    // Only a regular file: a link target may be a FIFO or a device that
    // would block the hover or never end.
    std::optional<std::string> text = readRegularFile(path, 1048576);
    if (!text || !isValidUtf8(*text)) return std::nullopt;
    return text;
}

// Answers true whenever the source cannot be checked: no link, a target that is no file, a
// fragment of another form, or an unreadable file. Such items thus go behind those known to have
// content.
bool isNamespaceOnlyDefinition(std::string_view item)
{
    if (!item.ends_with(')')) return true;
    const size_t open = item.rfind('(');
    if (open == std::string_view::npos) return true;
    // Leaves out the opening bracket and the closing one at the end of the item.
    const std::string_view target = item.substr(open + 1, item.size() - open - 2);
    const size_t hash = target.find('#');
    if (hash == std::string_view::npos || !target.substr(0, hash).starts_with("file:")) return true;
    const std::string_view fragment = target.substr(hash + 1);
    if (!fragment.starts_with('L')) return true;
    const auto path = LSPState::fileURL(target.substr(0, hash));
    if (!path) return true;
    const std::vector<int64_t> numbers = leadingNumbers(fragment.substr(1));
    if (numbers.size() != 2 || numbers[0] <= 0 || numbers[1] < numbers[0]) return true;
    const auto contents = readSmallTextFile(*path);
    if (!contents) return true;
    const std::vector<std::string> lines = splitAtLineFeeds(*contents);
    // The file may be shorter than the link claims; the iterators below would then run past its
    // end.
    if (int64_t(lines.size()) < numbers[1]) return true;
    std::vector<std::string> body;
    if (numbers[1] - numbers[0] >= 2) body.assign(lines.begin() + numbers[0], lines.begin() + (numbers[1] - 1));
    return onlyNestsNamespaces(body);
}

} // namespace detail

// ---- Code signatures ----

std::optional<std::pair<std::string, std::vector<MemberDoc>>> memberDocs(std::string_view code)
{
    const std::vector<std::string> lines = splitAtLineFeeds(code);
    const std::vector<InlineDoc> docs = inlineDocs(lines);
    // Comments that fit on their members' lines leave the code as it is. Once one runs on, the
    // comments of all members found are taken out.
    if (std::none_of(docs.begin(), docs.end(), [](const InlineDoc &doc) { return doc.text.size() >= 2; })) return std::nullopt;
    std::vector<std::string> rebuilt;
    size_t docIndex = 0;
    for (size_t index = 0; index < lines.size();) {
        if (docIndex < docs.size() && docs[docIndex].line == index) {
            rebuilt.push_back(docs[docIndex].code);
            // Jumps over the comment's further lines, which are thereby left out of the rebuilt
            // code.
            index = docs[docIndex++].end;
        } else {
            rebuilt.push_back(lines[index++]);
        }
    }
    std::string stripped = joined(rebuilt, "\n");
    // A continuation line may hold a bracket that belongs to the code. Taking it out would damage
    // the signature, so the result is given up.
    if (!detail::bracketsBalanced(stripped)) return std::nullopt;
    std::vector<MemberDoc> entries;
    for (const InlineDoc &doc : docs) {
        std::string text = joined(doc.text, "\n");
        if (!trimWhiteAndNewlines(text).empty()) entries.push_back({doc.member, std::move(text)});
    }
    if (entries.empty()) return std::nullopt;
    return std::pair{std::move(stripped), std::move(entries)};
}

// For "  a: number, // first" followed by "more", the first line stays and the second becomes "
// // more".
std::string commentOutMemberDocs(std::string_view code)
{
    const std::vector<std::string> lines = splitAtLineFeeds(code);
    const std::vector<InlineDoc> docs = inlineDocs(lines);
    if (std::none_of(docs.begin(), docs.end(), [](const InlineDoc &doc) { return doc.text.size() > 1; })) return std::string(code);
    std::vector<std::string> rebuilt;
    size_t docIndex = 0;
    for (size_t index = 0; index < lines.size();) {
        if (docIndex < docs.size() && docs[docIndex].line == index) {
            const InlineDoc &doc = docs[docIndex++];
            const std::string &memberLine = lines[index];
            rebuilt.push_back(memberLine);
            const std::string indent = memberLine.substr(0, leadingWhiteCount(memberLine));
            // Starts at 1 because the first entry still stands on the member's line.
            for (size_t textIndex = 1; textIndex < doc.text.size(); ++textIndex)
                rebuilt.push_back(indent + (doc.text[textIndex].empty() ? std::string("//") : "// " + doc.text[textIndex]));
            index = doc.end;
        } else {
            rebuilt.push_back(lines[index++]);
        }
    }
    return joined(rebuilt, "\n");
}

std::string collapseNestedBraces(std::string_view code, int maxDepth)
{
    // A depth below 1 switches collapsing off.
    if (maxDepth < 1 || code.find('{') == std::string_view::npos) return std::string(code);
    std::string out;
    out.reserve(code.size());
    int depth = 0;
    size_t index = 0;
    while (index < code.size()) {
        // Literals are copied whole before braces are looked at, so the depth counts code braces
        // alone.
        if (const auto literalEnd = skipLiteral(code, index)) {
            out.append(code.substr(index, *literalEnd - index));
            index = *literalEnd;
            continue;
        }
        const char character = code[index];
        if (character == '{') {
            ++depth;
            if (depth > maxDepth) {
                int nesting = 1;
                size_t scan = index + 1;
                // Looks for the matching brace, again passing over literals. If there is none,
                // `scan` reaches the end and the block is kept.
                while (scan < code.size()) {
                    if (const auto literalEnd = skipLiteral(code, scan)) {
                        scan = *literalEnd;
                        continue;
                    }
                    if (code[scan] == '{') ++nesting;
                    if (code[scan] == '}' && --nesting == 0) break;
                    ++scan;
                }
                // Three line feeds between the braces mean the block covers at least four lines.
                if (scan < code.size() && std::count(code.begin() + index, code.begin() + scan, '\n') >= 3) {
                    out += "{\u2026}";
                    // The closing brace is skipped along with the block, so its opening is taken
                    // back here.
                    --depth;
                    index = scan + 1;
                    continue;
                }
            }
            // A block that is kept is still read character by character, so long blocks inside it
            // can collapse on their own.
            out += '{';
            ++index;
            continue;
        }
        // A closing brace without a partner must not push the depth below zero, or later blocks
        // would count as too shallow.
        if (character == '}') depth = std::max(0, depth - 1);
        out += character;
        ++index;
    }
    return out;
}

// ---- Definitions ----

std::pair<std::string, int> definitionsLine(std::string_view line, int limit)
{
    const std::string_view trimmedLine = trimWhite(line);
    if (limit < 0 || !trimmedLine.starts_with(definitionsPrefix)) return {std::string(line), 0};
    std::vector<std::string_view> items = allParts(trimmedLine.substr(definitionsPrefix.size()), " | ");
    // One item over the limit is let through, so a cut leaves out at least two. With a limit of 3,
    // four items stay and five become three with 2 left out.
    if (items.size() <= size_t(limit) + 1) return {std::string(line), 0};
    const int leftOut = int(items.size()) - limit;
    items.resize(size_t(limit));
    return {std::string(definitionsPrefix) + joined(items, " | "), leftOut};
}

// Works on the first definitions line in the text. Both groups keep their former order within
// themselves.
std::pair<std::string, int> orderDefinitions(std::string_view text)
{
    std::vector<std::string> lines = splitAtLineFeeds(text);
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string &candidate) { return trimWhite(candidate).starts_with(definitionsPrefix); });
    if (line == lines.end()) return {std::string(text), 0};
    const std::vector<std::string_view> items = allParts(trimWhite(*line).substr(definitionsPrefix.size()), " | ");
    // One item needs no order, and the upper bound limits the file reads, as each item may cost
    // one.
    if (items.size() < 2 || items.size() > 64) return {std::string(text), 0};
    std::vector<std::string> withContent, namespaceOnly;
    for (const std::string_view item : items)
        (detail::isNamespaceOnlyDefinition(item) ? namespaceOnly : withContent).emplace_back(item);
    if (namespaceOnly.empty()) return {std::string(text), 0};
    // Taken before the other group is appended, when the size still is the number of items with
    // content.
    const int count = int(withContent.size());
    withContent.insert(withContent.end(), namespaceOnly.begin(), namespaceOnly.end());
    *line = std::string(definitionsPrefix) + joined(withContent, " | ");
    return {joined(lines, "\n"), count};
}

std::string wrap(std::string_view text, int width)
{
    if (width < 1) return std::string(text);
    std::vector<std::string> out;
    for (const std::string &line : splitAtLineFeeds(text))
        for (std::string &piece : wrapLine(line, width)) out.push_back(std::move(piece));
    return joined(out, "\n");
}

} // namespace HoverDoc

} // namespace tamb
