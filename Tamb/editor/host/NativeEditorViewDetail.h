#pragma once

namespace tamb::editor {
class GutterView;
}

namespace wordloom {
class TextView;
}

namespace tamb::detail {

// The gutter's look follows the settings; the text keeps clear of it
// through its width callback. Shared by the editor's construction and its
// update pass.
void applyGutterSettings(editor::GutterView &gutter, bool dark, bool lineHighlight, bool showLineNumbers);
// The caret, the selection and the current line's band for the appearance.
void applySelectionColors(wordloom::TextView &view, bool dark, bool lineHighlight);

} // namespace tamb::detail
