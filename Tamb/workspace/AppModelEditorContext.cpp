// The editor context a chat's fresh turn carries: what the user is looking
// at when they send (the file with caret or selection, unsaved edits, the
// selected text, the file's problems) and where the repository stands. It
// is built anew for every turn and only ever describes the moment of
// sending; the header tells the agent so.

#include "workspace/AppModelChats.h"

#include "workspace/AppModelCore.h"
#include "workspace/AppModelServices.h"
#include "workspace/WorkspaceFeatures.h"

#include <ctime>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "git/GitContext.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/FileOperations.h"
#include "workspace-tools/mcp/EditorContext.h"

namespace tamb {

namespace {

// Builds one text block out of two optional parts, an editor part and a git part.
// editorContextBlock is the entry: it takes the editor part from the window's panes at once, has
// the git part loaded on the background queue, and joins the two on the main queue. The editor
// part is a single preview or diff line when one is chosen, else the active document's line with
// its caret or selection, the selected text and the problems. A part with nothing to tell returns
// none and drops out, and nothing is kept between calls.
constexpr size_t problemLineLimit = 20;

// Seconds between 1970-01-01 and 2001-01-01, the reference-date clock's origin.
constexpr double referenceDateOffset = 978307200;

// Looks at the last path component only, so a dot in a folder's name does not count. "a.tar.gz"
// gives "gz"; "Makefile", ".gitignore" and "name." give an empty string.
std::string pathExtension(const std::string &path)
{
    const std::string name = lastPathComponent(path);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// The path below `rootPath`, or the file's name when it lies elsewhere.
std::string pathBelowRoot(const std::string &url, const std::string &rootPath)
{
    // The closing slash keeps a sibling folder from matching: with root "/w/app", "/w/app2/x.c" is
    // not below it and comes back as "x.c".
    const std::string prefix = rootPath.ends_with('/') ? rootPath : rootPath + "/";
    if (url.starts_with(prefix)) return url.substr(prefix.size());
    return lastPathComponent(url);
}

// A problem's message on one line: split at every line separator, empty
// pieces dropped, the rest joined by single spaces.
std::string oneLine(const std::string &message)
{
    std::string result;
    std::string piece;
    // The space goes in only between two non-empty pieces, so "a\r\n\nb" becomes "a b", and
    // separators at either end leave nothing behind.
    const auto flush = [&] {
        if (piece.empty()) return;
        if (!result.empty()) result.push_back(' ');
        result += piece;
        piece.clear();
    };
    for (size_t i = 0; i < message.size(); ++i) {
        // Unsigned, because a plain char may be negative for bytes above 0x7F and would then never
        // equal 0xC2 or 0xE2.
        const unsigned char byte = static_cast<unsigned char>(message[i]);
        if (byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r') {
            flush();
            continue;
        }
        // U+0085 (C2 85), U+2028 and U+2029 (E2 80 A8/A9).
        if (byte == 0xC2 && i + 1 < message.size() && static_cast<unsigned char>(message[i + 1]) == 0x85) {
            flush();
            // Steps over the separator's second byte, which would otherwise start the next piece
            // as a stray byte; the loop's own step covers the first.
            ++i;
            continue;
        }
        if (byte == 0xE2 && i + 2 < message.size() && static_cast<unsigned char>(message[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(message[i + 2]) == 0xA8 || static_cast<unsigned char>(message[i + 2]) == 0xA9)) {
            flush();
            i += 2;
            continue;
        }
        piece.push_back(static_cast<char>(byte));
    }
    // The last piece has no separator after it, so it is added here.
    flush();
    return result;
}

// The rendered-preview or diff label of a pane's tab; none for source.
std::optional<std::string> previewContextLabel(const EditorTab &tab, const EditorPane &pane)
{
    const int content = pane.contentKind(tab);
    if (content == 1) return "diff";
    if (content != 2) return std::nullopt;
    const std::optional<std::string> url = pane.urlForTab(tab);
    // A tab without a URL takes the value 2, which lands in the default case and gets no label.
    switch (url ? previewKind(*url) : 2) {
    case 0: return "rendered markdown preview";
    case 1: return "rendered web preview";
    default: return std::nullopt;
    }
}

// A candidate without a label is a plain source document: it can win the search, but then yields
// no preview line.
struct PreviewCandidate {
    std::shared_ptr<EditorPane> pane;
    std::shared_ptr<EditorTab> tab;
    std::optional<std::string> label;
};

} // namespace

std::string AppModelChats::editorContextHeader(double secondsSince1970)
{
    // The cast drops the fraction of a second; the stamp below is in local time and shows minutes
    // only.
    const std::time_t seconds = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", &local);
    return std::string("[Editor context, current at ") + stamp +
           " \u2014 supersedes earlier ones; ambient, may be unrelated to the message below]";
}

// None without an open folder, even when a document has a file. A file outside the folder gives
// its bare name.
std::optional<std::string> AppModelChats::activeFilePath() const
{
    auto documentPane = m_window->activeDocumentPane();
    if (!documentPane || !documentPane->openedURL() || !m_core.root) return std::nullopt;
    return pathBelowRoot(*documentPane->openedURL(), m_core.root->url);
}

// Gives, for example, "  12:5 warning unused value [no-unused]". Every severity other than Error
// reads as a warning.
std::string AppModelChats::promptLine(const Diagnostic &diagnostic)
{
    std::string line = "  " + std::to_string(diagnostic.line) + ":" + std::to_string(diagnostic.column) + " " +
                       (diagnostic.severity == Diagnostic::Severity::Error ? "error" : "warning") + " " +
                       oneLine(diagnostic.message);
    if (diagnostic.ruleId) line += " [" + *diagnostic.ruleId + "]";
    return line;
}

std::optional<std::string> AppModelChats::problemsSummary() const
{
    auto tab = m_window->activeDocumentTab();
    if (!tab || !m_hooks.documentDiagnostics) return std::nullopt;
    const std::optional<DocumentDiagnostics> diagnostics = m_hooks.documentDiagnostics(*tab);
    if (!diagnostics || diagnostics->results.empty()) return std::nullopt;
    // With no document pane there is no live text to compare, so results pass only if they were
    // computed for an empty text.
    auto documentPane = m_window->activeDocumentPane();
    // Problems computed for an older text would point at the wrong lines.
    if (documentPane ? !documentPane->textEquals(diagnostics->textValue()) : !diagnostics->textValue().empty()) return std::nullopt;
    const auto &results = diagnostics->results;
    // The heading counts all results, not just those listed: 23 problems give "Problems (23):", 20
    // lines and "+3 more".
    std::string text = "Problems (" + std::to_string(results.size()) + "):";
    for (size_t i = 0; i < results.size() && i < problemLineLimit; ++i) text += "\n" + promptLine(results[i]);
    if (results.size() > problemLineLimit)
        text += "\n  \u2026 +" + std::to_string(results.size() - problemLineLimit) + " more";
    return text;
}

std::optional<std::string> AppModelChats::previewContextSummary() const
{
    const auto candidateOf = [this](const std::shared_ptr<EditorPane> &pane) -> std::optional<PreviewCandidate> {
        auto tab = pane->activeTab();
        if (!tab || m_core.collapsedPanes.contains(pane->id)) return std::nullopt;
        if (auto label = previewContextLabel(*tab, *pane)) return PreviewCandidate{pane, tab, label};
        // A plain source document ends the search: the active-file line
        // describes it.
        if (tab->kind == TabKind::Document && pane->contentKind(*tab) == 3)
            return PreviewCandidate{pane, tab, std::nullopt};
        return std::nullopt;
    };
    std::optional<PreviewCandidate> chosen;
    if (auto active = m_window->activePane()) chosen = candidateOf(active);
    // The other panes are searched only when the active one offers no candidate, for example
    // because it is collapsed. The highest focusSeq wins; on a tie the earlier pane stays.
    if (!chosen) {
        for (const auto &pane : m_core.panes) {
            auto candidate = candidateOf(pane);
            if (candidate && (!chosen || candidate->tab->focusSeq > chosen->tab->focusSeq)) chosen = std::move(candidate);
        }
    }
    if (!chosen || !chosen->label) return std::nullopt;
    const EditorTab &tab = *chosen->tab;
    const EditorPane &pane = *chosen->pane;
    const std::optional<std::string> url = tab.kind == TabKind::Diff ? tab.fileURL() : pane.urlForTab(tab);
    if (!url) return std::nullopt;
    std::string text = m_window->isInWorkspace(*url)
                           ? FileOperations::relativePath(m_core.root ? std::optional(m_core.root->url) : std::nullopt, *url)
                           : *url;
    text += " \u2022 " + *chosen->label;
    // For a pane's active document tab the pane knows about unsaved edits; a diff tab or a tab not
    // shown answers for itself.
    const bool unsaved = pane.isActive(tab) && tab.kind == TabKind::Document ? pane.isDirty() : tab.isDirty();
    if (unsaved) text += " \u2022 unsaved";
    return text;
}

std::optional<std::string> AppModelChats::editorContextSummary() const
{
    if (auto preview = previewContextSummary()) return preview;
    auto documentPane = m_window->activeDocumentPane();
    std::optional<std::string> label = activeFilePath();
    // There is no path for an untitled document, nor for any file while no folder is open; only
    // the untitled one goes on.
    if (!label) {
        if (!documentPane || !documentPane->isUntitled()) return std::nullopt;
        label = "(untitled)";
    }
    const EditorContext context = m_window->editorContext();
    std::string text = *label;
    // Points into `context`, which must outlive it. Empty spans, which are bare carets, are
    // skipped, and the first real selection is the one described.
    const EditorSelectionSpan *selection = nullptr;
    for (const EditorSelectionSpan &span : context.selections)
        if (span.length > 0) {
            selection = &span;
            break;
        }
    // A selection reads "src/a.cpp:3:1–5:9", a caret alone "src/a.cpp:3:1".
    if (selection) {
        text += ":" + std::to_string(selection->start.line) + ":" + std::to_string(selection->start.column) + "\u2013" +
                std::to_string(selection->end.line) + ":" + std::to_string(selection->end.column);
    } else if (context.cursor) {
        text += ":" + std::to_string(context.cursor->line) + ":" + std::to_string(context.cursor->column);
    }
    if (context.modified) text += " \u2022 unsaved";
    if (context.hasSelection && !context.selectedText.empty()) {
        const std::string extension =
            documentPane && documentPane->openedURL() ? pathExtension(*documentPane->openedURL()) : std::string();
        text += "\nSelection:\n```" + extension + "\n" + context.selectedText + "\n```";
    }
    if (auto problems = problemsSummary()) text += "\n" + *problems;
    return text;
}

// Runs on the background queue, called without a model instance, so it may use nothing but the
// path it is given.
std::optional<std::string> AppModelChats::gitContextSummary(const std::string &rootFolder)
{
    const std::optional<GitContext> context = GitContext::load(rootFolder);
    if (!context) return std::nullopt;
    return context->summary();
}

// Without an open folder `done` runs before this returns; otherwise it runs later on the main
// queue. It gets none when both parts are missing.
void AppModelChats::editorContextBlock(std::function<void(std::optional<std::string>)> done)
{
    // Taken before any queueing, so edits made while git runs do not change what is described.
    std::optional<std::string> editor = editorContextSummary();
    const Clock *clock = m_core.services.clock;
    const auto assemble = [clock](const std::optional<std::string> &editorPart, const std::optional<std::string> &gitPart)
        -> std::optional<std::string> {
        if (!editorPart && !gitPart) return std::nullopt;
        // The clock is read when the parts are joined, so with a folder open the stamp is from
        // after git finished. The clock is a raw pointer here and must outlive the queued work.
        std::string block = editorContextHeader(clock->secondsSinceReferenceDate() + referenceDateOffset);
        if (editorPart) block += "\n" + *editorPart;
        if (gitPart) block += "\n" + *gitPart;
        return block;
    };
    if (!m_core.root) {
        done(assemble(editor, std::nullopt));
        return;
    }
    // git may take a while: it runs off the main thread, on a copy of the
    // folder's path; the model is not touched there.
    DispatchQueue *main = m_core.services.mainQueue;
    // Mutable so that the editor text and `done` can be moved on into the second closure instead
    // of copied.
    m_core.services.backgroundQueue->async([main, folder = m_core.root->url, editor = std::move(editor), assemble,
                                               done = std::move(done)]() mutable {
        std::optional<std::string> git = gitContextSummary(folder);
        main->async([editor = std::move(editor), git = std::move(git), assemble, done = std::move(done)] {
            done(assemble(editor, git));
        });
    });
}

} // namespace tamb
