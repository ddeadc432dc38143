/*
 * Carries completion in one editor from a keystroke to the inserted text. textDidChange and
 * triggerAtCaret lead to startCompletion, which finds the word before the caret, tries the
 * built-in nginx or workflow candidates and otherwise asks the language server; its answer comes
 * back through respond. Both sources end in installList, which fills the popup and filters it by
 * what query reads between the stored anchor and the caret. Accepting goes through accept to
 * apply, which edits the text. The generation counter, the popup's context and the last built-in
 * miss are shared by these steps.
 */
#include "editor/completion/CompletionDriver.h"

#include "editor/host/EditorCoordinator.h"
#include "editor/model/EditorPane.h"
#include "editor/host/EditorHighlighting.h"
#include "editor/host/PaneTextWriter.h"
#include "language/GitHubActionsCompletion.h"
#include "language/GitHubActionsDocs.h"
#include "language/LSPServerKind.h"
#include "language/NginxCompletion.h"
#include "syntax/TreeSitterHighlighter.h"
#include "editor/host/EditorWorkspace.h"
#include "foundation/Dispatch.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QApplication>
#include <QKeyEvent>
#include <QString>

#include <algorithm>

namespace tamb {

namespace {

std::string utf8Of(std::u16string_view text) { return QString::fromStdU16String(std::u16string(text)).toStdString(); }

} // namespace

CompletionDriver::CompletionDriver(std::weak_ptr<EditorPane> pane, std::weak_ptr<EditorWorkspace> model, std::weak_ptr<EditorCoordinator> editor)
    : m_pane(std::move(pane))
    , m_model(std::move(model))
    , m_editor(std::move(editor))
    , m_alive(std::make_shared<CompletionDriver *>(this))
{
}

// Callbacks hold this shared cell weakly and test the pointer inside it too, so one that has the
// cell locked while the driver goes away still finds null.
CompletionDriver::~CompletionDriver() { *m_alive = nullptr; }

bool CompletionDriver::isIdentifierUnit(char16_t unit)
{
    // Digits continue a word but do not start one: typing "2" on its own opens no popup, while
    // "x2" is read as one word.
    return (unit >= u'0' && unit <= u'9') || isIdentifierStart(unit);
}

bool CompletionDriver::isIdentifierStart(char16_t unit)
{
    // Every unit from 0x80 up counts, which includes both halves of a surrogate pair, so the
    // backward walk in anchorOffset does not stop in the middle of a character.
    return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') || unit == u'$' || unit == u'_' || unit >= 0x80;
}

bool CompletionDriver::isConfigIdentifierUnit(char16_t unit, const ConfigAssistKind &kind)
{
    // With the hyphen counted, "runs-on" is a single word in a workflow; in an nginx file the same
    // text ends the word at "-".
    return isIdentifierUnit(unit) || (unit == u'-' && kind.family == ConfigAssistKind::Family::GitHubActions);
}

std::optional<ConfigAssistKind> CompletionDriver::assistKind() const
{
    auto pane = m_pane.lock();
    auto editor = m_editor.lock();
    if (!pane) return std::nullopt;
    std::optional<wordloom::TreeSitterLanguage> language;
    if (editor && editor->highlighting) language = editor->highlighting->highlighter().languageID();
    const std::optional<std::string> url = pane->openedURL();
    return configAssistKind(language, url ? std::optional<std::string_view>(*url) : std::nullopt);
}

int64_t CompletionDriver::anchorOffset(int64_t caret, std::u16string_view text)
{
    // The caret is clamped, so one past the end starts from the last unit. In "foo.bar" with the
    // caret at 7 the walk stops at 4, after the dot; with the caret at 4 it does not move and the
    // word is empty.
    int64_t offset = std::clamp<int64_t>(caret, 0, int64_t(text.size()));
    while (offset > 0 && isIdentifierUnit(text[size_t(offset - 1)])) --offset;
    return offset;
}

void CompletionDriver::install()
{
    // The callbacks capture the weak cell instead of this, so a late call does nothing to a driver
    // that is gone.
    std::weak_ptr<CompletionDriver *> alive = m_alive;
    completionPopup.onAccept = [alive](const LSPCompletionItem &item) {
        if (auto strong = alive.lock(); strong && *strong) (*strong)->accept(item);
    };
    completionPopup.onResolve = [alive](const LSPCompletionItem &item, std::function<void(LSPCompletionItem::Details)> completion) {
        auto strong = alive.lock();
        CompletionDriver *self = strong ? *strong : nullptr;
        auto model = self ? self->m_model.lock() : nullptr;
        // The conditional yields a copy of the context, kept alive by the reference, so the
        // request's values do not depend on the popup changing its own context meanwhile.
        const auto &context = self ? self->completionPopup.context : std::nullopt;
        // The completion is called even when nothing can be fetched, with empty details, so the
        // caller is not left waiting for an answer.
        if (!model || !context || !model->editorHooks().languageResolveCompletion) return completion({});
        model->editorHooks().languageResolveCompletion(item, context->url, context->line, context->character, std::move(completion));
    };
}

std::optional<int64_t> CompletionDriver::caret() const
{
    auto editor = m_editor.lock();
    wordloom::TextView *view = editor ? editor->textView.data() : nullptr;
    if (!view || !view->selectionManager()) return std::nullopt;
    const std::vector<wordloom::TextRange> ranges = view->selectionManager()->selectedRanges();
    // Completion needs one plain caret. Several carets or a selection give none, and then
    // starting, narrowing and applying all give up.
    if (ranges.size() != 1 || ranges.front().length != 0) return std::nullopt;
    return int64_t(ranges.front().location);
}

std::optional<std::string> CompletionDriver::query(int64_t anchor) const
{
    auto editor = m_editor.lock();
    wordloom::TextView *view = editor ? editor->textView.data() : nullptr;
    const auto at = caret();
    // The anchor may date from before later edits, so it is checked against the caret and the
    // caret against the text length before anything is read.
    if (!view || !at || anchor < 0 || *at < anchor || *at > view->textStorage()->length()) return std::nullopt;
    const std::u16string typed = view->textStorage()->substring({wordloom::TextOffset(anchor), wordloom::TextOffset(*at - anchor)});
    const std::optional<ConfigAssistKind> kind = assistKind();
    // No value means the caret has left the word; an empty string means it sits right at the
    // anchor, as after a dot, and is a valid prefix. With anchor 4, "foo.ba" gives "ba", while
    // "foo.ba(" gives no value.
    for (char16_t unit : typed)
        if (kind ? !isConfigIdentifierUnit(unit, *kind) : !isIdentifierUnit(unit)) return std::nullopt;
    return utf8Of(typed);
}

bool CompletionDriver::hasServer() const
{
    auto pane = m_pane.lock();
    // Decided from the URL alone; it does not tell whether a server will answer.
    return pane && pane->openedURL() && LSPServerKind::forURL(*pane->openedURL()).has_value();
}

std::vector<std::string> CompletionDriver::triggerCharacters() const
{
    auto pane = m_pane.lock();
    auto model = m_model.lock();
    if (!pane || !pane->openedURL()) return {};
    std::vector<std::string> triggers;
    if (model && model->editorHooks().languageCompletionTriggers) triggers = model->editorHooks().languageCompletionTriggers(*pane->openedURL());
    // Workflow expressions complete after each dot.
    const std::optional<ConfigAssistKind> kind = assistKind();
    if (kind && kind->family == ConfigAssistKind::Family::GitHubActions
        && std::find(triggers.begin(), triggers.end(), ".") == triggers.end())
        triggers.emplace_back(".");
    return triggers;
}

bool CompletionDriver::triggerAtCaret()
{
    // True means only that a request was made; whether candidates turn up is settled later.
    if ((!hasServer() && !assistKind()) || !caret()) return false;
    startCompletion(std::nullopt, true);
    return true;
}

void CompletionDriver::startCompletion(const std::optional<std::string> &triggerCharacter, bool manual)
{
    auto editor = m_editor.lock();
    auto pane = m_pane.lock();
    wordloom::TextView *view = editor ? editor->textView.data() : nullptr;
    const auto at = caret();
    if (!view || !pane || !pane->openedURL() || !at || !view->layoutManager()) return;
    const auto line = view->layoutManager()->textLineForOffset(wordloom::TextOffset(*at));
    if (!line) return;
    wordloom::TextStorage &storage = *view->textStorage();
    // Raised only once the start is known to be possible, so a start that gives up above leaves a
    // pending request valid. It is raised for built-in lists too, which keeps a late server answer
    // from replacing them.
    const int64_t generation = ++completionGeneration;
    CompletionController::Context context;
    context.url = *pane->openedURL();
    // The word before the caret, read in growing pieces: a key typed into a
    // large file does not copy the whole text just to find where it starts.
    const int64_t caretOffset = std::clamp<int64_t>(*at, 0, int64_t(storage.length()));
    // With the caret at 1000 the first piece begins at 744. An anchor beyond 744 is the true start
    // of the word; an anchor equal to 744 means the word may go on to the left, so the reach
    // doubles to 512. Reaching offset 0 ends the search in any case.
    for (int64_t reach = 256;; reach *= 2) {
        const int64_t from = std::max<int64_t>(caretOffset - reach, 0);
        const std::u16string before = storage.substring({wordloom::TextOffset(from), wordloom::TextOffset(caretOffset - from)});
        // anchorOffset counts from the start of the piece, so the piece's own offset is added
        // back.
        context.anchor = from + anchorOffset(caretOffset - from, before);
        if (context.anchor > from || from == 0) break;
    }
    context.line = int64_t(line->index);
    context.character = *at - int64_t(line->range.location);
    context.lineStart = int64_t(line->range.location);
    if (const std::optional<ConfigAssistKind> kind = assistKind()) {
        const std::u16string lead = storage.substring({wordloom::TextOffset(context.anchor), wordloom::TextOffset(caretOffset - context.anchor)});
        LocalMiss here{context.url, context.anchor, lead};
        // An automatic start repeats the built-in search once the URL, the anchor or the typed
        // lead differs from the last miss, so one more letter is enough. A manual request searches
        // regardless.
        if (manual || localMiss != here) {
            if (auto found = builtInCompletions(*kind, caretOffset, storage, context.url)) {
                localMiss.reset();
                CompletionController::Context local = context;
                // The built-in source names its own word start, which may lie before the anchor
                // found above, since that one stops at a hyphen. The typed prefix has to be read
                // again from there.
                local.anchor = found->first;
                const auto typed = query(local.anchor);
                if (!typed) {
                    completionPopup.dismiss();
                    return;
                }
                // A built-in list ends the start here: the server is not asked as well.
                installList(std::move(found->second), local, *typed);
                return;
            }
            localMiss = std::move(here);
        }
    }
    auto model = m_model.lock();
    if (!hasServer() || !model || !model->editorHooks().languageCompletion) {
        // Only a manual request is told that nothing can answer; while typing, the popup just
        // closes.
        if (manual) QApplication::beep();
        completionPopup.dismiss();
        return;
    }
    // The text as it is now, written out by a worker only when a server
    // takes it.
    EditorWorkspaceHooks::TextReader text = [snapshot = storage.snapshot()] { return std::make_shared<const std::string>(utf8Text(snapshot)); };
    std::weak_ptr<CompletionDriver *> alive = m_alive;
    // The answer may arrive after further typing, so it carries its own copy of the context and
    // the generation it belongs to; the popup's context is set only when a list is installed.
    model->editorHooks().languageCompletion(context.url, std::move(text), context.line, context.character, triggerCharacter,
                                    [alive, generation, context, manual](std::optional<std::vector<LSPCompletionItem>> items, bool incomplete) {
                                        auto strong = alive.lock();
                                        if (strong && *strong) (*strong)->respond(generation, context, manual, std::move(items), incomplete);
                                    });
}

void CompletionDriver::respond(int64_t generation, CompletionController::Context context, bool manual,
                               std::optional<std::vector<LSPCompletionItem>> items, bool incomplete)
{
    // A server's list may hold thousands of items: one the keys typed
    // since have passed by is freed off the main thread.
    const auto drop = [&] {
        if (items) releaseOffMainThread(std::move(*items));
    };
    if (generation != completionGeneration) return drop();
    auto pane = m_pane.lock();
    // The pane may show another document by now, where the anchor would point into unrelated text.
    if (!pane || pane->openedURL() != context.url) return drop();
    auto editor = m_editor.lock();
    if (!editor || !editor->textView) return drop();
    // No list at all differs from an empty one: this case closes the popup and, if manual, reports
    // the miss and beeps, while an empty list goes on to installList and leaves filter nothing to
    // show.
    if (!items) {
        if (manual) {
            if (auto model = m_model.lock(); model && model->editorHooks().languageServerMissed)
                model->editorHooks().languageServerMissed(context.url);
            QApplication::beep();
        }
        completionPopup.dismiss();
        return;
    }
    context.isIncomplete = incomplete;
    // Read at the present caret, not the one of the request: if "pr" was asked for and "prin"
    // stands there now, the list opens already narrowed to "prin".
    const auto typed = query(context.anchor);
    if (!typed) return drop(); // the caret left the word meanwhile
    installList(std::move(*items), context, *typed);
}

void CompletionDriver::installList(std::vector<LSPCompletionItem> items, const CompletionController::Context &context,
                                   const std::string &typed)
{
    auto editor = m_editor.lock();
    // Has to come before the filtering below, which matches the typed prefix against these texts.
    if (editor && editor->textView) alignFilterTexts(items, context, *editor->textView->textStorage());
    // The previous list may be long as well, so it is swapped out and freed off the main thread.
    releaseOffMainThread(std::exchange(completionPopup.items, std::move(items)));
    completionPopup.context = context;
    if (editor) completionPopup.textView = editor->textView;
    completionPopup.resolved.clear();
    completionPopup.resolveInFlight.clear();
    // Comes last because ranking and placing the popup rely on the items, context and view set
    // above.
    completionPopup.filter(typed);
}

void CompletionDriver::alignFilterTexts(std::vector<LSPCompletionItem> &items, const CompletionController::Context &context,
                                        const wordloom::TextStorage &storage)
{
    // An item replacing more than the word before the caret (a member
    // after ".", whose edit takes the dot along) is filtered by the text of
    // its whole edit: the typed word matches what follows the part before
    // the word, not the dot.
    std::optional<std::pair<int64_t, std::string>> before; // the last edit start and the text from it to the word
    for (LSPCompletionItem &item : items) {
        // Only edits that begin on the caret's line can be turned into an offset from the line
        // start kept in the context.
        if (!item.editRange || item.editRange->start.line != context.line) continue;
        const int64_t from = context.lineStart + item.editRange->start.character;
        // An edit starting at the word itself needs no change. For "foo.ba" on the first line the
        // anchor is 4; an edit from character 3 has "." before the word, so the filter text ".bar"
        // becomes "bar" and matches "ba".
        if (from >= context.anchor || from < context.lineStart) continue;
        // Neighbouring items that share an edit start reuse the text read for the first of them.
        if (!before || before->first != from)
            before.emplace(from, utf8Of(storage.substring({wordloom::TextOffset(from), wordloom::TextOffset(context.anchor - from)})));
        if (!before->second.empty() && item.filterText.starts_with(before->second)) item.filterText.erase(0, before->second.size());
    }
}

std::optional<std::pair<int64_t, std::vector<LSPCompletionItem>>>
CompletionDriver::builtInCompletions(const ConfigAssistKind &kind, int64_t caret, const wordloom::TextStorage &storage,
                                     const std::string &url)
{
    if (kind.family == ConfigAssistKind::Family::Nginx) {
        const auto length = std::ptrdiff_t(storage.length());
        const std::ptrdiff_t headEnd = NginxCompletion::headEnd(
            caret, length, [&storage](std::ptrdiff_t at) { return storage.characterAt(wordloom::TextOffset(at)); });
        const std::u16string head = storage.substring({0, wordloom::TextOffset(headEnd)});
        // Only the head is copied up front; the whole text is passed as a callable and copied when
        // that is called.
        auto found = NginxCompletion::completions(caret, NginxCompletion::Text{head, length, [&storage] { return storage.string(); }});
        if (!found) return std::nullopt;
        return std::pair{int64_t(found->first), std::move(found->second)};
    }
    const std::u16string text = storage.string();
    const GitHubActionsDocs *docs = GitHubActionsDocs::shared();
    if (!docs) return std::nullopt;
    // The highlighter's tree serves only while it was parsed from this very text.
    std::optional<TSNode> root;
    auto editor = m_editor.lock();
    if (editor && editor->highlighting) {
        const syntax::TreeSitterHighlighter &highlighter = editor->highlighting->highlighter();
        // The completions read the workflow's top mapping and the keys down
        // to the caret: a window of a long text serves when it holds the
        // text up to there.
        if (highlighter.languageID() == wordloom::TreeSitterLanguage::yaml)
            root = highlighter.syncedRootNodeFor(TextRange{0, static_cast<std::ptrdiff_t>(caret)});
    }
    const GitHubActions::LocalActionLookup lookup = [url](std::string_view uses) { return workflowLocalAction(uses, url); };
    if (!m_workflowParse) m_workflowParse = std::make_unique<GitHubActions::ParseCache>();
    // Sites are tried in the order given and the first with candidates wins. When none has any,
    // startCompletion records the miss and turns to the server.
    for (const GitHubActions::CompletionSite &site : GitHubActions::completionSite(caret, text, root, m_workflowParse.get())) {
        std::vector<LSPCompletionItem> items = GitHubActions::completions(site, *docs, kind.gitHubActionsKind, lookup);
        if (!items.empty()) return std::pair{int64_t(site.anchor), std::move(items)};
    }
    return std::nullopt;
}

bool CompletionDriver::handleKeyDown(const QKeyEvent &event)
{
    if (!completionPopup.context || !completionPopup.isPanelVisible()) return false;
    // Chords stay with the editor, so Shift+Tab is not an accept. The keypad modifier is not in
    // the mask, which lets the keypad's Enter through to the switch.
    if (event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab: {
        const auto item = completionPopup.selectedItem();
        // Without a selected row the key goes back to the editor, so Return still breaks the line.
        if (!item) return false;
        accept(*item);
        return true;
    }
    case Qt::Key_Escape:
        completionPopup.dismiss();
        return true;
    case Qt::Key_Down:
        completionPopup.moveSelection(1);
        return true;
    case Qt::Key_Up:
        completionPopup.moveSelection(-1);
        return true;
    default:
        return false;
    }
}

void CompletionDriver::textDidChange()
{
    // Taken before any return, so a character left by one edit cannot be mistaken for typing at
    // the next.
    const std::optional<std::u16string> typed = std::exchange(completionTypedChar, std::nullopt);
    // The edit made by apply must not start or narrow a completion of its own.
    if (isAcceptingCompletion) return;
    // The server's trigger characters are asked for only when a character
    // was typed (a deletion types none): every key passes here.
    const auto isTrigger = [&](const std::u16string &unit) {
        const std::vector<std::string> triggers = triggerCharacters();
        return std::find(triggers.begin(), triggers.end(), utf8Of(unit)) != triggers.end();
    };
    if (completionPopup.context && completionPopup.isPanelVisible()) {
        if (const auto narrowed = query(completionPopup.context->anchor)) {
            // An incomplete list may lack matches for the new prefix, so the source is asked
            // again; a complete one is narrowed in place.
            if (completionPopup.context->isIncomplete) startCompletion(std::nullopt, false);
            else completionPopup.filter(*narrowed);
            return;
        }
        completionPopup.dismiss();
        // Typing "." after "foo" ends the old word and closes its list, yet the same key can open
        // the member list at once.
        if (typed && isTrigger(*typed)) startCompletion(utf8Of(*typed), false);
        return;
    }
    // With no popup open, only typed characters start one; deletions do not.
    if (!typed || (!hasServer() && !assistKind())) return;
    auto editor = m_editor.lock();
    wordloom::WLUndoManager *undo = editor && editor->textView ? editor->textView->undoManager() : nullptr;
    // Text brought back by undo or redo does not count as typing.
    if (undo && (undo->isUndoing() || undo->isRedoing())) return;
    // Triggers are tested first because the server is told which character caused the request; a
    // plain word start sends none.
    if (isTrigger(*typed)) startCompletion(utf8Of(*typed), false);
    else if (typed->size() == 1 && isIdentifierStart((*typed)[0])) startCompletion(std::nullopt, false);
}

void CompletionDriver::selectionDidChange()
{
    // A caret that moves within the word keeps the popup and its rows as they are; leaving the
    // word closes it.
    if (completionPopup.context && completionPopup.isPanelVisible() && !query(completionPopup.context->anchor)) completionPopup.dismiss();
}

void CompletionDriver::accept(const LSPCompletionItem &item)
{
    if (completionPopup.context) apply(item, completionPopup.context->anchor);
    completionPopup.dismiss();
}

void CompletionDriver::apply(const LSPCompletionItem &item, int64_t anchor)
{
    auto editor = m_editor.lock();
    wordloom::TextView *view = editor ? editor->textView.data() : nullptr;
    const auto at = caret();
    if (!view || !at) return;
    const std::u16string text = view->textStorage()->string();
    const int64_t length = int64_t(text.size());
    int64_t start = std::clamp<int64_t>(anchor, 0, length);
    // A caret before the anchor gives an empty range at the anchor, not a reversed one.
    int64_t end = std::min(std::max(start, *at), length);
    bool ranged = false;
    if (item.editRange) {
        const auto from = item.editRange->start.utf16Offset(text);
        const auto to = item.editRange->end.utf16Offset(text);
        // An edit range that cannot be located, is reversed or starts after the caret is passed
        // over in favour of the word at the caret.
        if (from && to && *to >= *from && *at >= *from) {
            start = std::clamp<int64_t>(*from, 0, length);
            // The range dates from the request. If it covered 4 to 5 and one more letter was
            // typed, the caret is at 6 and the end moves to 6, so that letter is replaced too.
            end = std::min(std::max(*to, *at), length);
            ranged = true;
        }
    }
    // The rest of the word after the caret is replaced too.
    if (!ranged)
        while (end < length && isIdentifierUnit(text[size_t(end)])) ++end;
    const std::u16string insert = QString::fromStdString(item.insertText).toStdU16String();
    isAcceptingCompletion = true;
    view->replaceCharacters(wordloom::TextRange::fromBounds(wordloom::TextOffset(start), wordloom::TextOffset(std::max(end, start))), insert);
    const wordloom::TextOffset caretAfter = wordloom::TextOffset(start + int64_t(insert.size()));
    // Also taken when the edit left a selection, since caret() then has no value. Inserting "bar"
    // at 4 puts the caret at 7.
    if (caret() != int64_t(caretAfter)) view->selectionManager()->setSelectedRange({caretAfter, 0});
    isAcceptingCompletion = false;
}

} // namespace tamb
