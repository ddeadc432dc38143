#pragma once

#include "WordloomTextView/undo/WLUndoManager.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace wordloom {
class TextStorage;
}

namespace tamb {

// A document's undo history kept on its tab while another document is in
// the editor. The history's ranges mean something only in the text they
// were recorded against, so the snapshot remembers that text and is put
// back only onto the same text: by its version stamp when the editor could
// vouch for it (equal stamps are the same text, so no pass over the text is
// needed), else by its length and a hash.
struct EditorUndoSnapshot {
    wordloom::WLUndoManager::UndoState state;
    int64_t textLength = 0;
    std::optional<uint64_t> textVersion;
    std::size_t textHash = 0;

    // `version` is the stamp of the pane text `text` holds, when known.
    static EditorUndoSnapshot take(const wordloom::WLUndoManager &manager, const wordloom::TextStorage &text,
                                   std::optional<uint64_t> version);
    bool matches(const wordloom::TextStorage &text, std::optional<uint64_t> version) const;
    bool isEmpty() const { return state.undoStack.empty() && state.redoStack.empty(); }
};

} // namespace tamb
