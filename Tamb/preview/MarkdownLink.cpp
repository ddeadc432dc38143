/*
 * Finds the link under a text offset by scanning the one line that holds it, so a link never spans
 * lines. Each kind of link has a scanner that collects its hits on that line from left to right,
 * and the first hit containing the offset is taken. The kinds are tried in a fixed order, because
 * a URL inside a link's destination or angle brackets also matches as a bare one. File references
 * come last and need the caller's resolver to accept the path. Offsets count UTF-16 units of the
 * whole text, while targets are UTF-8.
 */
#include "preview/MarkdownLink.h"

#include "foundation/Utf8.h"
#include "workspace-tools/FilePathToken.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tamb::MarkdownLink {

namespace {

// Both ends are offsets into the whole text, not into the line, so the scanners index the text
// directly and stop at the end.
struct Line {
    std::ptrdiff_t start = 0;
    std::ptrdiff_t end = 0; // past its terminator
};

// Each of these is white space to isSpace as well, so a run that stops at white space also stops
// at the line's terminator.
bool isBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0x85; }

// White space as the link patterns' \s reads it.
bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v' || c == 0x85 || c == 0xA0 || c == 0x1680
           || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The line of the character at min(length - 1, offset), its terminator
// included.
Line lineAt(std::u16string_view text, std::ptrdiff_t offset)
{
    // The text must not be empty, or the index below would be -1; both public functions return
    // before calling with one. An offset equal to the size falls on the last character.
    const std::ptrdiff_t size = std::ptrdiff_t(text.size());
    const std::ptrdiff_t at = std::min(size - 1, offset);
    std::ptrdiff_t start = at;
    if (isBreak(text[at])) {
        // The terminator belongs to the line before it; "\r\n" is one.
        if (text[at] == u'\n' && at > 0 && text[at - 1] == u'\r') start = at - 1;
    }
    while (start > 0 && !isBreak(text[start - 1])) --start;
    std::ptrdiff_t end = start;
    while (end < size && !isBreak(text[end])) ++end;
    if (end < size) end += (text[end] == u'\r' && end + 1 < size && text[end + 1] == u'\n') ? 2 : 1;
    return {start, end};
}

std::string utf8(std::u16string_view text) { return utf8FromUtf16(text); }

bool isTrailingPunctuation(char16_t c) { return c == u'.' || c == u',' || c == u';' || c == u':' || c == u'!' || c == u'?'; }

// The bound is the line's end rather than the text's, so a prefix can't match across into the next
// line.
bool startsWith(std::u16string_view text, std::ptrdiff_t at, std::ptrdiff_t end, std::u16string_view prefix)
{
    return at + std::ptrdiff_t(prefix.size()) <= end && text.substr(std::size_t(at), prefix.size()) == prefix;
}

// Kind 1, "[text](destination)" with an optional "title": the link text
// holds no "]" and no line break; the destination is "<...>" (no ">" or
// line break, possibly empty) or a run without ")" and white space.
std::vector<Hit> inlineLinks(std::u16string_view text, Line line)
{
    // Hits are gathered in order and don't overlap, since scanning resumes past each one found. A
    // failed attempt moves on by a single character, so a later bracket still gets its own try.
    std::vector<Hit> hits;
    std::ptrdiff_t i = line.start;
    while (i < line.end) {
        if (text[i] != u'[') {
            ++i;
            continue;
        }
        std::ptrdiff_t at = i + 1;
        while (at < line.end && text[at] != u']' && text[at] != u'\n') ++at;
        // The "(" must follow the "]" directly. The bound is tested first because both characters
        // are read.
        if (at + 1 >= line.end || text[at] != u']' || text[at + 1] != u'(') {
            ++i;
            continue;
        }
        at += 2;
        while (at < line.end && isSpace(text[at])) ++at;
        std::ptrdiff_t destination = at, destinationEnd = at;
        bool ok = false;
        // The angle form only has to be closed, so "<>" gives an empty destination, while the
        // plain form needs at least one character. An opening "<" without its ">" fails outright
        // and isn't read again as a plain run.
        if (at < line.end && text[at] == u'<') {
            destination = at + 1;
            destinationEnd = destination;
            while (destinationEnd < line.end && text[destinationEnd] != u'>' && text[destinationEnd] != u'\n') ++destinationEnd;
            ok = destinationEnd < line.end && text[destinationEnd] == u'>';
            at = destinationEnd + 1;
        } else {
            while (destinationEnd < line.end && text[destinationEnd] != u')' && !isSpace(text[destinationEnd])) ++destinationEnd;
            ok = destinationEnd > destination;
            at = destinationEnd;
        }
        if (ok) {
            // An optional title after white space, then white space and ")".
            std::ptrdiff_t afterTitle = at;
            std::ptrdiff_t gap = at;
            while (gap < line.end && isSpace(text[gap])) ++gap;
            // The title needs white space before its quote and a closing quote on the same line;
            // otherwise the position after the destination stands and ")" must come next.
            if (gap > at && gap < line.end && text[gap] == u'"') {
                std::ptrdiff_t close = gap + 1;
                while (close < line.end && text[close] != u'"' && text[close] != u'\n') ++close;
                if (close < line.end && text[close] == u'"') afterTitle = close + 1;
            }
            // Gives the position of the ")" after optional white space, or -1 when something else
            // or the line's end comes first.
            const auto closes = [&](std::ptrdiff_t from) {
                while (from < line.end && isSpace(text[from])) ++from;
                return from < line.end && text[from] == u')' ? from : std::ptrdiff_t(-1);
            };
            std::ptrdiff_t close = closes(afterTitle);
            if (close < 0 && afterTitle != at) close = closes(at);
            if (close >= 0) {
                // The hit spans the whole link and its destination only the inner part:
                // "[a](b.md)" at 0 has length 9, with its destination at 4 and of length 4.
                hits.push_back({utf8(text.substr(std::size_t(destination), std::size_t(destinationEnd - destination))), i, close + 1 - i,
                                destination, destinationEnd - destination});
                i = close + 1;
                continue;
            }
        }
        ++i;
    }
    return hits;
}

// Kind 2, "<scheme:...>" or "<name@host>".
std::vector<Hit> autolinks(std::u16string_view text, Line line)
{
    std::vector<Hit> hits;
    const auto isLetter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    const auto isSchemeUnit = [&](char16_t c) { return isLetter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'.' || c == u'-'; };
    std::ptrdiff_t i = line.start;
    while (i < line.end) {
        if (text[i] != u'<') {
            ++i;
            continue;
        }
        const std::ptrdiff_t inside = i + 1;
        // Stays -1 until one of the two forms finds its ">"; the address form is tried only if the
        // scheme form has not.
        std::ptrdiff_t end = -1;
        // A URI with a scheme.
        if (inside < line.end && isLetter(text[inside])) {
            std::ptrdiff_t at = inside + 1;
            while (at < line.end && isSchemeUnit(text[at])) ++at;
            if (at < line.end && text[at] == u':') {
                std::ptrdiff_t rest = at + 1;
                while (rest < line.end && text[rest] != u'>' && !isSpace(text[rest])) ++rest;
                if (rest > at + 1 && rest < line.end && text[rest] == u'>') end = rest;
            }
        }
        // An e-mail address.
        if (end < 0) {
            std::ptrdiff_t at = inside;
            while (at < line.end && text[at] != u'>' && text[at] != u'@' && !isSpace(text[at])) ++at;
            // In "<me@host>" the scheme scan stops at "@" instead of ":", so the match is made
            // here: the name and the host must each have at least one character.
            if (at > inside && at < line.end && text[at] == u'@') {
                std::ptrdiff_t rest = at + 1;
                while (rest < line.end && text[rest] != u'>' && !isSpace(text[rest])) ++rest;
                if (rest > at + 1 && rest < line.end && text[rest] == u'>') end = rest;
            }
        }
        if (end < 0) {
            ++i;
            continue;
        }
        // The target is the text between the brackets as written, with no "mailto:" put before an
        // address.
        hits.push_back({utf8(text.substr(std::size_t(inside), std::size_t(end - inside))), i, end + 1 - i, inside, end - inside});
        i = end + 1;
    }
    return hits;
}

// Kind 3, a bare http, https or mailto URL, up to white space, angle
// brackets, parentheses or square brackets; untrimmed.
std::vector<Hit> bareURLs(std::u16string_view text, Line line)
{
    std::vector<Hit> hits;
    std::ptrdiff_t i = line.start;
    while (i < line.end) {
        std::ptrdiff_t body = -1;
        // The comparison is exact, so only lower-case schemes match.
        for (std::u16string_view scheme : {std::u16string_view(u"https:"), std::u16string_view(u"http:"), std::u16string_view(u"mailto:")})
            if (startsWith(text, i, line.end, scheme)) {
                body = i + std::ptrdiff_t(scheme.size());
                break;
            }
        if (body < 0) {
            ++i;
            continue;
        }
        std::ptrdiff_t end = body;
        while (end < line.end) {
            const char16_t c = text[end];
            if (isSpace(c) || c == u'<' || c == u'>' || c == u'(' || c == u')' || c == u'[' || c == u']') break;
            ++end;
        }
        // A scheme with nothing after it is no link.
        if (end == body) {
            ++i;
            continue;
        }
        hits.push_back({utf8(text.substr(std::size_t(i), std::size_t(end - i))), i, end - i, i, end - i});
        i = end;
    }
    return hits;
}

// Both ends count, so a caret just behind the last character still hits. Where two hits touch, the
// earlier one wins in firstContaining.
bool contains(const Hit &hit, std::ptrdiff_t offset) { return offset >= hit.location && offset <= hit.location + hit.length; }

// The first match of a kind that contains the offset decides the kind.
std::optional<Hit> firstContaining(const std::vector<Hit> &hits, std::ptrdiff_t offset)
{
    for (const Hit &hit : hits)
        if (contains(hit, offset)) return hit;
    return std::nullopt;
}

// A bare URL loses its trailing punctuation; the offset must lie within
// what is left.
std::optional<Hit> urlWithoutTrailingPunctuation(std::u16string_view text, Hit hit, std::ptrdiff_t offset)
{
    while (hit.length > 0 && isTrailingPunctuation(text[std::size_t(hit.location + hit.length - 1)])) --hit.length;
    if (hit.length == 0 || !contains(hit, offset)) return std::nullopt;
    hit.destinationLength = hit.length;
    hit.target = utf8(text.substr(std::size_t(hit.location), std::size_t(hit.length)));
    return hit;
}

// Kind 4, a file reference: a path token (with its ":line", ":line-end"
// or ":line:column") the resolver accepts, or a line phrase beside one
// ("line 12 of guide.md", "guide.md, lines 3-5"). The phrases are looked
// for only on a line that holds the letters "line".
std::optional<Hit> fileReferenceAt(std::u16string_view text, Line line, std::ptrdiff_t offset, const PathResolver &resolvePath)
{
    const std::u16string_view lineText = text.substr(std::size_t(line.start), std::size_t(line.end - line.start));
    const std::vector<FilePathToken::Range> candidates = FilePathToken::findPaths(lineText);
    // Candidates and phrases are placed relative to the line, so the offset is brought to the same
    // base; the hit adds the line's start back.
    const std::ptrdiff_t position = offset - line.start;
    const auto holds = [](std::ptrdiff_t location, std::ptrdiff_t length, std::ptrdiff_t at) { return location <= at && at <= location + length; };
    // Only A to Z are lowered, enough to find "Line" or "LINES"; this copy serves that one test,
    // and the parsing reads the original.
    std::u16string lower(lineText);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; });
    const bool mayHavePhrases = lower.find(u"line") != std::u16string::npos;
    // The resolver is asked about the path alone, without its line numbers, and only whether it
    // accepts it. The destination of such a hit is its whole range.
    const auto hit = [&](const FilePathToken::Parts &parts, std::ptrdiff_t location, std::ptrdiff_t length) -> std::optional<Hit> {
        if (!resolvePath(utf8(parts.path))) return std::nullopt;
        return Hit{utf8(parts.lineAnchor()), line.start + location, length, line.start + location, length};
    };
    // First the offset on a path token itself. The first token holding it decides, even when the
    // resolver refuses the path, and the phrases are then not tried.
    for (const FilePathToken::Range &candidate : candidates) {
        if (!holds(std::ptrdiff_t(candidate.location), std::ptrdiff_t(candidate.length), position)) continue;
        FilePathToken::Parts parts = FilePathToken::Parts::parse(lineText.substr(candidate.location, candidate.length));
        if (!parts.line && mayHavePhrases)
            if (const auto phrase = FilePathToken::at(candidate, lineText)) {
                parts.line = phrase->parts.line;
                parts.endLine = phrase->parts.endLine;
                parts.column = phrase->parts.column;
            }
        return hit(parts, std::ptrdiff_t(candidate.location), std::ptrdiff_t(candidate.length));
    }
    if (!mayHavePhrases) return std::nullopt;
    // Now the offset on the words beside a path. The hit covers the whole phrase, and the phrase's
    // numbers replace those of the token. Here a refused path lets the next candidate try.
    for (const FilePathToken::Range &candidate : candidates) {
        const auto phrase = FilePathToken::at(candidate, lineText);
        if (!phrase || !holds(std::ptrdiff_t(phrase->range.location), std::ptrdiff_t(phrase->range.length), position)) continue;
        FilePathToken::Parts parts = FilePathToken::Parts::parse(lineText.substr(candidate.location, candidate.length));
        parts.line = phrase->parts.line;
        parts.endLine = phrase->parts.endLine;
        parts.column = phrase->parts.column;
        if (auto found = hit(parts, std::ptrdiff_t(phrase->range.location), std::ptrdiff_t(phrase->range.length))) return found;
    }
    return std::nullopt;
}

} // namespace

std::optional<Hit> hitAt(std::u16string_view text, std::ptrdiff_t offset, const PathResolver &resolvePath)
{
    // An offset equal to the size is allowed, as a caret may stand behind the last character.
    if (text.empty() || offset < 0 || offset > std::ptrdiff_t(text.size())) return std::nullopt;
    const Line line = lineAt(text, offset);
    if (const std::optional<Hit> hit = firstContaining(inlineLinks(text, line), offset)) return *hit;
    if (const std::optional<Hit> hit = firstContaining(autolinks(text, line), offset)) return *hit;
    // When the offset lies only on the trimmed punctuation, the search goes on to file references.
    if (const std::optional<Hit> hit = firstContaining(bareURLs(text, line), offset)) {
        if (std::optional<Hit> trimmed = urlWithoutTrailingPunctuation(text, *hit, offset)) return trimmed;
    }
    if (!resolvePath) return std::nullopt;
    return fileReferenceAt(text, line, offset, resolvePath);
}

std::optional<Hit> urlHitAt(std::u16string_view text, std::ptrdiff_t offset)
{
    if (text.empty() || offset < 0 || offset > std::ptrdiff_t(text.size())) return std::nullopt;
    const Line line = lineAt(text, offset);
    if (const std::optional<Hit> hit = firstContaining(autolinks(text, line), offset)) return *hit;
    if (const std::optional<Hit> hit = firstContaining(bareURLs(text, line), offset)) return urlWithoutTrailingPunctuation(text, *hit, offset);
    return std::nullopt;
}

} // namespace tamb::MarkdownLink
