/*
 * Turns a diagnostic's message into styled runs and its line and column into offsets in a text.
 * Message text is cut into lines, and the first line that looks like a code frame divides it: the
 * prose before it is searched for quoted names, and all from that line on becomes one code run.
 * Quotes are matched on user-perceived characters, so that pass goes through QString and back to
 * UTF-8. Positions stay in UTF-16 units throughout, and the range method here only wraps a string
 * view for the template in the header.
 */
#include "language/Diagnostic.h"

#include "foundation/JoinedText.h"
#include "foundation/LineUtilities.h"
#include "foundation/WhiteSpace.h"

#include <QChar>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <span>

namespace tamb {

namespace {
namespace diagnostic_message_detail {

// The first code point of a user-perceived character.
char32_t firstCodePoint(const QString &character)
{
    if (character.isEmpty()) return 0;
    if (character.size() > 1 && character[0].isHighSurrogate()) return QChar::surrogateToUcs4(character[0], character[1]);
    return character[0].unicode();
}

// Letters, numbers, "_" and "$": what may stand beside a quote inside a
// word, as in a contraction.
bool isWordCharacter(const QString &character)
{
    const char32_t c = firstCodePoint(character);
    return QChar::isLetterOrNumber(c) || c == U'_' || c == U'$';
}

// Splits into grapheme clusters, so a quote carrying a combining mark is a different string from a
// bare quote and delimits nothing. Empty text gives an empty list.
std::vector<QString> characters(std::string_view text)
{
    const QString string = QString::fromUtf8(text.data(), qsizetype(text.size()));
    std::vector<QString> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out.push_back(string.mid(start, end - start));
        start = end;
    }
    return out;
}

bool isHorizontalBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

std::optional<size_t> firstFrameLine(const std::vector<std::string> &lines)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (Diagnostic::isCodeFrameLine(lines[i])) return i;
    return std::nullopt;
}

} // namespace diagnostic_message_detail
} // namespace

using namespace diagnostic_message_detail;

// Backticks are tried before single quotes. An opener without a partner falls through to the
// prose, and prose is flushed just before a code span, so the spans keep the text's order.
std::vector<Diagnostic::MessageSpan> Diagnostic::messageSpans(std::string_view text)
{
    const std::vector<QString> list = characters(text);
    std::vector<MessageSpan> spans;
    QString prose;
    size_t at = 0;
    while (at < list.size()) {
        const QString &character = list[at];
        std::optional<size_t> close;
        if (character == QStringLiteral("`")) {
            for (size_t next = at + 1; next < list.size(); ++next)
                if (list[next] == QStringLiteral("`")) {
                    close = next;
                    break;
                }
        } else if (character == QStringLiteral("'") && (at == 0 || !isWordCharacter(list[at - 1]))) {
            // A closing quote must not touch a following word character. In "don't use 'can't'"
            // the first apostrophe follows "n" and opens nothing, the one inside can't is skipped,
            // and the span is can't.
            for (size_t next = at + 1; next < list.size(); ++next)
                if (list[next] == QStringLiteral("'") && !(next + 1 < list.size() && isWordCharacter(list[next + 1]))) {
                    close = next;
                    break;
                }
        }
        // An empty pair yields no span: its first quote joins the prose and the scan resumes at
        // the second, which may itself open a span.
        if (close && *close > at + 1) {
            if (!prose.isEmpty()) spans.push_back({false, prose.toStdString()});
            prose.clear();
            QString code;
            for (size_t i = at + 1; i < *close; ++i) code += list[i];
            spans.push_back({true, code.toStdString()});
            at = *close + 1;
            continue;
        }
        prose += character;
        ++at;
    }
    if (!prose.isEmpty()) spans.push_back({false, prose.toStdString()});
    return spans;
}

StyledText Diagnostic::styledSpans(std::string_view text)
{
    StyledText out;
    for (const MessageSpan &span : messageSpans(text)) {
        StyledRun run;
        run.text = span.text;
        run.code = span.isCode;
        out.push_back(std::move(run));
    }
    return out;
}

std::vector<std::string> Diagnostic::messageLines(std::string_view text)
{
    return splitAtLineFeeds(text);
}

bool Diagnostic::isCodeFrameLine(std::string_view line)
{
    QString text = QString::fromUtf8(line.data(), qsizetype(line.size()));
    qsizetype from = 0, to = text.size();
    while (from < to && isHorizontalBlank(text[from])) ++from;
    while (to > from && isHorizontalBlank(text[to - 1])) --to;
    text = text.mid(from, to - from);
    // The caret test below holds for an empty range, so without this return a blank line would
    // count as a frame.
    if (text.isEmpty()) return false;
    static const QString frameCharacters = QStringLiteral("\u2502\u2500\u256D\u256E\u2570\u256F\u251C\u2524\u252C\u2534\u253C\u00B7\u250C\u2514");
    for (QChar c : text)
        if (frameCharacters.contains(c)) return true;
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c == QLatin1Char('^') || c == QLatin1Char('~'); })) return true;
    qsizetype at = 0;
    // The marker and the number are both optional. "> 12 | x" skips ">", the blank, "12" and a
    // blank to reach the bar; a line that simply begins with a bar matches too.
    if (text.startsWith(QLatin1Char('>'))) {
        at = 1;
        while (at < text.size() && text[at] == QLatin1Char(' ')) ++at;
    }
    while (at < text.size() && text[at].isNumber()) ++at;
    while (at < text.size() && text[at] == QLatin1Char(' ')) ++at;
    return at < text.size() && text[at] == QLatin1Char('|');
}

// Without a frame the message comes back untrimmed; with one on the first line the head is empty.
std::string Diagnostic::messageHead() const
{
    const std::vector<std::string> lines = messageLines(message);
    const auto frame = firstFrameLine(lines);
    if (!frame) return message;
    return std::string(trimmed(joined(std::span(lines).first(*frame), "\n"), WhiteSpace::Ascii));
}

std::optional<std::string> Diagnostic::codeFrame() const
{
    const std::vector<std::string> lines = messageLines(message);
    const auto frame = firstFrameLine(lines);
    if (!frame) return std::nullopt;
    // Only line breaks are trimmed, because cutting the first line's indentation would shift it
    // against the carets below.
    return std::string(trimmed(joined(std::span(lines).subspan(*frame), "\n"), WhiteSpace::LineBreaks));
}

StyledText Diagnostic::styledMessage() const
{
    const std::string head = messageHead();
    StyledText out = styledSpans(head);
    if (const auto frame = codeFrame()) {
        StyledRun run;
        // The head lost its trailing line break when trimmed, so one is put back here, unless
        // there is no head to separate.
        run.text = (head.empty() ? std::string() : std::string("\n")) + *frame;
        run.code = true;
        out.push_back(std::move(run));
    }
    return out;
}

std::optional<int64_t> Diagnostic::lineStartOffset(std::u16string_view text, int64_t line)
{
    if (line < 1) return std::nullopt;
    if (line == 1) return 0;
    int64_t current = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\n') continue;
        if (++current == line) return int64_t(i + 1);
    }
    return std::nullopt;
}

// Every unit from 0x80 up counts, surrogates included, so a walk over an identifier cannot stop
// between the halves of a pair.
bool Diagnostic::isIdentifierUnit(char16_t unit)
{
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9') || unit == u'$' ||
           unit == u'_' || unit >= 0x80;
}

namespace {

// A whole text held as units.
struct UnitsText {
    // A view only: the text must outlive this object. Indexing is unchecked, and the range
    // template reads only below size().
    std::u16string_view text;
    int64_t size() const { return int64_t(text.size()); }
    char16_t operator[](int64_t offset) const { return text[size_t(offset)]; }
    std::optional<int64_t> lineStart(int64_t line) const { return Diagnostic::lineStartOffset(text, line); }
};

} // namespace

Diagnostic::TextSpan Diagnostic::range(std::u16string_view text) const { return range(UnitsText{text}); }

} // namespace tamb
