#pragma once

#include "syntax/HighlightView.h"

#include <tree_sitter/api.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tamb::syntax {

// Which parse of a highlighter's text counts and what waits on parses. Every
// action that starts or drops a parse raises the generation, and a result
// landing with another generation is stale. It also keeps the prepare whose
// parse is outstanding, the background reparse on its way (a second parse
// of the very text it reads is not started), whether the keys' reparses go
// to the background since one ran past its budget (and the line it did
// on), the edits made while no tree was held, which the tree that lands
// is told of, whether an edit told to the tree held waits for its reparse,
// and whether the first colouring of the text waits on its parse.
class ParseSchedule {
public:
    // An edit made while no tree was held.
    struct RecordedEdit {
        int64_t location = 0;
        int64_t oldLength = 0;
        int64_t newLength = 0;
        TSInputEdit edit{};
    };
    // More than this many are not kept: the tree that lands is then
    // parsed again instead.
    static constexpr size_t mostEditsBehindParse = 4096;

    int64_t generation() const { return m_generation; }
    // A parse starts or the one under way is dropped: the new generation.
    int64_t raiseGeneration() { return ++m_generation; }

    // A prepare of a text of `length` units begins its parse: the new
    // generation, which is the prepare's.
    int64_t beginPrepare(int64_t length);
    std::optional<int64_t> pendingPrepare() const { return m_pendingPrepare; }
    int64_t pendingPrepareLength() const { return m_pendingPrepareLength; }
    // The prepare of `generation` has its tree (or was overtaken).
    void prepareLanded(int64_t generation);
    void dropPendingPrepare() { m_pendingPrepare.reset(); }

    // Edits noted, ever: a parse that lands knows how many it missed.
    void noteEdit() { ++m_textEdits; }
    uint64_t textEdits() const { return m_textEdits; }
    // A parse of the text as it is now begins: the edits a parse begun
    // before would have had to catch up on are no longer wanted.
    void beginParseOfCurrentText();
    // Keeps an edit for the tree a parse under way brings; past the most
    // kept, none are, and that tree is parsed again.
    void recordEditBehindParse(const RecordedEdit &edit);
    const std::vector<RecordedEdit> &editsBehindParse() const { return m_editsBehindParse; }
    bool editsBehindParseLost() const { return m_editsBehindParseLost; }
    void clearEditsBehindParse() { m_editsBehindParse.clear(); }

    // Whether a background reparse of the text of `stamp` in `grammar` is
    // on its way and current, one that finishes the first colouring when
    // `initial` asks for it.
    bool reparseUnderWay(const HighlightView::TextStamp &stamp, const TSLanguage *grammar, bool initial) const;
    // A background reparse of `generation` starts, of the text of `stamp`
    // when the view stamps its text.
    void startReparse(int64_t generation, const std::optional<HighlightView::TextStamp> &stamp, const TSLanguage *grammar,
                      bool initial);
    void reparseLanded() { m_backgroundReparse.reset(); }
    // A current background reparse is on its way.
    bool reparsing() const { return m_backgroundReparse && m_backgroundReparse->generation == m_generation; }

    // The keys' reparses: whether the one of a key on `row` is to be
    // tried on the main thread (not while they go to the background, nor on
    // the row where the last one ran past its budget), and how it went.
    bool tryEditReparseHere(std::optional<int64_t> row) const;
    void editReparseFinished() { m_overrunRow.reset(); }
    void editReparseOverran(std::optional<int64_t> row) { m_overrunRow = row; }
    void forgetOverrun() { m_overrunRow.reset(); }
    // The key's reparse goes to the background, and later keys' with it
    // until a tree lands.
    void handEditReparseOff();
    void treeLanded() { m_editReparseHandedOff = false; }
    bool editReparseHandedOff() const { return m_editReparseHandedOff; }
    uint64_t editReparsesHandedOff() const { return m_editReparsesHandedOff; }

    // An edit was told to the tree held; its reparse takes it up (false
    // when none waited), or it is dropped with the tree or the view.
    void noteTreeEdited() { m_treeEditPending = true; }
    bool treeEditPending() const { return m_treeEditPending; }
    bool takeTreeEdit() { return std::exchange(m_treeEditPending, false); }
    void dropTreeEdit() { m_treeEditPending = false; }
    // The first colouring of a text waits on its parse until it is done
    // (true once, for the colouring that finishes it).
    void beginInitialColouring() { m_initialColouringPending = true; }
    bool initialColouringPending() const { return m_initialColouringPending; }
    bool finishInitialColouring() { return std::exchange(m_initialColouringPending, false); }
    // Parses of the whole text started in the background.
    void countWholeParse() { ++m_wholeParses; }
    uint64_t wholeParses() const { return m_wholeParses; }

private:
    struct BackgroundReparse {
        int64_t generation = 0;
        HighlightView::TextStamp stamp;
        const TSLanguage *grammar = nullptr;
        bool initial = false;
    };

    int64_t m_generation = 0;
    std::optional<int64_t> m_pendingPrepare;
    int64_t m_pendingPrepareLength = 0;
    uint64_t m_textEdits = 0;
    std::vector<RecordedEdit> m_editsBehindParse;
    bool m_editsBehindParseLost = false;
    std::optional<BackgroundReparse> m_backgroundReparse;
    bool m_editReparseHandedOff = false;
    std::optional<int64_t> m_overrunRow;
    uint64_t m_editReparsesHandedOff = 0;
    uint64_t m_wholeParses = 0;
    bool m_treeEditPending = false;
    bool m_initialColouringPending = false;
};

} // namespace tamb::syntax
