#include "preview/MarkdownLink.h"

#include "foundation/Utf8.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tamb::MarkdownLink {

namespace {

struct Line {
    std::ptrdiff_t start = 0;
    std::ptrdiff_t end = 0;
};

bool isBreak(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

Line lineAt(std::u16string_view text, std::ptrdiff_t offset)
{
    const std::ptrdiff_t size = std::ptrdiff_t(text.size());
    std::ptrdiff_t start = std::clamp<std::ptrdiff_t>(offset, 0, size);
    while (start > 0 && !isBreak(text[start - 1]))
        --start;
    std::ptrdiff_t end = std::clamp<std::ptrdiff_t>(offset, 0, size);
    while (end < size && !isBreak(text[end]))
        ++end;
    return {start, end};
}

std::string utf8(std::u16string_view text) { return utf8FromUtf16(text); }

bool startsWith(std::u16string_view text, std::ptrdiff_t at, std::u16string_view prefix)
{
    return at >= 0 && std::size_t(at) + prefix.size() <= text.size() && text.substr(std::size_t(at), prefix.size()) == prefix;
}

bool isURLUnit(char16_t c)
{
    if (c <= 0x20 || c == 0x7F)
        return false;
    switch (c) {
    case u'<':
    case u'>':
    case u'"':
    case u'`':
    case u'\'':
    case u'(':
    case u')':
    case u'[':
    case u']':
    case u'{':
    case u'}':
        return false;
    default:
        return true;
    }
}

bool isTrailingPunctuation(char16_t c)
{
    return c == u'.' || c == u',' || c == u';' || c == u':' || c == u'!' || c == u'?';
}

constexpr std::array<std::u16string_view, 5> kSchemes = {u"https://", u"http://", u"file://", u"ftp://", u"mailto:"};

// Every bare URL on the line, in order.
std::vector<Hit> urlsOnLine(std::u16string_view text, Line line)
{
    std::vector<Hit> hits;
    std::ptrdiff_t i = line.start;
    while (i < line.end) {
        const auto scheme = std::find_if(kSchemes.begin(), kSchemes.end(), [&](std::u16string_view s) { return startsWith(text, i, s); });
        const char16_t previous = i > line.start ? text[i - 1] : u' ';
        const bool wordBefore = (previous >= u'a' && previous <= u'z') || (previous >= u'A' && previous <= u'Z') || (previous >= u'0' && previous <= u'9');
        if (scheme == kSchemes.end() || wordBefore) {
            ++i;
            continue;
        }
        std::ptrdiff_t end = i + std::ptrdiff_t(scheme->size());
        while (end < line.end && isURLUnit(text[end]))
            ++end;
        while (end > i + std::ptrdiff_t(scheme->size()) && isTrailingPunctuation(text[end - 1]))
            --end;
        if (end > i + std::ptrdiff_t(scheme->size())) {
            const std::u16string_view url = text.substr(std::size_t(i), std::size_t(end - i));
            hits.push_back({utf8(url), i, end - i, i, end - i});
        }
        i = std::max(end, i + 1);
    }
    return hits;
}

// "[label](destination)" and "<scheme:...>" links on the line.
std::vector<Hit> markdownLinksOnLine(std::u16string_view text, Line line)
{
    std::vector<Hit> hits;
    for (std::ptrdiff_t i = line.start; i < line.end; ++i) {
        if (text[i] == u'[') {
            std::ptrdiff_t close = i + 1;
            int depth = 1;
            while (close < line.end && depth > 0) {
                if (text[close] == u'[')
                    ++depth;
                else if (text[close] == u']')
                    --depth;
                if (depth > 0)
                    ++close;
            }
            if (close >= line.end || close + 1 >= line.end || text[close + 1] != u'(')
                continue;
            const std::ptrdiff_t open = close + 1;
            std::ptrdiff_t end = open + 1;
            int parens = 1;
            while (end < line.end && parens > 0) {
                if (text[end] == u'(')
                    ++parens;
                else if (text[end] == u')')
                    --parens;
                if (parens > 0)
                    ++end;
            }
            if (end >= line.end)
                continue;
            std::ptrdiff_t destStart = open + 1;
            std::ptrdiff_t destEnd = end;
            while (destStart < destEnd && text[destStart] == u' ')
                ++destStart;
            if (destStart < destEnd && text[destStart] == u'<') {
                const auto gt = text.substr(std::size_t(destStart), std::size_t(destEnd - destStart)).find(u'>');
                if (gt != std::u16string_view::npos) {
                    ++destStart;
                    destEnd = destStart + std::ptrdiff_t(gt) - 1;
                }
            } else {
                // A title after the destination is not part of it.
                std::ptrdiff_t stop = destStart;
                while (stop < destEnd && text[stop] != u' ')
                    ++stop;
                destEnd = stop;
            }
            if (destEnd > destStart) {
                const std::u16string_view destination = text.substr(std::size_t(destStart), std::size_t(destEnd - destStart));
                hits.push_back({utf8(destination), i, end + 1 - i, destStart, destEnd - destStart});
            }
            i = end;
        } else if (text[i] == u'<') {
            std::ptrdiff_t end = i + 1;
            while (end < line.end && text[end] != u'>' && text[end] != u' ' && text[end] != u'<')
                ++end;
            if (end >= line.end || text[end] != u'>')
                continue;
            const std::u16string_view inside = text.substr(std::size_t(i + 1), std::size_t(end - i - 1));
            const auto colon = inside.find(u':');
            if (colon == std::u16string_view::npos || colon == 0)
                continue;
            hits.push_back({utf8(inside), i, end + 1 - i, i + 1, end - i - 1});
            i = end;
        }
    }
    return hits;
}

bool holds(const Hit &hit, std::ptrdiff_t offset, bool endCounts)
{
    return offset >= hit.location && (offset < hit.location + hit.length || (endCounts && offset == hit.location + hit.length));
}

} // namespace

std::optional<Hit> hitAt(std::u16string_view text, std::ptrdiff_t offset, const PathResolver &resolvePath)
{
    if (offset < 0 || offset > std::ptrdiff_t(text.size()))
        return std::nullopt;
    const Line line = lineAt(text, offset);
    for (const Hit &hit : markdownLinksOnLine(text, line)) {
        if (holds(hit, offset, true))
            return hit;
    }
    for (const Hit &hit : urlsOnLine(text, line)) {
        if (holds(hit, offset, true))
            return hit;
    }
    if (!resolvePath)
        return std::nullopt;
    // A plain path: the run of non-blank characters around the offset, less
    // quotes and brackets around it and punctuation after it.
    auto isPathUnit = [](char16_t c) { return c > 0x20 && c != u'"' && c != u'\'' && c != u'`' && c != u'(' && c != u')' && c != u'<' && c != u'>'; };
    std::ptrdiff_t start = offset;
    while (start > line.start && isPathUnit(text[start - 1]))
        --start;
    std::ptrdiff_t end = offset;
    while (end < line.end && isPathUnit(text[end]))
        ++end;
    while (end > start && isTrailingPunctuation(text[end - 1]))
        --end;
    if (end <= start)
        return std::nullopt;
    const std::string path = utf8(text.substr(std::size_t(start), std::size_t(end - start)));
    if (!resolvePath(path))
        return std::nullopt;
    return Hit{path, start, end - start, start, end - start};
}

std::optional<Hit> urlHitAt(std::u16string_view text, std::ptrdiff_t offset)
{
    if (offset < 0 || offset > std::ptrdiff_t(text.size()))
        return std::nullopt;
    for (const Hit &hit : urlsOnLine(text, lineAt(text, offset))) {
        if (holds(hit, offset, false))
            return hit;
    }
    return std::nullopt;
}

} // namespace tamb::MarkdownLink
