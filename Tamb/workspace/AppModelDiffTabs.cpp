// The diff tabs' files beside their loads: new diff tabs and the browsing
// tab re-pointed from change to change, the whitespace and staging-side
// choices, hidden context revealed, and a closed diff reopened, with its
// document built and coloured off the main thread.

#include "workspace/AppModelDiffFiles.h"

#include "workspace/AppModel.h"

#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/SettingsDefaults.h"
#include "git/diff/DiffExpansion.h"
#include "git/diff/DiffSyntaxHighlighting.h"
#include "look/palette/SyntaxTheme.h"
#include "workspace/AppModelDiffWork.h"

namespace tamb {

namespace {

// What the background build of a reopened diff hands back.
struct ReopenedDiff {
    // Both pointers stay null when the load failed, and installReopenedDiff takes a null document
    // as the sign to open the file itself.
    std::shared_ptr<const DiffDocument> document;
    std::shared_ptr<const DiffSyntaxColoring::Precomputed> spans;
};

// Off the main thread: the diff of what the tab compares, its context not expanded, and
// its colours (whole texts when it carries them, else the shown rows).
ReopenedDiff buildReopenedDiff(const DiffSpec &compared, bool ignoresWhitespace, bool dark, const SyntaxTheme &theme,
                               const std::string &themeToken)
{
    // Works on its arguments alone and touches no tab or model state, which is what lets it run on
    // a work queue.
    ReopenedDiff built;
    auto loaded = DiffDocument::load(compared.url, compared.base, ignoresWhitespace);
    if (!loaded) return built;
    auto document = std::make_shared<const DiffDocument>(DiffExpansion::expanded(*loaded, {}));
    DiffSyntaxColoring::Precomputed colouring;
    // The tag is taken from the document that is handed back, not from `loaded`, so the colours
    // are matched to the very rows the tab will show.
    colouring.tag = DiffSyntaxColoring::Precomputed::tagFor(*document);
    colouring.dark = dark;
    colouring.themeToken = themeToken;
    std::optional<DiffSyntaxColoring::SideSpans> whole;
    if (document->sides) {
        DiffSyntaxColoring::IncrementalHighlighter incremental;
        // This highlighter lives for one call: a reopened tab has no earlier colouring to build
        // on, hence also the null for the old side's spans.
        whole = DiffSyntaxColoring::wholeFileSpans(*document, *document->sides, compared.url, theme, themeToken, dark, nullptr,
                                                   incremental);
    }
    // `whole` is empty when the document carries no side texts or wholeFileSpans gives none. The
    // shown rows are then coloured instead, and the quality keeps its default rather than
    // WholeFile.
    if (whole) {
        colouring.quality = DiffSyntaxColoring::Precomputed::Quality::WholeFile;
        colouring.spans = std::move(*whole);
    } else {
        colouring.spans = DiffSyntaxColoring::rowSpans(*document, compared.url, theme);
    }
    built.document = std::move(document);
    built.spans = std::make_shared<const DiffSyntaxColoring::Precomputed>(std::move(colouring));
    return built;
}

} // namespace

// The core and the hooks are kept by reference and must outlive this object; the window interface
// is owned.
AppModelDiffFiles::AppModelDiffFiles(AppModelCore &core, const AppModelHooks &hooks, std::unique_ptr<Window> window)
    : m_core(core), m_hooks(hooks), m_window(std::move(window))
{
}

AppModelDiffFiles::~AppModelDiffFiles() = default;

// Appearance and whitespace setting are read here, on the calling thread, and copied into the job.
// The job itself uses `this` only once it is back on the main queue and `life` has been locked.
void AppModelDiffFiles::reopenDiff(const DiffSpec &compared, const std::shared_ptr<EditorPane> &target)
{
    const DiffAppearance appearance = diffAppearance(m_hooks.appearanceIsDark && m_hooks.appearanceIsDark(), *m_core.services.defaults);
    const bool ignoresWhitespace = boolDefault(*m_core.services.defaults, "diffIgnoresWhitespace", false);
    std::weak_ptr<void> life = m_window->lifetime();
    std::weak_ptr<EditorPane> weakPane = target;
    auto main = m_core.services.mainQueue->handle();
    DispatchQueue &queue = m_core.services.subprocessQueue ? *m_core.services.subprocessQueue : subprocessQueue();
    queue.async([this, compared, ignoresWhitespace, appearance, main, life, weakPane] {
        ReopenedDiff built = buildReopenedDiff(compared, ignoresWhitespace, appearance.dark, appearance.theme, appearance.themeToken);
        DispatchQueue::asyncIfAlive(main, [this, life, weakPane, compared, built = std::move(built)] {
            // `alive` is tested before m_window is used, since the window may be gone; both locks
            // are held to the end of the block, so neither object goes during the install.
            auto alive = life.lock();
            auto target = weakPane.lock();
            if (!alive || !target || !m_window->pane(target->id)) return; // the window or the pane went meanwhile
            installReopenedDiff(compared, target, built.document, built.spans);
        });
    });
}

void AppModelDiffFiles::installReopenedDiff(const DiffSpec &compared, const std::shared_ptr<EditorPane> &target,
                                   std::shared_ptr<const DiffDocument> document,
                                   std::shared_ptr<const DiffSyntaxColoring::Precomputed> spans)
{
    // A failed load (null) and a diff without rows end the same way.
    if (!document || document->rows.empty()) {
        // The file no longer differs from its base: the file itself.
        m_window->openFileForReopen(compared.url, target);
        return;
    }
    auto tab = std::make_shared<EditorTab>(TabKind::Diff);
    tab->url = compared.url;
    // Requested and loaded spec are set alike because the document is already here: clearStaleDiff
    // compares the two and leaves such a tab alone. The tab is filled before it is inserted, so
    // the pane does not get it empty.
    tab->diffSpec = compared;
    tab->diffLoadedSpec = compared;
    tab->setDiffDocument(document);
    loadDiffBuffer(tab, *document);
    tab->diffSpans = std::move(spans);
    m_window->insertTab(target, tab);
    m_window->takeKeyboardForReopened(target, tab);
    m_window->persistTabs();
}

bool AppModelDiffFiles::isReusableDiffTab(const EditorTab &tab) const
{
    // Re-pointing a tab unloads its file buffer, so one with unsaved edits is refused. The pane
    // check matters because m_lastDiffTab can still lock a tab that has been closed but is held
    // elsewhere.
    return tab.kind == TabKind::Diff && !tab.morphedFromDocument && m_window->paneContaining(tab) && !tab.isDirty();
}

// Tries three things in order: a tab already showing this diff in any pane, a clean diff tab to
// re-point, then a new tab. `newTab` skips only the second, so asking for a new tab still brings
// forward one that matches.
void AppModelDiffFiles::openChangeDiff(const std::string &url, bool newTab)
{
    const DiffSpec compared{AppModel::canonicalURL(url), DiffBase::staging()};
    for (const auto &holder : m_core.panes)
        for (const auto &tab : holder->tabs())
            if (tab->kind == TabKind::Diff && tab->diffSpec == compared) {
                if (!(holder == m_window->activePane() && holder->isActive(*tab))) m_window->selectTab(holder, tab, false);
                m_lastDiffTab = tab;
                if (m_hooks.loadDiff) m_hooks.loadDiff(tab);
                return;
            }
    std::shared_ptr<EditorTab> reused;
    if (!newTab) {
        // The tab browsed last is preferred, then the first reusable one in the active pane, then
        // the first in the other panes in their order.
        if (auto last = m_lastDiffTab.lock(); last && isReusableDiffTab(*last)) reused = last;
        auto firstReusable = [&](const std::shared_ptr<EditorPane> &holder) -> std::shared_ptr<EditorTab> {
            for (const auto &tab : holder->tabs())
                if (isReusableDiffTab(*tab)) return tab;
            return nullptr;
        };
        if (!reused) reused = firstReusable(m_window->activePane());
        for (size_t i = 0; !reused && i < m_core.panes.size(); ++i) reused = firstReusable(m_core.panes[i]);
    }
    if (!reused) {
        auto target = m_window->activeDocumentPane();
        // The fallback to the first pane needs the pane list not to be empty.
        if (auto tab = openDiff(compared, target ? target : m_core.panes.front())) m_lastDiffTab = tab;
        return;
    }
    // One browsing tab serves change after change: the previous diff stays
    // up until the new one lands, for at most a moment.
    reused->diffSpec = compared;
    reused->url = compared.url;
    // Scroll position, revealed ranges and file buffer belong to the previous change and would be
    // wrong for the new one. diffLoadedSpec is left as it was: its difference from diffSpec is
    // what marks the shown document as stale.
    reused->diffScroll.reset();
    reused->diffExpansions.clear();
    reused->unloadDocumentBuffer();
    if (auto holder = m_window->paneContaining(*reused)) m_window->selectTab(holder, reused, false);
    if (m_hooks.loadDiff) m_hooks.loadDiff(reused);
    std::weak_ptr<EditorTab> weakTab = reused;
    // If the load lands before the delay is over, the two specs match again and clearStaleDiff
    // does nothing; otherwise the old diff is taken down.
    m_window->debounce(m_diffPlaceholderWork, kStaleDiffDelay, [this, weakTab] {
        if (auto tab = weakTab.lock()) clearStaleDiff(tab);
    });
    m_window->persistTabs();
}

void AppModelDiffFiles::cancelStaleDiffClearing()
{
    if (m_diffPlaceholderWork) m_diffPlaceholderWork->cancel();
    m_diffPlaceholderWork.reset();
}

void AppModelDiffFiles::clearStaleDiff(const std::shared_ptr<EditorTab> &tab)
{
    if (!tab || tab->kind != TabKind::Diff || tab->diffLoadedSpec == tab->diffSpec) return;
    m_diffPlaceholderWork.reset();
    // The colours go with the document they were made for.
    tab->diffSpans.reset();
    tab->setDiffDocument(nullptr);
}

// Both ends of `hidden` are included. Direction 1 reveals up to 20 lines at the bottom of the gap,
// 2 up to 20 at its top, and any other value all of it. For 10 to 100 that gives 81 to 100, 10 to
// 29, or the whole range; a gap of 20 lines or fewer opens fully each way.
void AppModelDiffFiles::expandDiff(const std::shared_ptr<EditorTab> &tab, std::pair<int, int> hidden, int direction)
{
    if (!tab || tab->kind != TabKind::Diff || !tab->diffDocument()) return;
    auto [lo, hi] = hidden;
    if (direction == 1) lo = std::max(lo, hi - 19);
    if (direction == 2) hi = std::min(hi, lo + 19);
    if (hi < lo) return;
    tab->diffExpansions.emplace_back(lo, hi);
    // The new document is built from the current one, so ranges revealed earlier stay open and
    // only the new one is passed. Documents are const and shared, hence replaced rather than
    // changed.
    tab->setDiffDocument(std::make_shared<const DiffDocument>(DiffExpansion::expanded(*tab->diffDocument(), {{lo, hi}})));
}

bool AppModelDiffFiles::diffIgnoresWhitespace() const
{
    return boolDefault(*m_core.services.defaults, "diffIgnoresWhitespace", false);
}

// An explicit side wins. A plain staging diff takes the side its loaded document reports, and
// counts as unstaged until there is one. Other bases, and tabs without a spec, have no side.
std::optional<StagingSide> AppModelDiffFiles::diffStagingSide(const EditorTab &tab)
{
    if (!tab.diffSpec) return std::nullopt;
    const DiffBase &base = tab.diffSpec->base;
    if (const auto *explicitSide = base.as<DiffBase::Side>()) return explicitSide->side;
    if (base.as<DiffBase::Staging>())
        return tab.diffDocument() && tab.diffDocument()->side ? *tab.diffDocument()->side : StagingSide::Unstaged;
    return std::nullopt;
}

void AppModelDiffFiles::setDiffStagingSide(const std::shared_ptr<EditorTab> &tab, StagingSide side)
{
    if (!tab || !tab->diffSpec) return;
    const DiffBase &base = tab->diffSpec->base;
    if (!base.as<DiffBase::Side>() && !base.as<DiffBase::Staging>()) return;
    // Compares the side in effect, so choosing the one a plain staging diff already shows leaves
    // its base unpinned and loads nothing.
    if (diffStagingSide(*tab) == side) return;
    tab->diffSpec->base = DiffBase::side(side);
    tab->diffScroll.reset();
    tab->resetDiff();
    loadDiff(tab);
    m_window->persistTabs();
}

// The pane and tab lists are copied for the loops, so a load hook that changes them cannot
// invalidate the iteration.
void AppModelDiffFiles::reloadDiffsForWhitespace()
{
    // A commit diff is never loaded twice; forgetting what every tab loaded
    // makes the next load of each compare again under the new setting.
    for (const auto &holder : std::vector(m_core.panes))
        for (const auto &tab : std::vector(holder->tabs())) {
            if (tab->kind != TabKind::Diff) continue;
            tab->diffLoadedSpec.reset();
            // Only tabs showing in their pane load now; the others have merely forgotten what they
            // loaded.
            if (holder->isActive(*tab) && m_hooks.loadDiff) m_hooks.loadDiff(tab);
        }
}

void AppModelDiffFiles::retryDiffLoad(const std::shared_ptr<EditorTab> &tab)
{
    if (!tab || tab->kind != TabKind::Diff) return;
    // Without this the tab could still count as having loaded its spec.
    tab->diffLoadedSpec.reset();
    loadDiff(tab);
}

void AppModelDiffFiles::expandDiff(const std::shared_ptr<EditorTab> &tab, const DiffExpansion::Expander &expander)
{
    if (!tab || tab->kind != TabKind::Diff || !tab->diffDocument()) return;
    // Called before the rows change, while the expander's place in the old document still holds.
    if (tab->diffArmExpansionAnchor) tab->diffArmExpansionAnchor(expander);
    const int direction = expander.direction == DiffExpansion::Direction::Up     ? 1
                          : expander.direction == DiffExpansion::Direction::Down ? 2
                                                                                 : 0;
    expandDiff(tab, {expander.hidden.first, expander.hidden.second}, direction);
}

// Looks for a match in `target` alone, so the same diff can be open in two panes; openChangeDiff
// searches them all before it comes here. Returns null only without a target.
std::shared_ptr<EditorTab> AppModelDiffFiles::openDiff(const DiffSpec &requested, std::shared_ptr<EditorPane> target)
{
    if (!target) return nullptr;
    for (const auto &tab : target->tabs())
        if (tab->kind == TabKind::Diff && tab->diffSpec == requested) {
            m_window->selectTab(target, tab, true);
            m_lastDiffTab = tab;
            if (m_hooks.loadDiff) m_hooks.loadDiff(tab);
            return tab;
        }
    auto tab = std::make_shared<EditorTab>(TabKind::Diff);
    tab->url = requested.url;
    tab->diffSpec = requested;
    m_window->insertTab(target, tab);
    // Remembered as the browsing tab, so the next openChangeDiff may re-point it.
    m_lastDiffTab = tab;
    if (m_hooks.loadDiff) m_hooks.loadDiff(tab);
    return tab;
}

} // namespace tamb
