#include "editor/host/EditorHighlighting.h"

#include "WordloomTextView/storage/TextSnapshot.h"
#include "foundation/ChangedField.h"

#include "foundation/Utf8.h"

#include "editor/host/EditorHighlightView.h"
#include "editor/host/HighlightRenderDelegate.h"
#include "editor/host/StorageColors.h"

#include "syntax/TreeSitterHighlighter.h"

#include "git/diff/DiffLineServices.h"

#include "foundation/Dispatch.h"
#include "foundation/Log.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/MultiStorageDelegate.h"
#include "WordloomTextView/storage/TextStorage.h"

#include <algorithm>
#include <cmath>

namespace tamb::editor {

namespace {

const Logger &editorLog()
{
    static const Logger logger = makeLogger("editor");
    return logger;
}

// An edit pass asks for a synchronous full parse (when the tree could not
// follow) after a batch of several replacements or a long insertion.
constexpr int64_t kLongInsertion = 15;

} // namespace

EditorHighlighting::EditorHighlighting(wordloom::TextStorage &storage, wordloom::TextLayoutManager &layoutManager,
                                       wordloom::MultiStorageDelegate &storageDelegates, std::optional<std::filesystem::path> url,
                                       bool dark, std::optional<wordloom::TreeSitterLanguage> languageOverride,
                                       syntax::QueryCompiles compiles)
    : m_storage(&storage)
    , m_layoutManager(&layoutManager)
    , m_view(std::make_shared<EditorHighlightView>(storage, layoutManager))
    , m_renderDelegate(std::make_unique<HighlightRenderDelegate>())
    , m_url(url)
    , m_dark(dark)
    , m_languageOverride(languageOverride)
    , m_alive(std::make_shared<EditorHighlighting *>(this))
{
    // Listening starts before the highlighter exists, so that no edit made
    // while it starts goes unseen.
    storageDelegates.addDelegate(this);
    m_highlighter = std::make_shared<syntax::TreeSitterHighlighter>(m_view, std::move(url), dark, languageOverride, compiles);
    // Patch documents are coloured by their lines as the diff view reads them.
    m_highlighter->diffLineServices =
        syntax::TreeSitterHighlighter::DiffLineServices{std::make_shared<DiffLinkLineClassifier>(), diffPatchPalette()};
    // The first pass of a patch ran before it could read the lines.
    if (m_highlighter->diffMode()) m_highlighter->highlightDiffText(false);
    m_renderDelegate->setHighlighter(m_highlighter);
    layoutManager.setRenderDelegate(m_renderDelegate.get());
}

EditorHighlighting::~EditorHighlighting()
{
    *m_alive = nullptr;
    // The layout manager and the storage hold the delegate and this
    // listener weakly: both simply stop being called.
}

// --- Documents -------------------------------------------------------------------------

void EditorHighlighting::prepare(std::optional<std::filesystem::path> url, bool dark,
                                 std::optional<wordloom::TreeSitterLanguage> languageOverride, int64_t focusOffset,
                                 const std::optional<syntax::CachedParse> &cachedParse, std::function<void()> completion)
{
    m_url = url;
    m_dark = dark;
    m_languageOverride = languageOverride;
    std::weak_ptr<EditorHighlighting *> alive = m_alive;
    auto finished = [alive, completion = std::move(completion)] {
        if (completion) completion();
        auto strong = alive.lock();
        if (!strong || !*strong) return;
        (*strong)->m_highlighter->highlightIfNeeded();
    };
    m_highlighter->prepare(m_view->textSnapshot(), std::move(url), dark, languageOverride, focusOffset, cachedParse, std::move(finished));
    if (m_highlighter->pendingPrepareGen()) {
        // The text is already in the view: passes may colour from the
        // provisional tree of a large text until the whole parse is in.
        m_highlighter->preparedTextSwapped = true;
        m_highlighter->highlightIfNeeded();
    }
}

void EditorHighlighting::prepareIncoming(const wordloom::TextSnapshot *text, std::optional<std::filesystem::path> url, bool dark,
                                         std::optional<wordloom::TreeSitterLanguage> languageOverride, int64_t focusOffset,
                                         const std::optional<syntax::CachedParse> &cachedParse, std::function<void()> completion)
{
    m_url = url;
    m_dark = dark;
    m_languageOverride = languageOverride;
    // Edits announced for the outgoing text belong to no tree any more.
    m_announced.clear();
    m_textChangePending = false;
    m_unannouncedEdit = false;
    if (!text || uint64_t(text->length()) > uint64_t(syntax::TreeSitterHighlighter::maxColouredLength))
        m_highlighter->prepareUncoloured(std::move(url), dark, languageOverride, std::move(completion));
    else
        m_highlighter->prepare(std::make_shared<const SnapshotTextSource>(*text), std::move(url), dark, languageOverride,
                               focusOffset, cachedParse, std::move(completion));
}

void EditorHighlighting::setTextProgrammatically(std::u16string_view text)
{
    wordloom::TextStorage *storage = m_storage.get();
    if (!storage) return;
    const bool saved = programmaticEdit;
    programmaticEdit = true;
    storage->setString(text);
    programmaticEdit = saved;
}

void EditorHighlighting::setTextStorage(wordloom::TextStorage &storage, wordloom::MultiStorageDelegate &storageDelegates)
{
    if (m_storage.get() == &storage) return;
    m_storage.reset(&storage);
    m_view->setTextStorage(storage);
    m_announced.clear();
    m_textChangePending = false;
    m_unannouncedEdit = false;
    storageDelegates.addDelegate(this);
}

// --- Edits -----------------------------------------------------------------------------

void EditorHighlighting::willReplaceCharacters(TextRange range, std::u16string_view replacement)
{
    wordloom::TextStorage *storage = m_storage.get();
    if (programmaticEdit || !storage) return;
    const int64_t length = storage->length();
    // The storage skips a replacement that starts outside the text and
    // clamps one that runs past its end; the announcement follows suit.
    if (range.location < 0 || range.location > length) return;
    const int64_t end = std::min<int64_t>(length, range.location + std::max<std::ptrdiff_t>(range.length, 0));
    const TextRange clamped{range.location, static_cast<std::ptrdiff_t>(end - range.location)};
    if (clamped.length == 0 && replacement.empty()) return;
    m_highlighter->noteTextEdit(clamped, replacement, m_view->text());
    m_announced.push_back({engineRange(clamped), static_cast<wordloom::TextOffset>(replacement.size())});
}

void EditorHighlighting::textStorageDidProcessEditing(wordloom::TextStorage &storage, const wordloom::TextStorageEditing &editing)
{
    if (&storage != m_storage.get() || !m_highlighter) return; // a storage the view has let go of, or still starting
    if (!editing.hasCharacterEdits()) return; // colour writes, the highlighter's own among them
    if (programmaticEdit) {
        m_announced.clear();
        return;
    }
    bool announced = true;
    if (editing.edits) {
        for (const wordloom::TextEdit &edit : *editing.edits) {
            if (announced && !m_announced.empty() && m_announced.front() == edit) m_announced.pop_front();
            else announced = false;
            ++m_pendingEditRanges;
            m_pendingEditMaxInsert = std::max<int64_t>(m_pendingEditMaxInsert, edit.newLength);
        }
        if (!editing.edits->empty()) m_highlighter->resetPassState();
    } else {
        announced = false;
    }
    if (!m_announced.empty()) {
        // Announced replacements that never reached the storage: the tree
        // holds edits the text does not.
        announced = false;
        m_announced.clear();
    }
    if (!announced) m_unannouncedEdit = true;
    m_textChangePending = true;
    // The layout manager may learn of this change after us (or, for a
    // batch, only once its editor hands it over), so the reparse that reads
    // the visible lines waits for textDidChange or the next turn.
    scheduleTextDidChange();
}

void EditorHighlighting::scheduleTextDidChange()
{
    if (m_textChangeScheduled) return;
    m_textChangeScheduled = true;
    std::weak_ptr<EditorHighlighting *> alive = m_alive;
    mainQueue().async([alive] {
        auto strong = alive.lock();
        if (!strong || !*strong) return;
        (*strong)->m_textChangeScheduled = false;
        (*strong)->textDidChange();
    });
}

void EditorHighlighting::textDidChange()
{
    if (!m_textChangePending) return;
    m_textChangePending = false;
    if (m_unannouncedEdit) {
        m_unannouncedEdit = false;
        reparseAfterUnannouncedEdit();
    } else {
        // The visible lines first; what else the edit changed settles in
        // the edit pass, a turn later.
        m_highlighter->applyPendingEditVisibleFirst();
    }
    scheduleEditPass();
}

void EditorHighlighting::reparseAfterUnannouncedEdit()
{
    syntax::TreeSitterHighlighter &highlighter = *m_highlighter;
    // Nothing to distrust: the edit pass parses. A tree on its way back
    // after a release is distrusted: only announced edits are told to it.
    if (!highlighter.tree() && !highlighter.restoringReleasedTree()) return;
    // Every edit path announces its replacements; one that did not is a
    // fault the fresh parse must not hide.
    reportSelfRepair(editorLog(), "text changed without notice; reparsing from scratch");
    highlighter.reparseInline();
    if (highlighter.didReparseInline) return;
    // Too long to parse here: drop the tree at once, so that no later
    // incremental edit builds on it, and parse in the background.
    highlighter.setLanguageOverride(m_languageOverride, m_url, m_dark);
}

void EditorHighlighting::replaceCharacters(TextRange range, std::u16string_view replacement)
{
    wordloom::TextStorage *storage = m_storage.get();
    if (!storage) return;
    willReplaceCharacters(range, replacement);
    storage->replaceCharacters(engineRange(range), replacement);
    textDidChange();
}

void EditorHighlighting::scheduleEditPass()
{
    if (m_editPending) return;
    m_editPending = true;
    std::weak_ptr<EditorHighlighting *> alive = m_alive;
    mainQueue().async([alive] {
        auto strong = alive.lock();
        if (!strong || !*strong) return;
        (*strong)->editPass();
    });
}

void EditorHighlighting::flushEditPass()
{
    textDidChange();
    if (m_editPending) editPass();
}

void EditorHighlighting::editPass()
{
    if (!m_editPending) return;
    m_editPending = false;
    const int ranges = m_pendingEditRanges;
    const int64_t longestInsert = m_pendingEditMaxInsert;
    m_pendingEditRanges = 0;
    m_pendingEditMaxInsert = 0;
    syntax::TreeSitterHighlighter &highlighter = *m_highlighter;
    highlighter.settleEdit();
    if (highlighter.didReparseInline) {
        // The change was already reparsed and recoloured as it happened.
        highlighter.didReparseInline = false;
        return;
    }
    const bool pendingRecolor = highlighter.pendingSyncRecolor;
    highlighter.pendingSyncRecolor = false;
    highlighter.highlight(true, false, ranges > 1 || longestInsert > kLongInsertion || pendingRecolor);
}

// --- Scrolling -------------------------------------------------------------------------

void EditorHighlighting::viewportChanged()
{
    m_highlighter->handleViewportChange();
}

void EditorHighlighting::smoothScrollStep()
{
    syntax::TreeSitterHighlighter &highlighter = *m_highlighter;
    highlighter.isSmoothScrolling = true;
    std::optional<syntax::HighlightView::Viewport> viewport = m_view->viewport();
    if (!viewport) return;
    wordloom::TextLayoutManager *manager = m_layoutManager.get();
    double multiplier = manager ? manager->lineHeightMultiplier() : 1;
    if (multiplier < 1) multiplier = 1;
    const int64_t top = static_cast<int64_t>(std::floor(viewport->y / multiplier));
    // Glide colours are collected at most once per step of the top.
    if (storeIfChanged(m_lastHighlightedTop, top)) highlighter.collectGlideColors();
}

void EditorHighlighting::smoothScrollSettled()
{
    syntax::TreeSitterHighlighter &highlighter = *m_highlighter;
    highlighter.isSmoothScrolling = false;
    m_lastHighlightedTop.reset();
    highlighter.clearGlideColoredRange();
    highlighter.highlightIfNeeded();
}

void EditorHighlighting::liveScrollWillStart()
{
    syntax::TreeSitterHighlighter &highlighter = *m_highlighter;
    highlighter.isSmoothScrolling = false;
    highlighter.isLiveColoring = true;
    highlighter.clearGlideColoredRange();
    m_lastHighlightedTop.reset();
}

void EditorHighlighting::liveScrollDidEnd()
{
    syntax::TreeSitterHighlighter &highlighter = *m_highlighter;
    highlighter.isLiveColoring = false;
    highlighter.clearGlideColoredRange();
    highlighter.highlightIfNeeded();
}

// --- Settings --------------------------------------------------------------------------

void EditorHighlighting::setDark(bool dark)
{
    m_dark = dark;
    m_highlighter->setDark(dark);
}

void EditorHighlighting::setLanguageOverride(std::optional<wordloom::TreeSitterLanguage> languageOverride)
{
    m_languageOverride = languageOverride;
    m_highlighter->setLanguageOverride(languageOverride, m_url, m_dark);
}

void EditorHighlighting::fontDidChange()
{
    m_highlighter->fontDidChange();
}

void EditorHighlighting::setEditorFontFamily(std::optional<std::string> family)
{
    m_highlighter->editorFontFamily = std::move(family);
}

} // namespace tamb::editor
