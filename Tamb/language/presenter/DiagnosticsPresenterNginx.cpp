// The presenter's nginx variable definitions, kept per file for the links
// of the editor's text view.

#include "language/presenter/DiagnosticsPresenter.h"

#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"

namespace tamb {

std::optional<wordloom::TextRange> DiagnosticsPresenter::nginxDefinitionRangeAt(int64_t offset)
{
    auto owner = editor();
    wordloom::TextView *view = owner ? owner->diagnosticsTextView() : nullptr;
    if (!view || !view->textStorage() || owner->diagnosticsLanguage() != std::optional<std::string>("nginx")) return std::nullopt;
    const std::u16string text = view->textStorage()->string();
    const std::string url = documentURL().value_or(std::string());
    // Kept while the file and its text stay the same, so a pointer moving
    // over the text does not lex it again and again.
    if (!nginxDefinitions || nginxDefinitions->url != url || nginxDefinitions->text != text)
        nginxDefinitions = NginxDefinitions{url, text, NginxConfig::definitions(text)};
    const auto found = NginxConfig::definition(std::ptrdiff_t(offset), text, &nginxDefinitions->definitions);
    if (!found) return std::nullopt;
    return wordloom::TextRange(found->second.location, found->second.length);
}

} // namespace tamb
