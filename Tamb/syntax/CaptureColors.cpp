/*
 * Turns the capture names of a compiled highlight query into theme colours. The table builder
 * walks the query's captures once and asks the name matcher for each colour, so later look-ups
 * need only a capture's index. The matcher splits a name at its dots and lets the first piece pick
 * the colour, looking further only for a few families. Nothing is kept between calls, and colours
 * are stored by value, so a changed theme needs a new table.
 */
#include "syntax/CaptureColors.h"

#include "look/palette/SyntaxTheme.h"
#include "foundation/LineUtilities.h"

#include <tree_sitter/api.h>

#include <vector>

namespace tamb::syntax {

namespace {

// Whole-word comparison: "keywords" does not match "keyword". The array's length is deduced, so a
// list can grow without a count to update.
template<size_t N>
bool oneOf(std::string_view value, const std::string_view (&options)[N])
{
    for (std::string_view option : options) {
        if (value == option) return true;
    }
    return false;
}

} // namespace

std::optional<RGBColor> captureColor(std::string_view captureName, const SyntaxTheme &theme)
{
    std::vector<std::string_view> pieces = nonEmptyParts(captureName, '.');
    // A name without any non-empty piece, such as "." or "", stands for itself, since front() and
    // back() on an empty vector are undefined.
    std::string_view first = pieces.empty() ? captureName : pieces.front();
    std::string_view second = pieces.size() > 1 ? pieces[1] : std::string_view();
    std::string_view last = pieces.empty() ? captureName : pieces.back();

    // No word is in two lists, so the order of the tests below does not matter; a word added to a
    // second list would take the earlier test's colour.
    static const std::string_view keywords[] = {"keyword", "include", "import", "conditional", "repeat", "exception", "storageclass"};
    static const std::string_view strings[] = {"string", "character", "escape"};
    static const std::string_view numbers[] = {"number", "float", "boolean", "constant"};
    static const std::string_view types[] = {"type", "constructor", "namespace", "module", "interface"};
    static const std::string_view functions[] = {"function", "method"};
    static const std::string_view variables[] = {"variable", "parameter"};
    static const std::string_view properties[] = {"property", "attribute", "tag", "label", "field"};
    static const std::string_view operators[] = {"operator", "delimiter"};

    if (first == "comment") return rgbFromHex(theme.comment);
    if (oneOf(first, keywords)) return rgbFromHex(theme.keyword);
    if (oneOf(first, strings)) {
        // "string.special.key" gets the property colour, while "string.special" ends in "special"
        // and stays a string.
        if (second == "special" && last == "key") return rgbFromHex(theme.property);
        return rgbFromHex(theme.string);
    }
    if (oneOf(first, numbers)) return rgbFromHex(theme.number);
    if (oneOf(first, types)) return rgbFromHex(theme.type);
    if (oneOf(first, functions)) return rgbFromHex(theme.function);
    if (oneOf(first, variables)) return rgbFromHex(theme.variable);
    if (oneOf(first, properties)) return rgbFromHex(theme.property);
    if (first == "punctuation") {
        return rgbFromHex(second == "special" ? theme.interpolation : theme.punctuation);
    }
    if (oneOf(first, operators)) return rgbFromHex(theme.punctuation);
    if (first == "text") {
        if (second == "title") return rgbFromHex(theme.mdTitle);
        if (second == "literal") return rgbFromHex(theme.mdLiteral);
        if (second == "uri" || second == "reference") return rgbFromHex(theme.mdLink);
        if (second == "emphasis" || second == "strong") return rgbFromHex(theme.mdEmphasis);
        // Unlike punctuation, text has no fallback colour: plain "text" stays uncoloured.
        return std::nullopt;
    }
    return std::nullopt;
}

CaptureColorTable captureColorTable(const TSQuery *query, const SyntaxTheme &theme)
{
    CaptureColorTable table;
    if (!query) return table;
    uint32_t count = ts_query_capture_count(query);
    for (uint32_t index = 0; index < count; ++index) {
        uint32_t length = 0;
        const char *name = ts_query_capture_name_for_id(query, index, &length);
        if (!name) continue;
        // The view is built with the reported length rather than by searching for a terminator.
        if (auto color = captureColor(std::string_view(name, length), theme)) table.emplace(index, *color);
    }
    return table;
}

} // namespace tamb::syntax
