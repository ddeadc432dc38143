#pragma once

#include "WordloomTextView/undo/WLUndoManager.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tamb {

// A document's undo history kept on its tab while another document is in
// the editor. The history's ranges mean something only in the text they
// were recorded against, so the snapshot remembers that text (its length
// and a hash) and is put back only onto the same text.
struct EditorUndoSnapshot {
    wordloom::WLUndoManager::UndoState state;
    int64_t textLength = 0;
    std::size_t textHash = 0;

    static EditorUndoSnapshot take(const wordloom::WLUndoManager &manager, std::u16string_view text);
    bool matches(std::u16string_view text) const;
    bool isEmpty() const { return state.undoStack.empty() && state.redoStack.empty(); }
};

} // namespace tamb
