// Following links clicked in a text: external addresses leave for the
// system; file paths, with their line anchors, resolve inside the
// workspace and open with a reveal.

#include "workspace/AppModel.h"
#include "workspace/AppModelLinks.h"
#include "workspace-tools/file-index/WorkspaceFileIndex.h"
#include "foundation/PathComponents.h"
#include "foundation/WhiteSpace.h"

#include <QDir>
#include <QUrl>

#include <algorithm>
#include <array>
#include <filesystem>

namespace tamb {

namespace {

// Decides which links leave for the system. The scheme is compared without regard to case, and
// anything outside the list, such as file:, is left to be tried as a workspace path.
bool hasExternalScheme(const std::string &text)
{
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid()) return false;
    static const std::array<QString, 5> schemes = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                                                   QStringLiteral("ftp"), QStringLiteral("ftps")};
    return std::find(schemes.begin(), schemes.end(), url.scheme().toLower()) != schemes.end();
}

// A positive decimal number filling the whole text.
std::optional<int> positiveNumber(std::string_view text)
{
    // Nine digits at most keeps the sum below inside an int: 999999999 fits, while ten digits
    // might not.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value <= 0) return std::nullopt;
    return value;
}

} // namespace

std::optional<AppModelLinks::LinkPosition> AppModelLinks::parseLineAnchor(std::string_view fragment)
{
    if (fragment.starts_with('#')) fragment.remove_prefix(1);
    if (!fragment.starts_with('L')) return std::nullopt;
    fragment.remove_prefix(1);
    // The dash is looked for before the C, so a range with columns such as "L10C5-L12" fails here,
    // because "10C5" is not a plain number.
    if (const size_t dash = fragment.find('-'); dash != std::string_view::npos) {
        const auto first = positiveNumber(fragment.substr(0, dash));
        std::string_view rest = fragment.substr(dash + 1);
        if (rest.starts_with('L')) rest.remove_prefix(1);
        const auto last = positiveNumber(rest);
        if (!first || !last) return std::nullopt;
        // A backward range shrinks to its first line: "L20-L10" becomes 20 to 20.
        return LinkPosition{*first, std::max(*first, *last), std::nullopt};
    }
    if (const size_t column = fragment.find('C'); column != std::string_view::npos) {
        const auto line = positiveNumber(fragment.substr(0, column));
        const auto at = positiveNumber(fragment.substr(column + 1));
        if (!line || !at) return std::nullopt;
        return LinkPosition{*line, std::nullopt, *at};
    }
    const auto line = positiveNumber(fragment);
    if (!line) return std::nullopt;
    return LinkPosition{*line, std::nullopt, std::nullopt};
}

// Turns a link's path into an existing regular file inside the workspace, or inside the document's
// folder when no workspace is open. Candidates are tried in order and the first that passes wins;
// the file index is asked only after they all fail. With neither a workspace nor an open document
// there is no base, and nothing resolves.
std::optional<std::string> AppModelLinks::resolveLinkPath(const std::string &rawPath, const EditorPane &pane) const
{
    const std::string path = QUrl::fromPercentEncoding(QByteArray::fromStdString(rawPath)).toStdString();
    if (path.empty()) return std::nullopt;
    std::optional<std::filesystem::path> documentFolder;
    if (pane.openedURL()) documentFolder = std::filesystem::path(*pane.openedURL()).parent_path();
    std::optional<std::filesystem::path> base;
    if (m_core.workspaceRoot) base = std::filesystem::path(*m_core.workspaceRoot);
    else if (documentFolder) base = documentFolder;
    if (!base) return std::nullopt;
    const std::filesystem::path root = base->lexically_normal();
    std::string expanded = path;
    if (expanded.starts_with('~')) expanded = QDir::homePath().toStdString() + expanded.substr(1);

    std::vector<std::filesystem::path> candidates;
    if (expanded.starts_with('/')) {
        // An absolute path is tried as written, then as relative to the root: with root /w,
        // "/src/a.c" lies outside, so /w/src/a.c is tried next.
        candidates.push_back(expanded);
        candidates.push_back(root / expanded.substr(1));
    } else {
        // The document's own folder comes before the root, so a file beside the document wins over
        // one of the same relative path at the top.
        candidates.push_back(documentFolder.value_or(root) / expanded);
        candidates.push_back(root / expanded);
    }
    // Inside by where it really lies: a link in the workspace leading out
    // (to /etc, say) does not make /etc/passwd a workspace file.
    std::error_code rootError;
    const std::filesystem::path realRoot = std::filesystem::canonical(root, rootError);
    const auto inside = [&](const std::filesystem::path &candidate) {
        std::error_code error;
        // The cheap test on the written path comes first; folders and missing files also stop
        // here.
        if (!isPathAtOrBelow(candidate.string(), root.string()) || !std::filesystem::is_regular_file(candidate, error)) return false;
        const std::filesystem::path real = std::filesystem::canonical(candidate, error);
        // If either path cannot be made canonical the answer is no, so a root that fails to
        // resolve rejects every candidate.
        return !error && !rootError && isPathAtOrBelow(real.string(), realRoot.string());
    };
    for (std::filesystem::path candidate : candidates) {
        // Dots must be folded before the prefix test: /w/../etc/x would otherwise appear to start
        // with /w.
        candidate = candidate.lexically_normal();
        if (inside(candidate)) return candidate.string();
    }
    // A path the text names only partly ("widget.c" for src/ui/widget.c):
    // the workspace's file listing may know the one file it means.
    if (m_core.workspaceRoot && m_core.fileIndex) {
        if (const auto listed = m_core.fileIndex->resolve(expanded, root.string())) {
            const std::filesystem::path found = std::filesystem::path(*listed).lexically_normal();
            // What the index offers passes the same inside check as the candidates, so a stale
            // listing cannot produce a missing file.
            if (inside(found)) return found.string();
        }
    }
    return std::nullopt;
}

std::optional<AppModelLinks::FileLink> AppModelLinks::resolveFileLink(const std::string &link, const EditorPane &pane) const
{
    const std::string text = std::string(trimmed(link, WhiteSpace::Ascii));
    if (text.empty()) return std::nullopt;
    std::optional<LinkPosition> position;
    // The anchor is optional: one that does not parse leaves the position empty, and the file
    // still opens.
    if (const size_t hash = text.find('#'); hash != std::string::npos) position = parseLineAnchor(std::string_view(text).substr(hash + 1));
    // The path is cut at the first # or ? before percent-decoding, so a %23 in a file name
    // survives as part of the name. A bare "#L5" leaves an empty path, which resolves to nothing.
    const std::string path = text.substr(0, text.find_first_of("#?"));
    const auto resolved = resolveLinkPath(path, pane);
    if (!resolved) return std::nullopt;
    return FileLink{*resolved, position};
}

bool AppModel::linkTargetsOtherFile(const std::string &link, const EditorPane &pane) const
{
    return m_links.resolveFileLink(link, pane).has_value();
}

// Finds a pane beside the document pane, or beside the active one if there is none. The neighbour
// is taken unless it is the pane to avoid; otherwise the base is split if it can be. Null means no
// room, and openLink then falls back to opening in the usual place.
std::shared_ptr<EditorPane> AppModelDocuments::otherPane(const std::shared_ptr<EditorPane> &avoid)
{
    auto base = model().activeDocumentPane();
    if (!base) base = model().activePane();
    if (!base) return nullptr;
    if (auto next = model().panesAndTabs().adjacentPane(base, +1); next && next != avoid) return next;
    if (!model().panesAndTabs().canSplitPane(*base, SplitOrientation::Horizontal)) return nullptr;
    return model().panesAndTabs().splitPane(base, SplitOrientation::Horizontal, false);
}

void AppModel::openLink(const std::string &link, const std::shared_ptr<EditorPane> &pane, OpenLanding landing)
{
    const std::string text = std::string(trimmed(link, WhiteSpace::Ascii));
    if (text.empty() || !pane) return;
    if (hasExternalScheme(text)) {
        // The browser cannot be asked to stay behind here: both landings
        // open the address the same way.
        if (hooks.openExternalURL) hooks.openExternalURL(text);
        return;
    }
    const auto file = m_links.resolveFileLink(text, *pane);
    if (!file) return;
    if (landing == OpenLanding::otherPane) {
        // A file another pane already shows comes to its front there: a
        // split made for it would stay empty, the reveal staged in it, while
        // the open picks the tab that shows the file.
        std::shared_ptr<EditorPane> showing;
        // The first other pane holding the file is taken, but a later one with the file already in
        // front replaces it.
        for (const auto &[each, tab] : bufferTabsShowing(canonicalURL(file->path)))
            if (each != activePane() && (!showing || each->activeTab() == tab)) showing = each;
        if (auto other = showing ? showing : otherPane(activePane())) {
            std::optional<FileDropIntent> intent;
            if (file->position) {
                FileDropIntent location;
                location.kind = FileDropIntent::Kind::Location;
                location.path = file->path;
                location.line = file->position->line;
                location.endLine = file->position->endLine;
                // Anchors count columns from one and the reveal from zero: C5 becomes 4, and no
                // column means 0.
                location.column = file->position->column ? std::max(*file->position->column - 1, 0) : 0;
                intent = std::move(location);
            }
            openFileInPane(file->path, other, intent);
            return;
        }
    }
    if (!file->position) {
        OpenRequest request;
        request.focusAfterLoad = true;
        request.focusEditor = true;
        openFile(file->path, request);
        return;
    }
    const AppModelLinks::LinkPosition &position = *file->position;
    EditorPane::StagedReveal reveal;
    reveal.line = position.line;
    reveal.center = true;
    reveal.url = canonicalURL(file->path);
    // Only a range that spans more than one line is staged as a range; "L10-L10" is handled like
    // "L10" and may be revealed in place.
    if (position.endLine && *position.endLine > position.line) {
        reveal.endLine = position.endLine;
    } else {
        reveal.column = position.column ? std::max(*position.column - 1, 0) : 0;
        auto document = activeDocumentPane();
        auto tab = document ? document->activeTab() : nullptr;
        // In place needs the same file open in a tab that is not previewing, with its reveal
        // callback set. Otherwise the reveal is staged. Both URLs are made canonical so that two
        // spellings of one file compare equal.
        const bool inPlace = document && document->openedURL() && canonicalURL(*document->openedURL()) == reveal.url && tab &&
                             !tab->previewing && document->revealRange;
        if (inPlace) {
            document->revealRange(reveal.line, reveal.column, 0, true, true, std::nullopt);
            return;
        }
    }
    auto target = activeDocumentPane();
    if (!target) target = activePane();
    stageReveal(target ? target : pane, std::move(reveal));
}

} // namespace tamb

namespace tamb {

namespace {
// Beyond this the epoch simply moves.
constexpr std::size_t kMissingImageLimit = 128;
} // namespace

bool AppModel::resolveChatPath(const std::string &path)
{
    std::shared_ptr<EditorPane> pane = activeDocumentPane();
    if (!pane) pane = activePane();
    if (!pane) {
        // With no pane there is nothing to resolve against, so the path is noted, and
        // pathResolveEpoch tries it again once a pane exists.
        noteUnresolvedPath(path);
        return false;
    }
    // An answer holds until the folder's files change (the file index's
    // listing, or a watcher batch outside .git, as the epoch judges) or the
    // paths are read from another place.
    ChatPathRecord::Basis basis{(m_core.fileIndex ? int64_t(m_core.fileIndex->generation()) : 0) + m_chatPaths.folderFilesGeneration(),
                                m_core.workspaceRoot, pane->openedURL()};
    return m_chatPaths.resolve(path, std::move(basis),
                               [&](const std::string &asked) { return linkTargetsOtherFile(asked, *pane); });
}

void AppModel::noteUnresolvedPath(const std::string &path)
{
    m_chatPaths.noteUnresolved(path);
}

// Gives the epoch for the current folder generation. The callback answers whether something has
// changed for paths or images that failed before: one noted path that now resolves is enough, and
// so is an overflowed record.
int64_t AppModel::pathResolveEpoch()
{
    const int64_t generation = int64_t(m_core.fileIndex->generation()) + m_chatPaths.folderFilesGeneration();
    return m_chatPaths.epoch(generation, [&] {
        if (m_chatPaths.overflowed()) return true;
        if (hooks.missingChatImageCount && hooks.missingChatImageCount() >= kMissingImageLimit) return true;
        std::shared_ptr<EditorPane> pane = activeDocumentPane();
        if (!pane) pane = activePane();
        if (pane)
            for (const std::string &path : m_chatPaths.unresolvedPaths())
                if (linkTargetsOtherFile(path, *pane)) return true;
        // Reached only when no earlier test returned true, so the images hook is not called on
        // those paths. An unset hook counts as no change.
        return hooks.forgetFoundChatImages && hooks.forgetFoundChatImages();
    });
}

} // namespace tamb
