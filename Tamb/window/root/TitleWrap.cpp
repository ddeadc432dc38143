#include "window/root/TitleWrap.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace tamb {

namespace {

// Byte offsets of the UTF-8 character starts of `text`, plus its size.
std::vector<size_t> characterStarts(const std::string &text)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(text.size());
    return starts;
}

std::string dropLastCharacter(const std::string &text)
{
    const std::vector<size_t> starts = characterStarts(text);
    if (starts.size() < 2) return {};
    return text.substr(0, starts[starts.size() - 2]);
}

} // namespace

std::optional<std::vector<std::string>> wrapTitleLines(const std::string &title, int maxLines, double width,
                                                       const std::function<double(const std::string &)> &measure)
{
    if (!(width > 0) || maxLines <= 0 || title.empty()) return std::nullopt;
    const auto fits = [&](const std::string &text) { return measure(text) <= width; };
    {
        const std::vector<size_t> starts = characterStarts(title);
        const size_t six = starts[std::min<size_t>(6, starts.size() - 1)];
        if (!fits(title.substr(0, six))) return std::nullopt;
    }

    std::vector<std::string> pieces;
    {
        std::istringstream stream(title);
        for (std::string piece; stream >> piece;) pieces.push_back(piece);
    }
    if (pieces.empty()) return std::nullopt;

    std::vector<std::string> lines;
    std::string current;
    for (std::string piece : pieces) {
        const std::string joined = current.empty() ? piece : current + " " + piece;
        if (fits(joined)) {
            current = joined;
            continue;
        }
        if (!current.empty()) lines.push_back(std::exchange(current, {}));
        // Break a piece wider than a line: the longest head that fits with
        // its hyphen, again and again.
        while (!fits(piece)) {
            const std::vector<size_t> starts = characterStarts(piece);
            size_t taken = 0;
            for (size_t count = 1; count + 1 < starts.size(); ++count) {
                if (!fits(piece.substr(0, starts[count]) + "-")) break;
                taken = starts[count];
            }
            if (taken == 0) return std::nullopt;
            lines.push_back(piece.substr(0, taken) + "-");
            piece = piece.substr(taken);
        }
        current = piece;
    }
    if (!current.empty()) lines.push_back(current);

    if (int(lines.size()) > maxLines) {
        lines.resize(size_t(maxLines));
        std::string last = lines.back();
        if (!last.empty() && last.back() == '-') last.pop_back();
        while (!last.empty() && !fits(last + "\u2026")) last = dropLastCharacter(last);
        while (!last.empty() && last.back() == ' ') last.pop_back();
        lines.back() = last + "\u2026";
    }
    return lines;
}

} // namespace tamb
