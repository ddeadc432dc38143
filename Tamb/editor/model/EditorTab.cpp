/*
 * Holds the state of one editor tab and tells listeners when it changes. Setters for derived data
 * such as diagnostics, blame and diffs go through a comparison first, so storing an equal value
 * emits nothing. The text setters differ: they take a fresh version number before testing whether
 * anything changed. Dirty state is computed on demand from the text, the saved copy and the
 * conflict flag, and the meaning of each depends on the tab's kind and on whether its document
 * buffer is loaded.
 */
#include "editor/model/EditorTab.h"

#include "foundation/find/FindEngine.h"
#include "editor/model/UndoManager.h"
#include "foundation/ChangedField.h"
#include "foundation/Dispatch.h"
#include "foundation/RawValues.h"
#include "git/GitBlame.h"
#include "git/diff/DiffDocument.h"
#include "git/diff/DiffTabCaches.h"

#include <atomic>
#include <cmath>

namespace tamb {

std::string_view rawName(TabKind kind)
{
    switch (kind) {
    case TabKind::Document: return "document";
    case TabKind::Terminal: return "terminal";
    case TabKind::Assistant: return "assistant";
    case TabKind::Diff: return "diff";
    }
    // Reached only by a value outside the four enumerators.
    return "document";
}

std::optional<TabKind> tabKindFromRaw(std::string_view raw)
{
    // Spellings come from rawName, so the two directions cannot drift apart; a new kind has to be
    // added to this list as well as to the switch.
    return memberForRaw({TabKind::Document, TabKind::Terminal, TabKind::Assistant, TabKind::Diff}, raw,
                        [](TabKind each) { return rawName(each); });
}

std::ostream &operator<<(std::ostream &stream, TabKind kind) { return stream << rawName(kind); }

uint64_t EditorTab::nextTextVersion()
{
    // One counter serves all tabs, so a version identifies a text state across tabs too. The first
    // number handed out is 1.
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

EditorTab::EditorTab(TabKind tabKind, Uuid tabID)
    : id(tabID), kind(tabKind), textVersion(nextTextVersion()), documentBufferLoaded(tabKind == TabKind::Document)
{
}

EditorTab::~EditorTab() = default;

bool EditorTab::isDirty() const
{
    if (kind == TabKind::Terminal || kind == TabKind::Assistant) return false;
    if (kind == TabKind::Diff && !documentBufferLoaded) return false;
    // An untitled tab has no file to compare with, so a single character makes it dirty.
    if (isUntitled) return !text.empty();
    if (!fileURL()) return false;
    // A held text is an edited one, and is not written out to tell; so is
    // one whose file changed on disk under its edits, whatever it is now.
    return externalConflict || text.isHeld() || text != savedText;
}

std::optional<std::string> EditorTab::fileURL() const
{
    switch (kind) {
    case TabKind::Diff:
        // The tab's own url wins over the one in the diff spec.
        if (url) return url;
        if (diffSpec) return diffSpec->url;
        return std::nullopt;
    case TabKind::Document:
        if (isUntitled) return std::nullopt;
        return url;
    default: return std::nullopt;
    }
}

std::optional<std::string> EditorTab::unsavedText() const
{
    // Returned even when empty, so a blank untitled tab yields an empty string here although
    // isDirty is false.
    if (isUntitled) return text;
    if (text != savedText) return text;
    return std::nullopt;
}

std::optional<double> EditorTab::persistedPreviewScrollY() const
{
    // NaN compares false with 1, so the finite test is what stops it. An offset of 0.6 gives
    // nothing, 1.4 gives 1.
    if (!previewScrollY || !std::isfinite(*previewScrollY) || *previewScrollY < 1) return std::nullopt;
    return std::round(*previewScrollY);
}

void EditorTab::setDiagnostics(std::optional<DocumentDiagnostics> diagnostics)
{
    updateField(m_diagnostics, std::move(diagnostics), changed);
}

void EditorTab::setGitDiff(std::optional<DocumentGitDiff> diff)
{
    updateField(m_gitDiff, std::move(diff), changed);
}

void EditorTab::setGitDiffOnDisk(bool differs)
{
    updateField(m_gitDiffOnDisk, differs, changed);
}

void EditorTab::setBlame(std::shared_ptr<const DocumentBlame> blame)
{
    // Pointers are compared first, then contents; on equal contents the old object stays in place.
    const bool same = blame == m_blame || (blame && m_blame && *blame == *m_blame);
    if (same) return;
    m_blame = std::move(blame);
    changed.emit();
}

void EditorTab::requestWebPreviewReload(bool hard)
{
    // Counts up without an equality test, so repeated requests each register; the hard flag
    // describes only the latest.
    ++m_webPreviewReload;
    m_webPreviewReloadIsHard = hard;
    changed.emit();
}

void EditorTab::setWebPageColors(std::optional<RGBColor> background, std::optional<RGBColor> bottom,
                                 std::optional<RGBColor> themeColor)
{
    if (background == m_webPageBackground && bottom == m_webPageBackgroundBottom && themeColor == m_webPageThemeColor)
        return;
    m_webPageBackground = background;
    m_webPageBackgroundBottom = bottom;
    m_webPageThemeColor = themeColor;
    changed.emit();
}

void EditorTab::setText(std::string newText)
{
    textVersion = nextTextVersion();
    // Held text is not compared, so setting over it always stores and emits.
    if (!text.isHeld() && newText == text) return;
    text = std::move(newText);
    changed.emit();
}

void EditorTab::replaceText(std::size_t location, std::size_t length, std::string_view replacement)
{
    textVersion = nextTextVersion();
    if (text.replace(location, length, replacement)) changed.emit();
}

void EditorTab::setSharedText(TabText newText)
{
    textVersion = nextTextVersion();
    if (newText.sharesBytesWith(text)) return;
    text = std::move(newText);
    changed.emit();
}

void EditorTab::setDiffDocument(std::shared_ptr<const DiffDocument> document)
{
    const bool same = document == m_diffDocument || (document && m_diffDocument && *document == *m_diffDocument);
    if (same) return;
    m_diffDocument = std::move(document);
    changed.emit();
}

UndoManager &EditorTab::diffUndo()
{
    // Created on first use. unloadDocumentBuffer empties this manager rather than replacing it, so
    // the reference stays good.
    if (!m_diffUndo) {
        m_diffUndo = std::make_unique<UndoManager>();
        m_diffUndo->setGroupsByEvent(false);
    }
    return *m_diffUndo;
}

void EditorTab::resetDiff()
{
    // The only step here that emits, and only if a document was set.
    setDiffDocument(nullptr);
    diffSpans.reset();
    diffNewSpans.reset();
    diffLoadedSpec.reset();
    diffExpansions.clear();
}

void EditorTab::unloadDocumentBuffer()
{
    setText({});
    // Cleared along with the text so that the two match again and the emptied tab does not read as
    // edited.
    savedText.clear();
    lastModDate.reset();
    if (externalConflict) {
        externalConflict = false;
        changed.emit();
    }
    documentBufferLoaded = false;
    if (m_diffUndo) m_diffUndo->removeAllActions();
    diffUndoRun.reset();
    undoState.reset();
    restoreUndoOnLoad = false;
    viewState = FileViewState();
}

bool EditorTab::hasEditableDiff() const
{
    if (!m_diffDocument || !m_diffDocument->editable) return false;
    switch (kind) {
    case TabKind::Document: return true;
    case TabKind::Diff: return documentBufferLoaded;
    default: return false;
    }
}

int previewKind(std::string_view path)
{
    // Directories are cut off first, so the dot in "a.b/notes" is not taken for an extension.
    // "docs/README.MD" becomes "md" and returns 0, while ".md" has its dot at position 0 and
    // returns 2.
    const size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return 2;
    std::string extension(name.substr(dot + 1));
    for (char &c : extension)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (extension == "md" || extension == "markdown" || extension == "mdown" || extension == "mkd" || extension == "mdx") return 0;
    if (extension == "html" || extension == "htm" || extension == "xhtml" || extension == "svg") return 1;
    return 2;
}

} // namespace tamb
