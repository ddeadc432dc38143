/*
 * Line tests for prose that is still arriving: one function cuts a last line that cannot yet be
 * told from the start of a table, link definition or list, using the two predicates on that line
 * once it is trimmed. The heading rewrite stands apart and works on one line at a time.
 */
#include "assistant/ui/markdown/ProseBlockLines.h"

#include "assistant/ui/markdown/MarkdownText.h"

#include <QChar>

namespace tamb {

using namespace AssistantMarkdown::detail;

bool isReferenceDefinitionLine(std::string_view line)
{
    if (line.empty() || line[0] != '[') return false;
    const std::size_t close = line.find(']');
    return close != std::string_view::npos && close + 1 < line.size() && line[close + 1] == ':';
}

// The rest after the marker must be blank, so "- a" and "**" are not bare.
bool isBareListMarker(std::string_view line)
{
    if (line.empty()) return false;
    if (line[0] == '-' || line[0] == '*' || line[0] == '+') return trimmed(line.substr(1), WhiteSpace::Unicode).empty();
    std::size_t end = 0;
    int numerals = 0;
    // Reads up to a fourth numeral, so that "1234" is counted as 4 and rejected while "123."
    // passes.
    while (end < line.size() && numerals <= 3) {
        std::size_t length = 0;
        if (!QChar::isNumber(codePointAt(line, end, length))) break;
        end += length;
        ++numerals;
    }
    if (numerals < 1 || numerals > 3) return false;
    if (end == line.size()) return true;
    if (line[end] != '.' && line[end] != ')') return false;
    return trimmed(line.substr(end + 1), WhiteSpace::Unicode).empty();
}

// Needs a space after the hashes, so "#tag" comes back unchanged.
std::string headingLineAsBold(std::string_view line)
{
    std::size_t hashes = 0;
    while (hashes < line.size() && line[hashes] == '#') ++hashes;
    const std::string_view rest = line.substr(hashes);
    if (hashes == 0 || rest.empty() || rest[0] != ' ') return std::string(line);
    return "**" + std::string(rest.substr(1)) + "**";
}

std::string trimOpenTrailingLine(std::string_view text)
{
    const std::size_t lineFeed = text.rfind('\n');
    const std::string_view last = lineFeed == std::string_view::npos ? text : text.substr(lineFeed + 1);
    const std::string_view line = trimmed(last, WhiteSpace::Horizontal);
    // The line feed before the cut line goes too: "a\n| b" becomes "a", and a lone open line
    // becomes empty.
    if ((!line.empty() && line[0] == '|') || isReferenceDefinitionLine(line) || isBareListMarker(line))
        return lineFeed == std::string_view::npos ? std::string() : std::string(text.substr(0, lineFeed));
    return std::string(text);
}

} // namespace tamb
