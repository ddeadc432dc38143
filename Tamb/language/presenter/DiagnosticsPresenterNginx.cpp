// The presenter's nginx variable definitions, kept per file for the links
// of the editor's text view.

#include "language/presenter/DiagnosticsPresenter.h"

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

} // namespace tamb
