/*
 * Decides which comment markers apply at a place, and works out the edits that comment or
 * uncomment one line. The syntax comes from the language at the offset when the highlighter has
 * one, else from the file's path or content. CommentedLine::make() then measures the line and
 * fixes its form by the first marker the syntax has: line token, directive, block pair. The stored
 * offsets belong to the text given to make(), so the later calls need that same text, and an edit
 * makes them stale.
 */
#include "editor/commands/CommentSyntax.h"

#include "foundation/LineUtilities.h"
#include "foundation/NginxConfig.h"

#include "WordloomLanguages/CodeLanguage.h"
#include "foundation/WhiteSpace.h"

#include <algorithm>

namespace tamb::editor {

namespace {

using Offset = std::ptrdiff_t;
using wordloom::TreeSitterLanguage;

// Widens unit by unit, which is right for ASCII markers only; a multi-byte character would be
// split into separate units.
std::u16string u16(std::string_view ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

Offset length(std::u16string_view text)
{
    return static_cast<Offset>(text.size());
}

// The bounds are checked before the slice, so a negative offset or a token running past the end is
// simply no match.
bool startsWithAt(std::u16string_view text, Offset at, std::u16string_view token)
{
    return at >= 0 && at + length(token) <= length(text) && text.substr(static_cast<size_t>(at), token.size()) == token;
}

} // namespace

std::optional<CommentSyntax> CommentSyntax::forLanguage(const wordloom::CodeLanguage &language)
{
    CommentSyntax syntax;
    syntax.id = std::string(wordloom::rawValue(language.id));
    // Documentation comments have no markers of their own: a place inside
    // one is commented as the script around it.
    if (language.id == TreeSitterLanguage::jsdoc) return std::nullopt;
    // Markdown's only comment that never renders is the HTML one.
    if (language.id == TreeSitterLanguage::markdown) {
        syntax.block = Block{u"<!--", u"-->"};
        return syntax;
    }
    if (language.id == TreeSitterLanguage::embeddedTemplate) {
        // Code sits between <% and %>; "<%#" makes the tag a comment.
        syntax.directive = Directive{u"<%", u"%>", u"#"};
        // make() tests the directive before the block, so this pair never shapes a template line
        // there.
        syntax.block = Block{u"<%#", u"%>"};
        return syntax;
    }
    if (!language.lineCommentString.empty()) syntax.line = u16(language.lineCommentString);
    const auto &[open, close] = language.rangeCommentStrings;
    // Pairs that only work at the start of a line (=pod/=cut, =begin/=end,
    // :' ') cannot wrap a piece of a line, so they are no block pairs here.
    const bool lineAnchored = language.id == TreeSitterLanguage::perl || language.id == TreeSitterLanguage::ruby
                              || language.id == TreeSitterLanguage::bash;
    // Both ends must be present, since a wrap with one of them missing could not be closed or
    // recognised again.
    if (!open.empty() && !close.empty() && !lineAnchored) syntax.block = Block{u16(open), u16(close)};
    // Returning none for a language without markers lets atLocation() pass over its range and use
    // an enclosing one.
    if (!syntax.line && !syntax.block && !syntax.directive) return std::nullopt;
    return syntax;
}

const CommentSyntax &CommentSyntax::nginx()
{
    // The values follow the field order: id, line, block, directive. The static object lives on
    // after the call, so the returned reference stays valid.
    static const CommentSyntax syntax{"nginx", u"#", std::nullopt, std::nullopt};
    return syntax;
}

std::optional<CommentSyntax> CommentSyntax::atLocation(std::ptrdiff_t offset, const wordloom::CodeLanguage &language,
                                                       const std::vector<InjectedRange> &injected)
{
    const InjectedRange *best = nullptr;
    std::optional<CommentSyntax> bestSyntax;
    for (const auto &range : injected) {
        if (range.range.length <= 0 || !range.language) continue;
        if (offset < range.range.location || offset >= range.range.end()) continue;
        // Nested ranges resolve to the innermost: with one of 100 units and one of 20 both holding
        // the offset, the 20 wins in either order. On equal lengths the earlier one stays.
        if (best && range.range.length >= best->range.length) continue;
        // `best` moves only when a syntax exists, so a short range without one cannot hide a
        // longer range that has one.
        if (auto syntax = forLanguage(*range.language)) {
            best = &range;
            bestSyntax = std::move(syntax);
        }
    }
    if (bestSyntax) return bestSyntax;
    return forLanguage(language);
}

std::optional<CommentSyntax> CommentSyntax::forEditor(std::ptrdiff_t offset,
                                                      const wordloom::CodeLanguage *highlighterLanguage,
                                                      const std::vector<InjectedRange> &injected,
                                                      const std::optional<std::filesystem::path> &url)
{
    // Once the highlighter has a language the path is not consulted, even if the result is none.
    if (highlighterLanguage) return atLocation(offset, *highlighterLanguage, injected);
    // No text is passed on, so the content check for ".conf" files does not run on this route.
    return forFile(url);
}

std::optional<CommentSyntax> CommentSyntax::forFile(const std::optional<std::filesystem::path> &url,
                                                    std::optional<std::u16string_view> text)
{
    if (!url) return std::nullopt;
    if (NginxConfig::isConfigFile(*url)) return nginx();
    auto extension = url->extension().string();
    // The unsigned char parameter matters: tolower() is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Only the first 16384 units are examined, which bounds the work on a large file.
    if (extension == ".conf" && text && !text->empty()
        && NginxConfig::matchesContent(text->substr(0, std::min<size_t>(text->size(), 16384))))
        return nginx();
    return forLanguage(wordloom::CodeLanguage::detect(*url));
}

std::optional<CommentedLine> CommentedLine::make(std::ptrdiff_t lineStart, std::u16string_view text,
                                                 const std::optional<CommentSyntax> &syntax)
{
    if (!syntax) return std::nullopt;
    const Offset n = length(text);
    const Offset lineEnd = lineEndAt(text, lineStart);
    Offset contentStart = lineStart;
    while (contentStart < lineEnd && isWhiteSpace(text[static_cast<size_t>(contentStart)], WhiteSpace::SpacesAndTabs)) ++contentStart;
    // Trimming from the right stops at contentStart, so a blank line ends with both offsets equal
    // and hasContent() false.
    Offset contentEnd = std::min(lineEnd, n);
    while (contentEnd > contentStart && isWhiteSpace(text[static_cast<size_t>(contentEnd - 1)], WhiteSpace::Ascii)) --contentEnd;

    CommentedLine line;
    line.contentStart = contentStart;
    line.contentEnd = contentEnd;
    if (syntax->line) {
        line.form = Prefix{contentStart, *syntax->line, true};
        return line;
    }
    if (syntax->directive) {
        const auto &directive = *syntax->directive;
        const auto content = text.substr(static_cast<size_t>(contentStart), static_cast<size_t>(contentEnd - contentStart));
        // The length test keeps the delimiters from sharing a unit: `<%>` starts with `<%` and
        // ends with `%>`, but has 3 units where 4 are needed.
        if (content.size() >= directive.open.size() + directive.close.size() && content.starts_with(directive.open)
            && content.ends_with(directive.close)) {
            // The token goes inside the tag, directly after the opener and without a space: `<% x
            // %>` becomes `<%# x %>`.
            line.form = Prefix{contentStart + length(directive.open), directive.token, false};
            return line;
        }
        // A line that is not one whole tag gets no form, even though the syntax also has a block
        // pair.
        return std::nullopt;
    }
    if (syntax->block) {
        line.form = Wrap{syntax->block->open, syntax->block->close};
        return line;
    }
    return std::nullopt;
}

bool CommentedLine::isCommented(std::u16string_view text) const
{
    if (const auto *prefix = std::get_if<Prefix>(&form))
        return prefix->at + length(prefix->token) <= contentEnd && startsWithAt(text, prefix->at, prefix->token);
    const auto &wrap = std::get<Wrap>(form);
    const Offset size = contentEnd - contentStart;
    // Without the size check `<!-->` would pass as commented, its two dashes counted for both
    // markers.
    return size >= length(wrap.open) + length(wrap.close) && startsWithAt(text, contentStart, wrap.open)
           && startsWithAt(text, contentEnd - length(wrap.close), wrap.close);
}

std::vector<TextRange> CommentedLine::removals(std::u16string_view text) const
{
    if (!isCommented(text)) return {};
    const auto unit = [&](Offset i) { return i >= 0 && i < length(text) ? text[static_cast<size_t>(i)] : u'\0'; };
    if (const auto *prefix = std::get_if<Prefix>(&form)) {
        Offset size = length(prefix->token);
        // One space after the token goes with it, but is not required: `// x` loses 3 units and
        // `//x` loses 2.
        if (prefix->space && unit(prefix->at + size) == u' ') ++size;
        return {{prefix->at, size}};
    }
    const auto &wrap = std::get<Wrap>(form);
    Offset openLength = length(wrap.open);
    const Offset closeStart = contentEnd - length(wrap.close);
    if (unit(contentStart + openLength) == u' ' && contentStart + openLength < closeStart) ++openLength;
    Offset closeFrom = closeStart;
    if (closeStart - 1 >= contentStart + openLength && unit(closeStart - 1) == u' ') --closeFrom;
    return {{contentStart, openLength}, {closeFrom, contentEnd - closeFrom}};
}

std::vector<TextInsertion> CommentedLine::insertions() const
{
    if (const auto *prefix = std::get_if<Prefix>(&form))
        return {{prefix->at, prefix->token + (prefix->space ? u" " : u""), true}};
    const auto &wrap = std::get<Wrap>(form);
    if (!hasContent()) return {{contentStart, wrap.open + u" " + wrap.close, true}};
    // Both offsets refer to the line before any edit; the first insertion does not shift the
    // second one's number.
    return {{contentStart, wrap.open + u" ", true}, {contentEnd, u" " + wrap.close, false}};
}

} // namespace tamb::editor
