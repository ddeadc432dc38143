#pragma once

#include "editor/commands/BracketMatch.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wordloom {
class TextView;
struct Emphasis;
}

namespace tamb {
class OverviewMarksView;
}

namespace tamb::editor {

// The editor's two passive highlights, recomputed on selection changes:
// every other place holding the selected text is outlined ("occurrences",
// with a tick per place on the overview ruler), and the bracket pair at or
// around the caret is shaded ("match"), or else a keyword or tag pair of
// the syntax tree. Emphases are rebuilt only when the key or the pair
// changed. Part of the editor coordinator's state. Main thread only.
class PassiveHighlights {
public:
    struct OccurrenceKey {
        std::u16string text;
        std::ptrdiff_t location = 0;
        friend bool operator==(const OccurrenceKey &, const OccurrenceKey &) = default;
    };
    struct MatchPair {
        TextRange open;
        TextRange close;
        friend bool operator==(const MatchPair &, const MatchPair &) = default;
    };
    using Spans = std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>>;

    void setTextView(wordloom::TextView *view) { m_view = view; }
    void setOverviewMarks(OverviewMarksView *marks) { m_marks = marks; }

    bool occurrenceHighlightEnabled = true;
    bool bracketMatchingEnabled = true;
    bool lastDark = false;
    std::optional<OccurrenceKey> lastOccurrenceKey;
    std::vector<TextRange> occurrenceRanges;
    bool occurrenceEmphasesShown = false;
    std::optional<MatchPair> lastMatchPair;

    // Whether a left-button drag is under way (no search while a selection
    // is dragged out); by default the application's mouse buttons.
    std::function<bool()> isLeftMouseDragging;
    // Whether places of a window lie in a string or a comment of a syntax
    // tree in step with the text: a test made once a scan and asked only at
    // the brackets the scan meets; unset (or making none) without such a
    // tree.
    using PlaceTest = std::function<bool(std::ptrdiff_t)>;
    std::function<PlaceTest(TextRange window)> stringAndCommentTest;
    // The keyword or tag pair around the caret; unset without a highlighter
    // whose language has pairs and whose tree is in step with the text.
    std::function<std::optional<MatchPair>(std::ptrdiff_t caret)> syntaxPairAtCaret;

    void updateOccurrences();
    void clearOccurrences();
    void reapplyOccurrences();
    void updateOccurrenceMarks();
    // An edit makes the next selection change search again.
    void noteEdit() { lastOccurrenceKey.reset(); }
    void updateBracketMatch();
    void reapplyBracketMatch();

    std::vector<wordloom::Emphasis> occurrenceEmphases(const std::vector<TextRange> &ranges) const;
    std::vector<wordloom::Emphasis> matchEmphases(const MatchPair &pair) const;

    static constexpr const char *kOccurrencesGroup = "occurrences";
    static constexpr const char *kMatchGroup = "match";

private:
    void clearBracketMatch();

    QPointer<wordloom::TextView> m_view;
    QPointer<OverviewMarksView> m_marks;
};

} // namespace tamb::editor
