#include "git/diff/DiffLink.h"

#include <algorithm>
#include <vector>

namespace tamb::DiffLink {

namespace {

struct Line {
    std::ptrdiff_t start = 0;
    std::ptrdiff_t end = 0; // before the break
};

bool startsWith(std::u16string_view line, std::u16string_view prefix)
{
    return line.size() >= prefix.size() && line.substr(0, prefix.size()) == prefix;
}

std::string utf8(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The new side's first line of a hunk header "@@ -a,b +c,d @@".
std::optional<int> newStart(std::u16string_view header)
{
    const auto plus = header.find(u'+', 2);
    if (plus == std::u16string_view::npos)
        return std::nullopt;
    long value = 0;
    std::size_t i = plus + 1;
    const std::size_t first = i;
    while (i < header.size() && header[i] >= u'0' && header[i] <= u'9' && value < 100000000)
        value = value * 10 + (header[i++] - u'0');
    if (i == first)
        return std::nullopt;
    return int(value);
}

std::string headerPath(std::u16string_view header)
{
    std::u16string_view path = header.substr(4);
    const auto tab = path.find(u'\t');
    if (tab != std::u16string_view::npos)
        path = path.substr(0, tab);
    if (startsWith(path, u"a/") || startsWith(path, u"b/"))
        path = path.substr(2);
    return utf8(path);
}

} // namespace

std::optional<Target> targetAt(std::u16string_view text, std::ptrdiff_t offset)
{
    const std::ptrdiff_t size = std::ptrdiff_t(text.size());
    if (offset < 0 || offset > size)
        return std::nullopt;
    // Split the text up to the offset's line into lines.
    std::vector<Line> lines;
    std::ptrdiff_t start = 0;
    while (true) {
        std::ptrdiff_t end = start;
        while (end < size && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        lines.push_back({start, end});
        if (end >= size || (offset >= start && offset <= end))
            break;
        start = end + (text[end] == u'\r' && end + 1 < size && text[end + 1] == u'\n' ? 2 : 1);
        if (start > offset) {
            // The offset sat inside a CR LF break: it belongs to the line before.
            break;
        }
    }
    const Line target = lines.back();
    const auto lineText = [&](const Line &line) { return text.substr(std::size_t(line.start), std::size_t(line.end - line.start)); };
    const std::u16string_view current = lineText(target);
    if (startsWith(current, u"+++") || startsWith(current, u"---") || startsWith(current, u"diff ") || startsWith(current, u"index "))
        return std::nullopt;

    // Walk back to the hunk header, counting the new-side lines passed.
    int counted = 0;
    std::optional<int> firstNew;
    std::size_t headerIndex = lines.size();
    for (std::size_t i = lines.size(); i-- > 0;) {
        const std::u16string_view line = lineText(lines[i]);
        if (startsWith(line, u"@@")) {
            firstNew = newStart(line);
            headerIndex = i;
            break;
        }
        if (startsWith(line, u"+++") || startsWith(line, u"---") || startsWith(line, u"diff "))
            return std::nullopt;
        if (i != lines.size() - 1 && (line.empty() || line[0] == u' ' || line[0] == u'+'))
            ++counted;
    }
    if (!firstNew)
        return std::nullopt;
    std::string path;
    for (std::size_t i = headerIndex; i-- > 0;) {
        const std::u16string_view line = lineText(lines[i]);
        if (startsWith(line, u"+++ ")) {
            path = headerPath(line);
            if (path == "/dev/null")
                path.clear();
            if (!path.empty())
                break;
        } else if (startsWith(line, u"--- ") && path.empty()) {
            path = headerPath(line);
            if (path == "/dev/null")
                path.clear();
            break;
        } else if (startsWith(line, u"diff ")) {
            break;
        }
    }
    if (path.empty())
        return std::nullopt;
    return Target{path, std::max(1, *firstNew + counted), target.start, target.end - target.start};
}

} // namespace tamb::DiffLink
