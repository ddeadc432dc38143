/*
 * Breaks a title into lines for a narrow space, with widths coming from the caller's measuring
 * function. wrapTitleLines splits the title into tokens, fills lines greedily, sends a token too
 * wide for a line through hyphenateToWidth and hands the lines to capLinesWithEllipsis. Cuts fall
 * between grapheme clusters, so an accented letter or an emoji stays whole.
 */
#include "window/root/TitleWrap.h"

#include "foundation/Graphemes.h"

#include <QtCore/QString>

#include <utility>

namespace tamb {

namespace {

// The letter case of a cluster, by its first code point.
enum class Casing { Upper, LowerOrNumber, Other };

Casing casingOf(const std::string &cluster)
{
    const QString string = QString::fromStdString(cluster);
    if (string.isEmpty()) return Casing::Other;
    // QString holds UTF-16, so a code point above U+FFFF takes two units, which must be joined
    // before its case can be looked up.
    const char32_t codePoint = string.at(0).isHighSurrogate() && string.size() > 1
                                   ? QChar::surrogateToUcs4(string.at(0), string.at(1))
                                   : char32_t(string.at(0).unicode());
    if (QChar::isUpper(codePoint)) return Casing::Upper;
    if (QChar::isLower(codePoint) || QChar::isNumber(codePoint)) return Casing::LowerOrNumber;
    return Casing::Other;
}

bool isSeparator(const std::string &cluster)
{
    return cluster == "." || cluster == "-" || cluster == "_" || cluster == "/" || cluster == " " || cluster == ":" ||
           cluster == "@";
}

} // namespace

std::vector<std::string> titleWordTokens(const std::string &title)
{
    std::vector<std::string> tokens;
    std::string current;
    Casing previous = Casing::Other;
    for (const std::string &cluster : graphemeClusters(title)) {
        const Casing casing = casingOf(cluster);
        // Splitting before the cluster is added lets the capital open the next token:
        // "myFile2Name.txt" gives "my", "File2", "Name." and "txt".
        if (!current.empty() && casing == Casing::Upper && previous == Casing::LowerOrNumber)
            tokens.push_back(std::exchange(current, {}));
        current += cluster;
        if (isSeparator(cluster)) tokens.push_back(std::exchange(current, {}));
        previous = casing;
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

std::optional<HyphenatedToken> hyphenateToWidth(const std::string &token, double width, const TitleMeasure &measure)
{
    HyphenatedToken result{{}, token};
    while (measure(result.rest) > width) {
        const std::vector<std::string> clusters = graphemeClusters(result.rest);
        std::string head, longest;
        for (const std::string &cluster : clusters) {
            head += cluster;
            if (measure(head + "-") > width) break;
            longest = head;
        }
        // With no cluster taken, the rest would not shrink and the outer loop would never end.
        if (longest.empty()) return std::nullopt;
        result.chunks.push_back(longest + "-");
        // Only the head's own bytes leave the rest; the hyphen exists in the chunk alone.
        result.rest.erase(0, longest.size());
    }
    return result;
}

std::vector<std::string> capLinesWithEllipsis(std::vector<std::string> lines, int maxLines, double width,
                                              const TitleMeasure &measure)
{
    // A negative maxLines means no cap.
    if (maxLines < 0 || lines.size() <= size_t(maxLines)) return lines;
    lines.resize(size_t(maxLines));
    // A cap of 0 leaves no last line, and back() below needs one.
    if (lines.empty()) return lines;
    std::string last = std::move(lines.back());
    lines.pop_back();
    // This may be a hyphen added by hyphenateToWidth or one from the title itself.
    if (!last.empty() && last.back() == '-') last.pop_back();
    std::vector<std::string> clusters = graphemeClusters(last);
    while (!clusters.empty() && measure(last + "\u2026") > width) {
        // The last cluster's byte count keeps the string and the list in step. If the list runs
        // out, the ellipsis stands alone, even where it is wider than the width.
        last.erase(last.size() - clusters.back().size());
        clusters.pop_back();
    }
    lines.push_back(last + "\u2026");
    return lines;
}

std::optional<std::vector<std::string>> wrapTitleLines(const std::string &title, int maxLines, double width,
                                                       const TitleMeasure &measure)
{
    if (!(width > 0) || maxLines <= 0 || title.empty()) return std::nullopt;
    const auto fits = [&](const std::string &text) { return measure(text) <= width; };
    {
        std::string six;
        const std::vector<std::string> clusters = graphemeClusters(title);
        for (size_t i = 0; i < clusters.size() && i < 6; ++i) six += clusters[i];
        // A shorter title is tested whole. Refusing here keeps a very narrow space from filling
        // with hyphenated slivers.
        if (!fits(six)) return std::nullopt;
    }

    std::vector<std::string> lines;
    std::string current;
    for (const std::string &token : titleWordTokens(title)) {
        // At one unit a character and width 6, "Foo_BarBaz.txt" becomes "Foo_", "Bar", "Baz." and
        // "txt"; a cap of two leaves "Foo_" and "Bar…".
        if (fits(current + token)) {
            current += token;
            continue;
        }
        if (!current.empty()) lines.push_back(std::exchange(current, {}));
        if (fits(token)) {
            current = token;
            continue;
        }
        std::optional<HyphenatedToken> cut = hyphenateToWidth(token, width, measure);
        // One token that cannot be cut gives up the whole title, including lines already filled.
        if (!cut) return std::nullopt;
        for (std::string &chunk : cut->chunks) lines.push_back(std::move(chunk));
        // The rest stays open, so the next token can still join its line.
        current = std::move(cut->rest);
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return capLinesWithEllipsis(std::move(lines), maxLines, width, measure);
}

} // namespace tamb
