#pragma once

#include "language/DependencyLookup.h"
#include "language/Diagnostic.h"
#include "language/GitHubActionsHit.h"
#include "language/LSPCodeAction.h"
#include "language/LintDisableDirective.h"
#include "foundation/OverviewMark.h"
#include "foundation/NginxConfig.h"
#include "language/presenter/DefinitionLocation.h"
#include "language/presenter/DiagnosticHoverController.h"
#include "language/presenter/DiagnosticsWorkspace.h"

#include "WordloomTextView/base/TextRange.h"

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace wordloom {
class TextStorage;
class TextView;
}

namespace tamb {

class Clock;
class WorkItem;
class EditorPane;

// What the presenter needs of the editor it draws into. The editor host's
// coordinator implements it and hands itself over weakly: once it is gone,
// every operation of the presenter does nothing.
class DiagnosticsEditor {
public:
    using OverviewMark = tamb::OverviewMark;
    using MarkSeverity = OverviewMark::Severity;

    virtual ~DiagnosticsEditor() = default;
    // The editor's text view; null once it is gone.
    virtual wordloom::TextView *diagnosticsTextView() const = 0;
    virtual bool diagnosticsDark() const = 0;
    // The overview ruler's diagnostic marks and its appearance.
    virtual void setDiagnosticMarks(const std::vector<OverviewMark> &marks, bool dark) = 0;
    // The next colouring after an edit of the presenter's runs at once.
    virtual void requestSyncRecolor() = 0;
    // The highlighter's language (its raw name); none without one.
    virtual std::optional<std::string> diagnosticsLanguage() const = 0;
};

// Shows one pane's diagnostics in its editor: the active tab's results
// (`EditorTab::diagnostics`, which the linters and the language servers
// fill) become spans of the current text, drawn as the "diagnostics"
// emphases (squiggles by severity, grey strike-through for deprecated
// code) and as overview-ruler marks. Spans follow edits until fresh
// results arrive. Applies a diagnostic's fix or a server's code action as
// one named undo step, and jumps to definitions. When the pointer rests on
// text, the hover card explains it: the diagnostics there with their fixes
// and the server's quick fixes; else, in this order, a lint disable
// comment, an nginx variable or directive, an element of a GitHub Actions
// workflow or action file, a manifest dependency with what
// is installed for it, or the server's documentation of the word.
//
// The host calls `refresh` when the tab's diagnostics may have changed
// (forced when a tab swap ends, after clearing `swapPending`), `update`
// after an edit when there are spans, `shiftSpans` for every replacement
// of the text, and `resetHover` on its own events.
//
// Holds the pane and the model weakly. Main thread only.
class DiagnosticsPresenter {
public:
    struct Span {
        wordloom::TextRange range;
        std::optional<wordloom::TextRange> fixRange;
        Diagnostic diagnostic;
    };

    // What the presenter reaches outside the editor. Unset entries skip
    // their step (a definition jump without `requestDefinition` beeps).
    struct Services {
        // 0-based line, UTF-16 character; the answer's lines are 1-based.
        using Location = DefinitionLocation;
        std::function<void(const std::string &url, int64_t line, int64_t character,
                           std::function<void(std::vector<Location>)> completion)>
            requestDefinition;
        std::function<void(const Location &location)> openLocation;
        // An action whose command the server runs: its edits, then the
        // command; `done` says whether it all went through.
        std::function<void(const std::string &url, const LSPCodeAction &action, std::function<void(bool)> done)> runCodeAction;
        std::function<void()> refreshActiveDiagnostics;
        // The server's documentation of the symbol at a place (0-based
        // line, UTF-16 character), none when it has nothing to say.
        std::function<void(const std::string &url, int64_t line, int64_t character,
                           std::function<void(std::optional<std::string>)> completion)>
            requestHover;
        // The server's quick fixes for a diagnostic; the server first sees `text`.
        std::function<void(const std::string &url, const std::string &text, const Diagnostic &diagnostic,
                           std::function<void(std::vector<LSPCodeAction>)> completion)>
            requestCodeActions;
        std::function<void()> beep;
        // For ignore directives: whether an offset lies in a comment of the
        // document's syntax tree (unset: no directive in the text counts as
        // one), whether comments at an offset are HTML's, and the document's
        // line ending (unset: the one the layout found).
        std::function<bool(int64_t offset)> isInComment;
        std::function<bool(int64_t offset)> usesHtmlComments;
        std::function<std::u16string()> lineEnding;
        // The workspace folder, where a Bundler project ends; unset: the
        // model's.
        std::function<std::optional<std::string>()> workspaceRoot;
        // The root of the document's syntax tree when it is in step with
        // the text and covers `range`, the part of it a question reads;
        // valid only until the text changes.
        std::function<std::optional<TSNode>(wordloom::TextRange range)> syncedSyntaxRoot;
    };

    static constexpr size_t maxSpans = 500;
    // How long the pointer rests on a new word before its server
    // documentation is asked for.
    static constexpr double hoverRequestDelay = 0.2;

    DiagnosticsPresenter(std::weak_ptr<EditorPane> pane, std::weak_ptr<DiagnosticsWorkspace> model, std::weak_ptr<DiagnosticsEditor> editor,
                         Services services = {});
    ~DiagnosticsPresenter();
    DiagnosticsPresenter(const DiagnosticsPresenter &) = delete;
    DiagnosticsPresenter &operator=(const DiagnosticsPresenter &) = delete;

    Services services;

    std::vector<Span> diagnosticSpans;
    std::vector<Uuid> lastDiagnosticIDs;
    // Set by the host while it swaps the tab shown; refreshes wait.
    bool swapPending = false;
    bool diagnosticEmphasesShown = false;
    // The hover card of this editor.
    DiagnosticHoverController diagnosticHover;
    // The word whose server documentation was last asked for, the text to
    // show, and how many definition names a folded line keeps.
    std::optional<wordloom::TextRange> hoverWord;
    std::optional<std::string> hoverInfo;
    int hoverDefinitionsShown = 0;
    std::shared_ptr<WorkItem> hoverRequest;
    // What the card shows now: its items, the hovered range and the anchor
    // in document coordinates.
    struct LastHover {
        std::vector<DiagnosticHoverItem> items;
        wordloom::TextRange range;
        QRectF anchor;
    };
    std::optional<LastHover> lastHover;
    std::map<Uuid, std::vector<LSPCodeAction>> hoverActions;
    std::set<Uuid> hoverActionRequests;
    // The manifest dependency the card shows, the details looked up so far
    // (for the presenter's life) by "npm/<name>" or "bundler/<name>", and
    // the keys being looked up.
    std::optional<DependencyDetails> hoverDependency;
    std::map<std::string, DependencyDetails> dependencyCache;
    std::set<std::string> dependencyLookups;
    // Times the hover's delays; the system clock when null.
    void setClock(Clock *clock);

    // Rebuilds the spans from the active tab's results (only when they were
    // computed for the text the editor holds) and redraws; unless forced,
    // results with the ids last shown change nothing.
    void refresh(bool force);
    // Redraws the emphases and ruler marks from the current spans.
    void update();
    // A replacement of (location, replacedLength) by insertedLength units:
    // later spans move, spans it touches go; fix ranges likewise.
    void shiftSpans(int64_t location, int64_t replacedLength, int64_t insertedLength);
    // Forgets the hover state; an open card stays until closed.
    void resetHover();
    // The host's own events: forgets the hover and closes the card.
    void dismissHover();
    // The pointer in the text view's document coordinates, or none when it
    // left.
    void pointerMoved(std::optional<QPointF> documentPoint);
    // Hands the card what `lastHover` and the hover state hold.
    void showHover();
    void openRelated(const Diagnostic::RelatedInfo &related);

    // The span the presenter marks for a diagnostic a list shows: the one
    // of that id, else the same problem at the same place (a lint of the
    // same text reports it again under a new id, and a row's menu may act
    // on the row as it was listed before the presenter or the list has
    // taken the new report). None when the text no longer has it.
    const Span *spanOf(const Diagnostic &diagnostic) const;
    bool canApplyFix(const Diagnostic &diagnostic) const;
    bool applyFix(const Diagnostic &diagnostic);
    // Whether the linter's disable comment can silence the diagnostic's
    // rule at its place (also when one there already does).
    bool canIgnore(const Diagnostic &diagnostic) const;
    // Writes that comment (or adds the rule to one there) as one undo step
    // "Ignore <rule>", selecting a placeholder it holds; true when done or
    // when the rule was silenced already.
    bool applyIgnore(const Diagnostic &diagnostic);
    // Applies the edits of an action that edits this document only, as one
    // undo step named by its title; false (nothing changed) otherwise.
    bool applyCodeAction(const LSPCodeAction &action);
    void goToDefinition(int64_t offset);
    // In an nginx configuration: the definition of the variable at the
    // offset, from the definitions kept for the file's current text.
    std::optional<wordloom::TextRange> nginxDefinitionRangeAt(int64_t offset);
    // The nginx variable definitions of the file, kept until the text
    // changes (every edit and redraw drops them).
    struct NginxDefinitions {
        std::string url;
        std::vector<NginxConfig::Definition> definitions;
    };
    std::optional<NginxDefinitions> nginxDefinitions;
    // The definitions of `text`, from `nginxDefinitions` when they are the
    // document's; found and kept otherwise (kept only with a file URL).
    std::vector<NginxConfig::Definition> nginxDefinitionList(std::u16string_view text);
    // The last workflow hover text (none when the hit has no text), reused
    // while the same hit of the same file is hovered.
    struct ActionsMemo {
        std::string url;
        GitHubActions::Hit hit;
        std::optional<std::string> markdown;
    };
    std::optional<ActionsMemo> actionsMemo;
    // Drops the memos that hold on to the text (the nginx definitions, the
    // last workflow hover).
    void clearMemos();

    // --- Hover sources besides diagnostics (pointer in document coordinates) ---
    struct TextHover {
        std::string markdown;
        wordloom::TextRange range;
        QRectF anchor;
    };
    struct DependencyHover {
        DependencyDetails details;
        wordloom::TextRange range;
        QRectF anchor;
    };
    std::optional<TextHover> directiveHover(int64_t offset, QPointF point);
    std::optional<TextHover> nginxHover(int64_t offset, QPointF point);
    // Needs the YAML syntax tree in step with the text (`syncedSyntaxRoot`).
    std::optional<TextHover> workflowHover(int64_t offset, QPointF point);
    // The dependency under the pointer: its cached details, or a placeholder
    // while they are looked up off the main thread.
    std::optional<DependencyHover> dependencyHover(int64_t offset, QPointF point);
    // A finished lookup, back on the main thread.
    void dependencyLookedUp(const std::string &key, DependencyDetails details);
    // The card's text for a lint disable comment: its tool, then one line
    // per rule it names (linked to the rule's documentation when known:
    // a diagnostic's own address first), or that it disables all rules.
    static std::string directiveHoverText(const LintDisableDirective::Match &directive, const std::vector<Span> &spans);
    bool goToDefinitionAtCaret();

    // The word under `offset` that the document's server may document:
    // letters, digits, "$", "_" and every unit from 0x80 on.
    static std::optional<wordloom::TextRange> hoverWordAt(std::u16string_view text, int64_t offset);

    // --- Text rules (pure; UTF-16 offsets) ---
    // The offset where 1-based line `line` starts; none past the last line.
    static std::optional<int64_t> lineStartOffset(std::u16string_view text, int64_t line);
    // Where a diagnostic lies in a text.
    static wordloom::TextRange rangeIn(const Diagnostic &diagnostic, std::u16string_view text);
    // Where its fix applies; none without a fix or when it lies off the text.
    static std::optional<wordloom::TextRange> fixRangeIn(const Diagnostic &diagnostic, std::u16string_view text);
    static std::vector<Span> spansFor(const std::vector<Diagnostic> &diagnostics, std::u16string_view text);
    // The same read from a storage in place: its units where a range needs
    // them, the starts of the lines the diagnostics name in one pass.
    static std::vector<Span> spansFor(const std::vector<Diagnostic> &diagnostics, const wordloom::TextStorage &storage);
    // Whether a storage holds exactly the text of `utf8`, compared a chunk
    // at a time.
    static bool holdsText(const wordloom::TextStorage &storage, std::string_view utf8);
    static void shift(std::vector<Span> &spans, int64_t location, int64_t replacedLength, int64_t insertedLength);
    struct ReplacementEdit {
        wordloom::TextRange range;
        std::u16string text;
        friend bool operator==(const ReplacementEdit &, const ReplacementEdit &) = default;
    };
    // The action's edits for `documentPath`, last first; none when an edit
    // names another file, lies off the text or overlaps another.
    static std::optional<std::vector<ReplacementEdit>> codeActionEdits(const LSPCodeAction &action, const std::string &documentPath,
                                                                      std::u16string_view text);

private:
    std::shared_ptr<DiagnosticsEditor> editor() const { return m_editor.lock(); }
    std::optional<std::string> documentURL() const;
    void applyEdits(const std::vector<ReplacementEdit> &edits, const std::u16string &undoName);
    void scheduleRelint();
    // The first of the range's rectangles that, grown by 2 points, holds
    // the point.
    std::optional<QRectF> anchorFor(wordloom::TextRange range, QPointF point) const;
    void hideHover();
    void scheduleHoverRequest(std::optional<wordloom::TextRange> word);
    void requestCodeActions(const std::vector<DiagnosticHoverItem> &items);
    DiagnosticHoverController::Callbacks hoverCallbacks();
    Clock *m_clock = nullptr;

    std::weak_ptr<EditorPane> m_pane;
    std::weak_ptr<DiagnosticsWorkspace> m_model;
    std::weak_ptr<DiagnosticsEditor> m_editor;
    std::shared_ptr<DiagnosticsPresenter *> m_alive;
};

} // namespace tamb
