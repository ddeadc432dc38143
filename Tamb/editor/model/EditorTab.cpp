#include "editor/model/EditorTab.h"

#include "editor/find/FindEngine.h"
#include "git/GitBlame.h"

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
    return "document";
}

std::optional<TabKind> tabKindFromRaw(std::string_view raw)
{
    for (TabKind kind : {TabKind::Document, TabKind::Terminal, TabKind::Assistant, TabKind::Diff})
        if (rawName(kind) == raw) return kind;
    return std::nullopt;
}

std::ostream &operator<<(std::ostream &stream, TabKind kind) { return stream << rawName(kind); }

uint64_t EditorTab::nextTextVersion()
{
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

EditorTab::EditorTab(TabKind tabKind, Uuid tabID) : id(tabID), kind(tabKind), textVersion(nextTextVersion()) {}

bool EditorTab::isDirty() const
{
    if (kind == TabKind::Terminal || kind == TabKind::Assistant) return false;
    if (kind == TabKind::Diff && !documentBufferLoaded) return false;
    if (isUntitled) return !text.empty();
    if (!fileURL()) return false;
    return text != savedText;
}

std::optional<std::string> EditorTab::fileURL() const
{
    switch (kind) {
    case TabKind::Diff:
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
    if (isUntitled) return text;
    if (text != savedText) return text;
    return std::nullopt;
}

std::optional<double> EditorTab::persistedPreviewScrollY() const
{
    if (!previewScrollY || !std::isfinite(*previewScrollY) || *previewScrollY < 1) return std::nullopt;
    return std::round(*previewScrollY);
}

void EditorTab::setDiagnostics(std::optional<DocumentDiagnostics> diagnostics)
{
    if (diagnostics == m_diagnostics) return;
    m_diagnostics = std::move(diagnostics);
    changed.emit();
}

void EditorTab::setGitDiff(std::optional<DocumentGitDiff> diff)
{
    if (diff == m_gitDiff) return;
    m_gitDiff = std::move(diff);
    changed.emit();
}

void EditorTab::setGitDiffOnDisk(bool differs)
{
    if (differs == m_gitDiffOnDisk) return;
    m_gitDiffOnDisk = differs;
    changed.emit();
}

void EditorTab::setBlame(std::shared_ptr<const DocumentBlame> blame)
{
    const bool same = blame == m_blame || (blame && m_blame && *blame == *m_blame);
    if (same) return;
    m_blame = std::move(blame);
    changed.emit();
}

void EditorTab::requestWebPreviewReload(bool hard)
{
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

int previewKind(std::string_view path)
{
    const size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return 2;
    std::string extension(name.substr(dot + 1));
    for (char &c : extension)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (extension == "md" || extension == "markdown" || extension == "mdown" || extension == "mkd") return 0;
    if (extension == "html" || extension == "htm" || extension == "svg") return 1;
    return 2;
}

} // namespace tamb
