#pragma once

#include "WordloomTextView/base/TextRange.h"
#include "WordloomTextView/base/WeakRef.h"
#include "WordloomTextView/events/EngineSignal.h"
#include "WordloomTextView/undo/StorageMutation.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wordloom {

class EngineClock;
class TextView;

// The undo history of one text view: every replacement the view makes is
// recorded as a change and its inverse, consecutive changes are coalesced
// into groups by time and by kind of edit, and groups are replayed
// backwards (undo) or forwards (redo) through the view's own replacement
// path, restoring the selection that belongs to each group.
//
// The history stays in step with the text: a change the manager is told of
// but may not record (while disabled, for instance an edit mirrored from
// another view) moves the recorded ranges past it, and when that is not
// possible (the change overlaps recorded text) the history is cleared, so
// an undo never applies a range at the wrong place.
//
// Main thread only.
class WLUndoManager : public WeaklyReferenced {
public:
    static constexpr const char16_t *defaultActionName = u"Typing";
    static constexpr double typingGroupingInterval = 2.0;

    struct Mutation {
        StorageMutation mutation;
        StorageMutation inverse;
    };
    struct UndoGroup {
        std::vector<Mutation> mutations;
        std::vector<TextRange> selectionBefore;
        std::vector<TextRange> selectionAfter;
        std::u16string name;
    };
    // An opaque snapshot of the history, kept per document by the editor.
    struct UndoState {
        std::vector<UndoGroup> undoStack;
        std::vector<UndoGroup> redoStack;
    };

    explicit WLUndoManager(EngineClock *clock = nullptr);
    virtual ~WLUndoManager();
    WLUndoManager(const WLUndoManager &) = delete;
    WLUndoManager &operator=(const WLUndoManager &) = delete;

    void setTextView(TextView *view);
    void setClock(EngineClock &clock) { m_clock = &clock; }

    // --- Queries ---
    virtual bool isUndoing() const { return m_isUndoing; }
    virtual bool isRedoing() const { return m_isRedoing; }
    std::size_t undoCount() const { return m_undoStack.size(); }
    std::size_t redoCount() const { return m_redoStack.size(); }
    bool canUndo() const { return !m_undoStack.empty(); }
    bool canRedo() const { return !m_redoStack.empty(); }
    std::u16string undoActionName() const { return m_undoStack.empty() ? std::u16string() : m_undoStack.back().name; }
    std::u16string redoActionName() const { return m_redoStack.empty() ? std::u16string() : m_redoStack.back().name; }
    bool isGrouping() const { return m_isGrouping; }
    bool isDisabled() const { return m_isDisabled; }
    std::optional<std::vector<TextRange>> pendingSelectionBefore() const { return m_pendingSelectionBefore; }

    // --- Recording ---
    // Records one change; call before the text storage changes.
    virtual void registerMutation(const StorageMutation &mutation);
    // Records a change the text already shows, whose replaced text is
    // `replacedText` (the text kept when an input-method composition ends).
    void registerAppliedMutation(const StorageMutation &mutation, const std::u16string &replacedText);

    // --- Commands ---
    virtual void undo();
    virtual void redo();
    virtual void beginUndoGrouping();
    virtual void endUndoGrouping();
    void setPendingActionName(const std::u16string &name) { m_pendingActionName = name; }
    void setPendingSelectionBefore(const std::vector<TextRange> &ranges) { m_pendingSelectionBefore = ranges; }
    void breakCoalescing() { m_shouldBreakNextGroup = true; }
    void absorbingNextMutation(const std::function<void()> &body);
    void disable() { m_isDisabled = true; }
    void enable() { m_isDisabled = false; }
    void clearStack();
    UndoState captureState() const { return {m_undoStack, m_redoStack}; }
    void restoreState(const UndoState &state);

    // While a scope is open, changes are provisional: the caller promises
    // to take them back before the scope's text counts (input-method
    // composition text), so they are neither recorded nor followed.
    class ProvisionalScope {
    public:
        explicit ProvisionalScope(WLUndoManager *manager);
        ~ProvisionalScope();
        ProvisionalScope(const ProvisionalScope &) = delete;
        ProvisionalScope &operator=(const ProvisionalScope &) = delete;

    private:
        WeakRef<WLUndoManager> m_manager;
    };
    bool isProvisional() const { return m_provisionalDepth > 0; }

    // Notifications, in the order the platform's undo manager posts them.
    // While willUndo (willRedo) is told, undoActionName (redoActionName)
    // still names the step about to be replayed.
    EngineSignal<WLUndoManager &> willUndo;
    EngineSignal<WLUndoManager &> didUndo;
    EngineSignal<WLUndoManager &> willRedo;
    EngineSignal<WLUndoManager &> didRedo;

    // For tests and diagnostics.
    const std::vector<UndoGroup> &undoStack() const { return m_undoStack; }
    const std::vector<UndoGroup> &redoStack() const { return m_redoStack; }

private:
    void record(const StorageMutation &mutation, const std::u16string &replacedText);
    void appendToLast(const Mutation &mutation, double now);
    void consumePendingActionName(std::size_t index);
    bool shouldContinueGroup(const Mutation &next, const Mutation &last, bool requireSequential) const;
    void updateSelectionsForMutations(const std::vector<StorageMutation> &mutations);
    // Makes `group`'s edits again (`forward`, as a redo) or takes them back
    // (as an undo), as one change, then gives the selection the group
    // recorded for that side (or moves the selections over the edits when
    // it recorded none); the caret follows its row's glide from `caretX`
    // and is scrolled to.
    void replay(TextView &view, const UndoGroup &group, bool forward, std::optional<double> caretX);
    std::vector<TextRange> currentSelectionRanges() const;
    // Moves the recorded history past a change it did not record; false
    // when the change touches recorded text.
    bool rebaseOver(const StorageMutation &change, const std::u16string &replacedText);
    double now() const;

    bool m_isUndoing = false;
    bool m_isRedoing = false;
    std::vector<UndoGroup> m_undoStack;
    std::vector<UndoGroup> m_redoStack;
    QPointer<TextView> m_textView;
    EngineClock *m_clock = nullptr;
    bool m_isGrouping = false;
    bool m_shouldBreakNextGroup = false;
    bool m_pendingGroupLeader = false;
    bool m_isDisabled = false;
    bool m_absorbsNextMutation = false;
    int m_provisionalDepth = 0;
    double m_lastMutationTime = 0;
    std::optional<std::u16string> m_pendingActionName;
    std::optional<std::vector<TextRange>> m_pendingSelectionBefore;
};

} // namespace wordloom
