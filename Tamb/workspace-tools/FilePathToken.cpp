#include "workspace-tools/FilePathToken.h"

#include <QChar>
#include <QRegularExpression>
#include <QString>
#include <algorithm>

namespace tamb::FilePathToken {

namespace {

// ICU's \w and \d are Unicode-aware; PCRE2's are with this option.
QRegularExpression compiled(const char16_t *pattern)
{
    return QRegularExpression(QString::fromUtf16(pattern), QRegularExpression::UseUnicodePropertiesOption);
}

const QRegularExpression &pathPattern()
{
    // A name needs an extension that starts with a letter, so "README" and "1.5" do not match. A
    // line suffix belongs to the match: "src/a.cpp:12-14" and "a.cpp:12:3" are taken whole.
    static const QRegularExpression re = compiled(
        u"(?:~/|/|(?:\\.{1,2}/)+)?(?:[\\w.\\-+@]+/)*[\\w.\\-+@]+\\.[A-Za-z][\\w]{0,7}(?::\\d+(?:[-\u2013]\\d+|:\\d+)?)?");
    return re;
}

const QRegularExpression &lineSuffixPattern()
{
    // The look-behind wants a blank or an opening bracket before the colon, so ":12" is found in
    // "(:12)" but not in "a.cpp:12", which pathPattern covers. ":12px" is refused by the
    // look-ahead.
    static const QRegularExpression re = compiled(u"(?<=[\\s(\\[]):\\d+(?:[-\u2013]\\d+|:\\d+)?(?!\\w)");
    return re;
}

const QRegularExpression &linePhraseBeforePattern()
{
    static const QRegularExpression re = compiled(
        u"(?i)\\b(lines?[ \\t]+\\d+(?:[ \\t]*[-\u2013][ \\t]*\\d+)?)[ \\t]+(?:of|in|from|within)[ \\t]+"
        u"(?:[(\\[\"'\u201c\u2018][ \\t]*)?$");
    return re;
}

// The phrase after a path, without its leading "^": the match is anchored
// at the search offset instead, which PCRE's "^" would not honour.
const QRegularExpression &linePhraseAfterPattern()
{
    static const QRegularExpression re = compiled(
        u"(?i)[,;:]?(?:[ \\t]+|[ \\t]*[(\\[][ \\t]*)(?:at[ \\t]+|on[ \\t]+|around[ \\t]+)?"
        u"(lines?[ \\t]+\\d+(?:[ \\t]*[-\u2013][ \\t]*\\d+)?)(?!\\w)");
    return re;
}

QString toQString(std::u16string_view text) { return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size())); }

// The standard decimal parse: an optional sign, then ASCII digits only.
std::optional<int64_t> parseInteger(std::u16string_view text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    if (i == text.size()) return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        // The patterns' \d also accepts digits of other scripts; those are refused here, so such a
        // reference yields no number.
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c - u'0';
        // Tested before multiplying, so value * 10 + digit cannot overflow. At 922337203685477580
        // a next digit of 7 still fits and 8 is refused. Negating the result is then also within
        // range.
        if (value > (INT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Puts back the colons that belong to the path: "a:b.cpp:12" is split into three pieces and gives
// the path "a:b.cpp".
std::u16string joinedPieces(const std::vector<std::u16string_view> &pieces, size_t count)
{
    std::u16string out;
    for (size_t i = 0; i < count; ++i) {
        if (i) out += u':';
        out += pieces[i];
    }
    return out;
}

std::u16string decimal(int64_t value)
{
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

} // namespace

// Works from the last piece backwards: first as a line range, then as a column after a line, then
// as a line alone. If the last piece is no number, the whole text is the path.
Parts Parts::parse(std::u16string_view text)
{
    Parts whole{std::u16string(text), std::nullopt, std::nullopt, std::nullopt};
    if (text.find(u':') == std::u16string_view::npos) return whole;
    std::vector<std::u16string_view> pieces;
    for (size_t start = 0;;) {
        const size_t colon = text.find(u':', start);
        pieces.push_back(text.substr(start, colon == std::u16string_view::npos ? std::u16string_view::npos : colon - start));
        if (colon == std::u16string_view::npos) break;
        start = colon + 1;
    }
    if (pieces.size() < 2) return whole;

    const std::u16string_view last = pieces.back();
    if (!last.empty()) {
        const size_t dash = last.find_first_of(u"-\u2013");
        // A dash counts only with text on both sides, so "-5" is not a range. Both dash characters
        // are one unit long, which makes dash + 1 the start of the second number.
        if (dash != std::u16string_view::npos && dash > 0 && dash + 1 < last.size()) {
            const auto first = parseInteger(last.substr(0, dash));
            const auto second = parseInteger(last.substr(dash + 1));
            if (first && second)
                return Parts{joinedPieces(pieces, pieces.size() - 1), *first, std::max(*first, *second), std::nullopt};
        }
    }
    const auto lastNumber = parseInteger(last);
    if (!lastNumber) return whole;
    if (pieces.size() >= 3)
        if (const auto line = parseInteger(pieces[pieces.size() - 2]))
            return Parts{joinedPieces(pieces, pieces.size() - 2), *line, std::nullopt, *lastNumber};
    return Parts{joinedPieces(pieces, pieces.size() - 1), *lastNumber, std::nullopt, std::nullopt};
}

// Gives "a.cpp#L12-L14" for a range and "a.cpp#L12C3" for a column. An end equal to the line adds
// nothing, and without a line the path stands alone.
std::u16string Parts::lineAnchor() const
{
    if (!line) return path;
    std::u16string out = path + u"#L" + decimal(*line);
    if (endLine && *endLine > *line) out += u"-L" + decimal(*endLine);
    else if (column && *column >= 1) out += u"C" + decimal(*column);
    return out;
}

std::optional<Parts> parseLineSuffix(std::u16string_view text)
{
    if (text.empty() || text.front() != u':') return std::nullopt;
    Parts parts = Parts::parse(text);
    // Lines count from 1, so ":0" is no reference.
    if (!parts.line || *parts.line <= 0) return std::nullopt;
    return parts;
}

std::optional<Parts> parseLinePhrase(std::u16string_view text)
{
    size_t start = 0;
    while (start < text.size() && !QChar(text[start]).isNumber()) ++start;
    if (start == text.size()) return std::nullopt;
    std::u16string kept = u":";
    for (size_t i = start; i < text.size(); ++i)
        if (!QChar(text[i]).isSpace()) kept += text[i];
    return parseLineSuffix(kept);
}

std::optional<PhraseMatch> at(Range path, std::u16string_view text)
{
    const QString subject = toQString(text);
    // Before: the subject ends at the path, so "$" anchors there, while
    // "\b" and the look-behinds still see the text before the range.
    {
        // Limits where a match may begin to the 40 units before the path.
        const size_t start = path.location > 40 ? path.location - 40 : 0;
        const QString before = subject.left(qsizetype(path.location));
        auto it = linePhraseBeforePattern().globalMatch(before, qsizetype(start));
        while (it.hasNext()) {
            const auto match = it.next();
            if (auto parts = parseLinePhrase(std::u16string_view(text).substr(size_t(match.capturedStart(1)),
                                                                                size_t(match.capturedLength(1)))))
                return PhraseMatch{{size_t(match.capturedStart(1)), size_t(match.capturedLength(1))}, *parts};
            break;
        }
    }
    // After: anchored at the path's end, within 40 units; the look-ahead
    // may see past the range.
    const size_t start = path.location + path.length;
    if (start > text.size()) return std::nullopt;
    const size_t end = std::min(text.size(), start + 40);
    auto match = linePhraseAfterPattern().match(subject, qsizetype(start), QRegularExpression::NormalMatch,
                                                QRegularExpression::AnchorAtOffsetMatchOption);
    if (match.hasMatch() && size_t(match.capturedEnd(0)) > end) {
        // Too long for the range: a shorter match may still fit, when what
        // follows it in the whole text is not a word character.
        match = linePhraseAfterPattern().match(subject.left(qsizetype(end)), qsizetype(start),
                                               QRegularExpression::NormalMatch,
                                               QRegularExpression::AnchorAtOffsetMatchOption);
        if (match.hasMatch() && end < text.size()) {
            const QChar next(text[end]);
            if (next.isLetterOrNumber() || next == u'_' || next.category() == QChar::Mark_NonSpacing) match = {};
        }
    }
    if (!match.hasMatch()) return std::nullopt;
    const auto phrase = std::u16string_view(text).substr(size_t(match.capturedStart(1)), size_t(match.capturedLength(1)));
    if (auto parts = parseLinePhrase(phrase))
        return PhraseMatch{{size_t(match.capturedStart(1)), size_t(match.capturedLength(1))}, *parts};
    return std::nullopt;
}

std::vector<Range> findPaths(std::u16string_view text)
{
    std::vector<Range> out;
    const QString subject = toQString(text);
    auto it = pathPattern().globalMatch(subject);
    while (it.hasNext()) {
        const auto match = it.next();
        const size_t location = size_t(match.capturedStart(0));
        if (location > 0) {
            const char16_t before = text[location - 1];
            if (isPathCharacter(before) && !(before == u'/' && text[location] == u'/')) continue;
        }
        out.push_back({location, size_t(match.capturedLength(0))});
    }
    return out;
}

std::vector<Range> findLineSuffixes(std::u16string_view text)
{
    std::vector<Range> out;
    auto it = lineSuffixPattern().globalMatch(toQString(text));
    while (it.hasNext()) {
        const auto match = it.next();
        out.push_back({size_t(match.capturedStart(0)), size_t(match.capturedLength(0))});
    }
    return out;
}

// Wider than the characters pathPattern accepts, so that findPaths notices when a match continues
// something before it.
bool isPathCharacter(char16_t c)
{
    return QChar(c).isLetterOrNumber() || std::u16string_view(u"/~._-+@%$&#").find(c) != std::u16string_view::npos;
}

bool isExternalScheme(std::u16string_view scheme)
{
    // The scheme is expected without its colon and in any case: "HTTP" is external, "file" is not.
    const QString lower = toQString(scheme).toLower();
    for (const char *known : {"http", "https", "mailto", "ftp", "ftps"})
        if (lower == QLatin1String(known)) return true;
    return false;
}

} // namespace tamb::FilePathToken
