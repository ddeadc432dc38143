// The presenter's nginx sources: the hover card's documentation of a
// directive or variable, and the variable definitions kept per file for
// the hover and the links of the editor's text view.

#include "language/presenter/DiagnosticsPresenter.h"

#include "language/NginxDocs.h"

#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"


namespace tamb {

std::vector<NginxConfig::Definition> DiagnosticsPresenter::nginxDefinitionList(std::u16string_view text)
{
    const auto url = documentURL();
    // Kept for the file until its text changes, so a pointer moving over
    // the text does not lex it again and again.
    if (nginxDefinitions && url && nginxDefinitions->url == *url) return nginxDefinitions->definitions;
    if (!url) return NginxConfig::definitions(text);
    nginxDefinitions = NginxDefinitions{*url, NginxConfig::definitions(text)};
    return nginxDefinitions->definitions;
}

std::optional<wordloom::TextRange> DiagnosticsPresenter::nginxDefinitionRangeAt(int64_t offset)
{
    auto owner = editor();
    wordloom::TextView *view = owner ? owner->diagnosticsTextView() : nullptr;
    if (!view || !view->textStorage() || owner->diagnosticsLanguage() != std::optional<std::string>("nginx")) return std::nullopt;
    const std::u16string text = view->textStorage()->string();
    const auto definitions = nginxDefinitionList(text);
    const auto found = NginxConfig::definition(std::ptrdiff_t(offset), text, &definitions);
    if (!found) return std::nullopt;
    return wordloom::TextRange(found->second.location, found->second.length);
}

std::optional<DiagnosticsPresenter::TextHover> DiagnosticsPresenter::nginxHover(int64_t offset, QPointF point)
{
    auto owner = editor();
    wordloom::TextView *view = owner ? owner->diagnosticsTextView() : nullptr;
    if (!view || !view->textStorage() || owner->diagnosticsLanguage() != std::optional<std::string>("nginx")) return std::nullopt;
    const std::u16string text = view->textStorage()->string();
    const auto symbol = NginxConfig::variableAt(std::ptrdiff_t(offset), text);
    if (!symbol) return std::nullopt;
    const wordloom::TextRange range(symbol->range.location, symbol->range.length);
    const auto anchor = anchorFor(range, point);
    if (!anchor) return std::nullopt;
    // A variable the catalogue does not know shows the file's own first
    // definition and where it is set.
    std::optional<std::string> markdown = NginxDocs::shared().hoverText(*symbol, nginxDefinitionList(text), text);
    if (!markdown) return std::nullopt;
    return TextHover{std::move(*markdown), range, *anchor};
}

} // namespace tamb
