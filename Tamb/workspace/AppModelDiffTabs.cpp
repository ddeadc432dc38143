// A closed diff reopened, with its document built and coloured off the main
// thread.

#include "workspace/AppModel.h"

#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "git/diff/DiffExpansion.h"
#include "git/diff/DiffSyntaxHighlighting.h"
#include "settings/SyntaxTheme.h"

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

void AppModel::reopenDiff(const DiffSpec &compared, const std::shared_ptr<EditorPane> &target)
{
    const bool dark = hooks.appearanceIsDark && hooks.appearanceIsDark();
    const SyntaxTheme theme = SyntaxTheme::current(dark);
    const std::string themeToken = DiffSyntaxColoring::themeToken(*m_services.defaults, dark);
    const bool ignoresWhitespace = m_services.defaults->boolean("diffIgnoresWhitespace", false);
    std::weak_ptr<AppModel> weak = weak_from_this();
    std::weak_ptr<EditorPane> weakPane = target;
    auto main = m_services.mainQueue->handle();
    DispatchQueue &queue = m_services.subprocessQueue ? *m_services.subprocessQueue : subprocessQueue();
    queue.async([compared, ignoresWhitespace, dark, theme, themeToken, main, weak, weakPane] {
        ReopenedDiff built = buildReopenedDiff(compared, ignoresWhitespace, dark, theme, themeToken);
        DispatchQueue::asyncIfAlive(main, [weak, weakPane, compared, built = std::move(built)] {
            auto model = weak.lock();
            auto target = weakPane.lock();
            if (!model || !target || !model->pane(target->id)) return; // the window or the pane went meanwhile
            model->installReopenedDiff(compared, target, built.document, built.spans);
        });
    });
}

void AppModel::installReopenedDiff(const DiffSpec &compared, const std::shared_ptr<EditorPane> &target,
                                   std::shared_ptr<const DiffDocument> document,
                                   std::shared_ptr<const DiffSyntaxColoring::Precomputed> spans)
{
    if (!document || document->rows.empty()) {
        // The file no longer differs from its base: the file itself.
        openFile(compared.url, OpenRequest{true, true, true, target});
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
    persistTabs();
}

} // namespace tamb
