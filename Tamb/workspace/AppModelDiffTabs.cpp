// A closed diff reopened, with its document built and coloured off the main
// thread.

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
    std::shared_ptr<const DiffDocument> document;
    std::shared_ptr<const DiffSyntaxColoring::Precomputed> spans;
};

// Off the main thread: the diff of what the tab compares, its context not expanded, and
// its colours (whole texts when it carries them, else the shown rows).
ReopenedDiff buildReopenedDiff(const DiffSpec &compared, bool ignoresWhitespace, bool dark, const SyntaxTheme &theme,
                               const std::string &themeToken)
{
    ReopenedDiff built;
    auto loaded = DiffDocument::load(compared.url, compared.base, ignoresWhitespace);
    if (!loaded) return built;
    auto document = std::make_shared<const DiffDocument>(DiffExpansion::expanded(*loaded, {}));
    DiffSyntaxColoring::Precomputed colouring;
    colouring.tag = DiffSyntaxColoring::Precomputed::tagFor(*document);
    colouring.dark = dark;
    colouring.themeToken = themeToken;
    std::optional<DiffSyntaxColoring::SideSpans> whole;
    if (document->sides) {
        DiffSyntaxColoring::IncrementalHighlighter incremental;
        whole = DiffSyntaxColoring::wholeFileSpans(*document, *document->sides, compared.url, theme, themeToken, dark, nullptr,
                                                   incremental);
    }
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

void AppModelDocuments::reopenDiff(const DiffSpec &compared, const std::shared_ptr<EditorPane> &target)
{
    const DiffAppearance appearance = diffAppearance(model().hooks.appearanceIsDark && model().hooks.appearanceIsDark(), *m_core.services.defaults);
    const bool ignoresWhitespace = boolDefault(*m_core.services.defaults, "diffIgnoresWhitespace", false);
    std::weak_ptr<AppModel> weak = model().weak_from_this();
    std::weak_ptr<EditorPane> weakPane = target;
    auto main = m_core.services.mainQueue->handle();
    DispatchQueue &queue = m_core.services.subprocessQueue ? *m_core.services.subprocessQueue : subprocessQueue();
    queue.async([compared, ignoresWhitespace, appearance, main, weak, weakPane] {
        ReopenedDiff built = buildReopenedDiff(compared, ignoresWhitespace, appearance.dark, appearance.theme, appearance.themeToken);
        DispatchQueue::asyncIfAlive(main, [weak, weakPane, compared, built = std::move(built)] {
            auto model = weak.lock();
            auto target = weakPane.lock();
            if (!model || !target || !model->panesAndTabs().pane(target->id)) return; // the window or the pane went meanwhile
            model->installReopenedDiff(compared, target, built.document, built.spans);
        });
    });
}

void AppModelDocuments::installReopenedDiff(const DiffSpec &compared, const std::shared_ptr<EditorPane> &target,
                                   std::shared_ptr<const DiffDocument> document,
                                   std::shared_ptr<const DiffSyntaxColoring::Precomputed> spans)
{
    if (!document || document->rows.empty()) {
        // The file no longer differs from its base: the file itself.
        model().openFile(compared.url, OpenRequest{true, true, true, target});
        return;
    }
    auto tab = std::make_shared<EditorTab>(TabKind::Diff);
    tab->url = compared.url;
    tab->diffSpec = compared;
    tab->diffLoadedSpec = compared;
    tab->setDiffDocument(document);
    loadDiffBuffer(tab, *document);
    tab->diffSpans = std::move(spans);
    insertTab(target, tab);
    takeKeyboardForReopened(target, tab);
    model().persistence().persistTabs();
}

bool AppModelDocuments::isReusableDiffTab(const EditorTab &tab) const
{
    return tab.kind == TabKind::Diff && !tab.morphedFromDocument && model().panesAndTabs().paneContaining(tab) && !tab.isDirty();
}

void AppModelDocuments::openChangeDiff(const std::string &url, bool newTab)
{
    const DiffSpec compared{AppModel::canonicalURL(url), DiffBase::staging()};
    for (const auto &holder : m_core.panes)
        for (const auto &tab : holder->tabs())
            if (tab->kind == TabKind::Diff && tab->diffSpec == compared) {
                if (!(holder == model().activePane() && holder->isActive(*tab))) model().selectTab(holder, tab);
                m_lastDiffTab = tab;
                if (model().hooks.loadDiff) model().hooks.loadDiff(tab);
                return;
            }
    std::shared_ptr<EditorTab> reused;
    if (!newTab) {
        if (auto last = m_lastDiffTab.lock(); last && isReusableDiffTab(*last)) reused = last;
        auto firstReusable = [&](const std::shared_ptr<EditorPane> &holder) -> std::shared_ptr<EditorTab> {
            for (const auto &tab : holder->tabs())
                if (isReusableDiffTab(*tab)) return tab;
            return nullptr;
        };
        if (!reused) reused = firstReusable(model().activePane());
        for (size_t i = 0; !reused && i < m_core.panes.size(); ++i) reused = firstReusable(m_core.panes[i]);
    }
    if (!reused) {
        auto target = model().activeDocumentPane();
        if (auto tab = openDiff(compared, target ? target : m_core.panes.front())) m_lastDiffTab = tab;
        return;
    }
    // One browsing tab serves change after change: the previous diff stays
    // up until the new one lands, for at most a moment.
    reused->diffSpec = compared;
    reused->url = compared.url;
    reused->diffScroll.reset();
    reused->diffExpansions.clear();
    reused->unloadDocumentBuffer();
    if (auto holder = model().panesAndTabs().paneContaining(*reused)) model().selectTab(holder, reused);
    if (model().hooks.loadDiff) model().hooks.loadDiff(reused);
    std::weak_ptr<EditorTab> weakTab = reused;
    model().debounce(m_diffPlaceholderWork, kStaleDiffDelay, [weakTab](AppModel &model) {
        if (auto tab = weakTab.lock()) model.clearStaleDiff(tab);
    });
    model().persistence().persistTabs();
}

void AppModelDocuments::cancelStaleDiffClearing()
{
    if (m_diffPlaceholderWork) m_diffPlaceholderWork->cancel();
    m_diffPlaceholderWork.reset();
}

void AppModelDocuments::clearStaleDiff(const std::shared_ptr<EditorTab> &tab)
{
    if (!tab || tab->kind != TabKind::Diff || tab->diffLoadedSpec == tab->diffSpec) return;
    m_diffPlaceholderWork.reset();
    tab->diffSpans.reset();
    tab->setDiffDocument(nullptr);
}

void AppModelDocuments::expandDiff(const std::shared_ptr<EditorTab> &tab, std::pair<int, int> hidden, int direction)
{
    if (!tab || tab->kind != TabKind::Diff || !tab->diffDocument()) return;
    auto [lo, hi] = hidden;
    if (direction == 1) lo = std::max(lo, hi - 19);
    if (direction == 2) hi = std::min(hi, lo + 19);
    if (hi < lo) return;
    tab->diffExpansions.emplace_back(lo, hi);
    tab->setDiffDocument(std::make_shared<const DiffDocument>(DiffExpansion::expanded(*tab->diffDocument(), {{lo, hi}})));
}

} // namespace tamb
