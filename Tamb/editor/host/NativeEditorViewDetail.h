#pragma once

namespace tamb::editor {
class GutterView;
}

namespace wordloom {
class TextView;
enum class TreeSitterLanguage;
}

#include <optional>
#include <string_view>

namespace tamb {
class EditorPane;
class EditorTextView;
} // namespace tamb

namespace tamb::detail {

// The gutter's look follows the settings; the text keeps clear of it
// through its width callback. Shared by the editor's construction and its
// update pass.
void applyGutterSettings(editor::GutterView &gutter, bool dark, bool lineHighlight, bool showLineNumbers);
// The caret, the selection and the current line's band for the appearance.
void applySelectionColors(wordloom::TextView &view, bool dark, bool lineHighlight);

// What a document's text decides in the editor beyond its file's settings:
// the indentation the text uses (the language's default refined by the
// text, remembered per text version; its editorconfig on top), and whether
// a language server can answer definition jumps in the file.
void applyDocumentIndentationAndJumps(EditorTextView &view, std::u16string_view text, const EditorPane &pane,
                                      const std::optional<wordloom::TreeSitterLanguage> &languageOverride);
// The language the pane's document is coloured in: plain while its
// colouring is held, else the one chosen for its tab, else `given` (the
// editor's settings').
std::optional<wordloom::TreeSitterLanguage> chosenLanguage(const EditorPane &pane,
                                                           const std::optional<wordloom::TreeSitterLanguage> &given);
// As much of a document's start as its indentation is inferred from, so a
// large file is not converted whole for it.
std::u16string indentationSample(std::string_view text);
// The editor takes typing unless its pane shows a binary file.
void takeTypingUnlessBinary(EditorTextView &view, const EditorPane &pane);

// The width of one space in the font the defaults name for the editor
// ("editorFontName"), at `pointSize`: what indents and wrap indents are
// measured in, whatever font the view was given.
double defaultsSpaceWidth(double pointSize);

// Fades in an editor held hidden until its first colouring (its text view
// under an opacity effect below 1), over 0.18 s; the gutter, a child of
// the view, fades with it. Once is enough: a fade under way is left alone.
// True when the editor was still held.
bool fadeInHeldEditor(wordloom::TextView &view);

} // namespace tamb::detail
