#pragma once

#include "foundation/TextRange.h"

#include "syntax/QueryCompiles.h"

#include "WordloomTextView/storage/TextStorageDelegate.h"

#include "WordloomLanguages/TreeSitterLanguage.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wordloom {
class MultiStorageDelegate;
class TextLayoutManager;
class TextSnapshot;
class TextStorage;
} // namespace wordloom

namespace tamb::syntax {
struct CachedParse;
class TreeSitterHighlighter;
} // namespace tamb::syntax

namespace tamb::editor {

class EditorHighlightView;
class HighlightRenderDelegate;

// One editor's syntax colouring: a TreeSitterHighlighter bound to the
// editor's text storage and layout manager. It makes the highlighter's view
// of the editor, installs the render delegate that lays glide colours over
// lines as they are typeset, and feeds the highlighter the editor's edits,
// scrolls and settings in the order the highlighter expects.
//
// Edits. The highlighter edits its tree before the text changes, because
// the tree-sitter edit needs the rows and columns of the replaced text.
// So whoever edits the storage announces each replacement first
// (willReplaceCharacters, from the text view's will-replace callback), just
// before making it. The storage's own notification (exact replacements,
// in order) then confirms them; once the change is complete
// (textDidChange, or on the main queue's next turn when nobody says so)
// the announced edits are reparsed incrementally and the visible lines
// recoloured, and one coalesced edit pass follows on a later turn; it also
// settles what the edit changed beyond the visible lines (the locals and
// injection blocks, from the trees' changed ranges), which typing would
// otherwise wait for. A
// replacement that reaches the storage unannounced cannot be carried into
// the tree: the tree is reparsed from scratch instead of trusting it.
// Replacements made while `programmaticEdit` is set (loading a document)
// are not edits for the highlighter at all.
//
// Listens to the storage through the MultiStorageDelegate given (held
// weakly both ways). Main thread only.
class EditorHighlighting final : public wordloom::TextStorageDelegate {
public:
    // Builds the highlighter, which starts colouring the storage's text at
    // once (in the background), and installs the render delegate. The
    // queries of a language not compiled yet are compiled as `compiles`
    // says (a window's editor: on a worker).
    EditorHighlighting(wordloom::TextStorage &storage, wordloom::TextLayoutManager &layoutManager,
                       wordloom::MultiStorageDelegate &storageDelegates, std::optional<std::filesystem::path> url, bool dark,
                       std::optional<wordloom::TreeSitterLanguage> languageOverride,
                       syntax::QueryCompiles compiles = syntax::QueryCompiles::Here);
    ~EditorHighlighting() override;
    EditorHighlighting(const EditorHighlighting &) = delete;
    EditorHighlighting &operator=(const EditorHighlighting &) = delete;

    syntax::TreeSitterHighlighter &highlighter() const { return *m_highlighter; }
    HighlightRenderDelegate &renderDelegate() const { return *m_renderDelegate; }
    EditorHighlightView &view() const { return *m_view; }

    // --- Documents ---
    // Re-points the highlighter at the text now in the storage, reusing
    // `cachedParse` when it still matches. The text is already on screen,
    // so the visible lines are coloured as soon as a tree is there (at
    // once for a matching cached parse); `completion` runs first.
    void prepare(std::optional<std::filesystem::path> url, bool dark, std::optional<wordloom::TreeSitterLanguage> languageOverride,
                 int64_t focusOffset, const std::optional<syntax::CachedParse> &cachedParse, std::function<void()> completion);
    // Prepares the text about to replace the one on screen (a tab swap):
    // the old text stays in the storage until the caller puts the new one
    // in (setTextStorage) and runs a highlight pass. `completion` runs once
    // the tree is in: before returning for a matching cached parse, else on
    // the main queue, and not at all when a later prepare overtook it.
    // The parse reads the snapshot on its own thread; none stands for a
    // text longer than the highlighter colours, which is not read at all.
    void prepareIncoming(const wordloom::TextSnapshot *text, std::optional<std::filesystem::path> url, bool dark,
                         std::optional<wordloom::TreeSitterLanguage> languageOverride, int64_t focusOffset,
                         const std::optional<syntax::CachedParse> &cachedParse, std::function<void()> completion);
    // Replaces the whole text without it counting as an edit; follow it
    // with prepare().
    void setTextProgrammatically(std::u16string_view text);
    // The text view put a new storage in place of the old one (its way of
    // loading a document): colouring and edits follow the new storage, and
    // the old one is no longer listened to. Follow it with prepare().
    void setTextStorage(wordloom::TextStorage &storage, wordloom::MultiStorageDelegate &storageDelegates);
    bool programmaticEdit = false;

    // --- Edits ---
    // Before the storage replaces `range` (clamped to the text).
    void willReplaceCharacters(TextRange range, std::u16string_view replacement);
    // After a change is complete: the incremental reparse and recolour.
    // Does nothing when no change is waiting.
    void textDidChange();
    // Announces, makes and completes one replacement.
    void replaceCharacters(TextRange range, std::u16string_view replacement);
    // Runs the coalesced edit pass now instead of on the main queue.
    void flushEditPass();

    // --- Scrolling ---
    // The visible rectangle moved or changed size.
    void viewportChanged();
    // A step and the end of an animated (programmatic) scroll.
    void smoothScrollStep();
    void smoothScrollSettled();
    // The user's live scroll (wheel, trackpad, scroller): exposed lines are
    // coloured into the glide table until it ends.
    void liveScrollWillStart();
    void liveScrollDidEnd();

    // --- Settings ---
    void setDark(bool dark);
    void setLanguageOverride(std::optional<wordloom::TreeSitterLanguage> languageOverride);
    void fontDidChange();
    // The family the user chose for the editor font (none: the system's
    // monospaced font); a patch's changed words use its bold face.
    void setEditorFontFamily(std::optional<std::string> family);

    void textStorageDidProcessEditing(wordloom::TextStorage &storage, const wordloom::TextStorageEditing &editing) override;

private:

    void scheduleTextDidChange();
    void scheduleEditPass();
    void editPass();
    void reparseAfterUnannouncedEdit();

    wordloom::WeakRef<wordloom::TextStorage> m_storage;
    wordloom::WeakRef<wordloom::TextLayoutManager> m_layoutManager;
    std::shared_ptr<EditorHighlightView> m_view;
    std::shared_ptr<syntax::TreeSitterHighlighter> m_highlighter;
    std::unique_ptr<HighlightRenderDelegate> m_renderDelegate;

    std::optional<std::filesystem::path> m_url;
    bool m_dark = false;
    std::optional<wordloom::TreeSitterLanguage> m_languageOverride;

    std::deque<wordloom::TextEdit> m_announced;
    bool m_textChangePending = false;
    bool m_textChangeScheduled = false;
    bool m_unannouncedEdit = false;
    bool m_editPending = false;
    int m_pendingEditRanges = 0;
    int64_t m_pendingEditMaxInsert = 0;
    std::optional<int64_t> m_lastHighlightedTop;

    // Cleared when the binding goes; queued main-queue work checks it.
    std::shared_ptr<EditorHighlighting *> m_alive;
};

} // namespace tamb::editor
