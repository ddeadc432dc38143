#pragma once

#include "syntax/HighlightView.h"

#include "WordloomTextView/base/WeakRef.h"
#include "WordloomTextView/storage/TextSnapshot.h"

#include <vector>

namespace wordloom {
class TextLayoutManager;
class TextStorage;
} // namespace wordloom

namespace tamb::editor {

// An editor's text storage read as the highlighter's text source. Reads
// nothing once the storage is gone (length 0).
class TextStorageSource final : public syntax::TextSource {
public:
    explicit TextStorageSource(const wordloom::TextStorage *storage);
    void setStorage(const wordloom::TextStorage *storage) { m_storage.reset(storage); }
    int64_t length() const override;
    void copyCharacters(TextRange range, char16_t *out) const override;

private:
    wordloom::WeakRef<const wordloom::TextStorage> m_storage;
};

// A snapshot of a storage read as the highlighter's text source, on any
// thread: the parse of a document about to be shown reads its units where
// the snapshot holds them, with no copy of the whole text.
class SnapshotTextSource final : public syntax::TextSource {
public:
    explicit SnapshotTextSource(wordloom::TextSnapshot snapshot);
    int64_t length() const override;
    void copyCharacters(TextRange range, char16_t *out) const override;
    // The units every such source copied out on the main thread and off it
    // (tests and diagnostics: a document's parse reads its text on the
    // parser's thread, the main thread only its ends and a prefix).
    static std::size_t unitsReadOnMainThread();
    static std::size_t unitsReadOffMainThread();
    // How many such sources were made, each a walk over the storage's
    // chunks on the thread that made it (tests and diagnostics).
    static std::size_t snapshotsTaken();

private:
    wordloom::TextSnapshot m_snapshot;
    // Where each run starts.
    std::vector<int64_t> m_starts;
};

// The highlighter's view of one editor: the text storage it reads and
// colours, and the layout manager that knows which lines are in view and
// retypesets the lines whose colours changed. Both are held weakly; once
// either is gone the view reports an empty, unlaid-out text and ignores
// writes. Main thread only.
class EditorHighlightView final : public syntax::HighlightView {
public:
    EditorHighlightView(wordloom::TextStorage &storage, wordloom::TextLayoutManager &layoutManager);
    // The editor's text view replaced its storage (a new document).
    void setTextStorage(wordloom::TextStorage &storage);
    wordloom::TextStorage *textStorage() const { return m_storage.get(); }

    const syntax::TextSource &text() const override { return m_source; }
    std::shared_ptr<const syntax::TextSource> textSnapshot() const override;
    // The storage and its revision; none while an editing batch is open
    // (its text has changed, its revision not yet).
    std::optional<TextStamp> textStamp() const override;

    // The lines that meet the layout manager's visible rectangle.
    std::optional<TextRange> visibleTextRange() const override;
    std::optional<int64_t> offsetAtVisibleMiddle() const override;
    std::optional<Viewport> viewport() const override;
    bool wrapsLines() const override;

    bool hasTextStorage() const override;
    void beginEditing() override;
    void endEditing() override;
    std::vector<std::optional<RGBColor>> foregroundColors(TextRange range) const override;
    void setForegroundColor(TextRange range, const RGBColor &color) override;
    // The colour of text without a colour of its own: the storage's base.
    void setTextColor(const RGBColor &color) override;

    // The storage's base font, and the installed faces of a family. Fonts
    // of runs carry weights between regular and bold (the medium weight
    // of a diff's changed words) exactly.
    std::optional<preview::TextFont> font() const override;
    std::optional<preview::TextFont> fontFace(const std::string &family, double pointSize, preview::MarkdownEmphasis traits) const override;
    std::vector<std::optional<preview::TextFont>> fonts(TextRange range) const override;
    void setFont(TextRange range, const preview::TextFont &font) override;

    void invalidateLayout(TextRange range) override;
    void setNeedsDisplay() override;
    void setNeedsDisplay(TextRange range) override;

private:
    wordloom::WeakRef<wordloom::TextStorage> m_storage;
    wordloom::WeakRef<wordloom::TextLayoutManager> m_layoutManager;
    TextStorageSource m_source;
};

} // namespace tamb::editor
