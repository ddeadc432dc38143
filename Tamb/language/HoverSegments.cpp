/*
 * Cuts hover markdown into segments by walking its lines, gathering them until one begins with
 * three backticks, then flushing what was gathered as prose or as code. Code goes through
 * cleanHoverCode and then the HoverDoc helpers; prose goes to HoverDoc::blocks, which may itself
 * report code blocks. The fence state and two language values are locals shared by the loop and
 * its flush lambda, so a flush has to come before they change. A separate lookup turns a fence
 * language into a file extension.
 */
#include "language/HoverSegments.h"

#include "foundation/LineUtilities.h"
#include "foundation/WhiteSpace.h"
#include "language/HoverDoc.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace tamb {

namespace {
namespace hover_segments_detail {

std::string segmentJoined(const std::vector<std::string> &lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

// The kind labels tsserver puts before a signature, built once.
const std::set<std::string_view> &kindLabels()
{
    static const std::set<std::string_view> labels = {
        "alias", "property", "method", "parameter", "local var", "var", "let", "const", "class", "local class", "interface",
        "enum", "enum member", "type", "type parameter", "type alias", "function", "local function", "getter", "setter",
        "constructor", "index", "call", "construct", "module", "namespace", "JSX attribute", "primitive type", "keyword",
        "label", "directory", "external module name"};
    return labels;
}

// The cast keeps UTF-8 bytes above 0x7F from reaching isalpha as negative values, which is
// undefined behaviour.
bool isIdentifierStartChar(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// "import x" with one identifier and nothing else.
bool isLoneImport(std::string_view line)
{
    // Trimming first means a bare "import " loses its blank and fails the prefix test. "import
    // foo" passes, while "import foo from 'x'" fails because a blank is not an identifier
    // character.
    const std::string_view text = trimmed(line, WhiteSpace::Ascii);
    if (text.substr(0, 7) != "import ") return false;
    const std::string_view name = text.substr(7);
    if (name.empty() || !isIdentifierStartChar(name.front())) return false;
    return std::all_of(name.begin(), name.end(), isIdentifierChar);
}

} // namespace hover_segments_detail
} // namespace

using namespace hover_segments_detail;

std::string cleanHoverCode(std::string_view code)
{
    std::vector<std::string> lines = splitAtLineFeeds(code);
    std::string &first = lines.front();
    // The label goes only when it is a known kind followed by a blank: "(method) run(): void" has
    // its ")" at 7, the label "method" and the remainder "run(): void". "(a) => b" keeps its
    // parentheses, since "a" is no kind.
    if (!first.empty() && first.front() == '(') {
        const size_t close = first.find(')');
        if (close != std::string::npos) {
            const std::string label = first.substr(1, close - 1);
            const std::string rest = first.substr(close + 1);
            if (kindLabels().count(label) && !rest.empty() && rest.front() == ' ') first = rest.substr(1);
        }
    }
    // Runs after the label is gone, so "(alias) import x" on the first line also counts as a lone
    // import.
    if (!std::all_of(lines.begin(), lines.end(), [](const std::string &line) { return isLoneImport(line); }))
        std::erase_if(lines, [](const std::string &line) { return isLoneImport(line); });
    return std::string(trimmed(segmentJoined(lines), WhiteSpace::Ascii));
}

std::vector<HoverSegment> hoverSegments(std::string_view documentation)
{
    std::vector<HoverSegment> segments;
    bool inFence = false;
    std::optional<std::string> language;
    std::optional<std::string> firstLanguage;
    std::vector<std::string> collected;

    const auto flush = [&](bool asCode) {
        // The text is copied before the joined temporary that the trimmed view points into dies.
        const std::string text(trimmed(segmentJoined(collected), WhiteSpace::Ascii));
        collected.clear();
        if (asCode) {
            const std::string cleaned = cleanHoverCode(text);
            if (cleaned.empty()) return;
            // An untagged block leaves this empty, so the first tagged block with any code left
            // sets it.
            if (!firstLanguage) firstLanguage = language;
            const auto members = HoverDoc::documentedMembers(cleaned);
            const std::string code = members ? members->first : HoverDoc::compactCode(cleaned);
            segments.push_back({true, HoverDoc::collapseBraces(code, 2), language, false});
            if (members)
                for (const HoverDoc::MemberDoc &member : members->second)
                    for (const HoverDoc::Block &block : HoverDoc::blocks("**" + member.member + "** — " + member.text))
                        segments.push_back({block.isCode, block.text, block.isCode ? language : std::nullopt, false});
            return;
        }
        // Fence lines are never collected, so code found inside prose has no tag of its own and
        // borrows the language of the first tagged block flushed before it.
        for (const HoverDoc::Block &block : HoverDoc::blocks(text))
            segments.push_back({block.isCode, block.text, block.isCode ? firstLanguage : std::nullopt, block.isDefinitions});
    };

    for (const std::string &line : splitAtLineFeeds(documentation)) {
        const std::string_view trimmedLine = trimmed(line, WhiteSpace::Ascii);
        if (trimmedLine.substr(0, 3) != "```") {
            collected.push_back(line);
            continue;
        }
        // inFence and language still describe the gathered lines at this point; toggling first
        // would draw prose as code and code as prose.
        flush(inFence);
        inFence = !inFence;
        if (inFence) {
            const std::string_view tag = trimmed(trimmedLine.substr(3), WhiteSpace::Ascii);
            language = tag.empty() ? std::nullopt : std::optional<std::string>(tag);
        } else {
            language.reset();
        }
    }
    // Draws the lines after the last fence; a fence left open still yields its code.
    flush(inFence);
    return segments;
}

std::optional<std::string> snippetExtension(const std::optional<std::string> &language)
{
    if (!language) return std::nullopt;
    // Matching is on the whole lower-cased tag: "TSX" gives "tsx", while a tag with extra words
    // such as "ts title" gives none.
    std::string tag = *language;
    std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    static const std::vector<std::pair<std::vector<std::string_view>, std::string_view>> table = {
        {{"typescript", "ts"}, "ts"},
        {{"tsx", "typescriptreact"}, "tsx"},
        {{"javascript", "js"}, "js"},
        {{"jsx", "javascriptreact"}, "jsx"},
        {{"ruby", "rb"}, "rb"},
        {{"python", "py"}, "py"},
        {{"swift"}, "swift"},
        {{"go", "golang"}, "go"},
        {{"rust", "rs"}, "rs"},
        {{"c"}, "c"},
        {{"cpp", "c++", "cxx", "cc"}, "cpp"},
        {{"java"}, "java"},
        {{"css"}, "css"},
        {{"scss"}, "scss"},
        {{"less"}, "less"},
        {{"html"}, "html"},
        {{"json"}, "json"},
        {{"yaml", "yml"}, "yaml"},
        {{"bash", "sh", "shell", "zsh"}, "sh"},
        {{"lua"}, "lua"},
        {{"nginx"}, "nginx"},
    };
    for (const auto &[tags, extension] : table)
        if (std::find(tags.begin(), tags.end(), tag) != tags.end()) return std::string(extension);
    return std::nullopt;
}

} // namespace tamb
