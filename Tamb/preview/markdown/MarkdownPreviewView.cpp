/*
 * Shows a tab's markdown as a scrollable rendered page and ties it to the pane, the workspace
 * model and the tab's find engine. Rendering reads the current text and folder, builds new prose
 * with its link and menu actions, lays the page out, and then tries to return to the saved scroll
 * place. A refresh renders again only if the text or something in the render key changed. The
 * scroll place and the find engine are kept on the tab, so they outlast this view, while the
 * callbacks given to others hold weak references and do nothing useful once their targets are
 * gone.
 */
#include "preview/markdown/MarkdownPreviewView.h"

#include "foundation/ask/SelectionAskContext.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/transcript/view/MarkdownProse.h"
#include "editor/host/SelectionAskActions.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "look/palette/EditorPalette.h"
#include "foundation/PathComponents.h"
#include "assistant/ui/transcript/CodeWrapState.h"
#include "preview/markdown/MarkdownPreviewFinder.h"
#include "preview/markdown/MarkdownPreviewPage.h"
#include "preview/PreviewWorkspace.h"
#include "preview/PreviewedDocument.h"
#include "editor/view/DocMenu.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QScrollBar>

#include <charconv>
#include <cmath>

namespace tamb {

namespace {

// A double in its shortest form that reads back, a whole number with ".0".
std::string decimal(double value)
{
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    // The shortest form of 14.0 is "14", which becomes "14.0" here; "14.5" and exponent forms such
    // as "1e+20" stay as they are.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

} // namespace

// The limit follows the text size, not the raw body size: a text size of 14 gives 14 × 0.47 × 120
// = 789.6, rounded to 790.
double MarkdownPreviewView::columnLimit(double bodySize) { return std::round(textSize(bodySize) * 0.47 * 120); }

// A body size of 14, dark, theme "t" and folder "/a" give "14.0|true|t|/a". The folder belongs in
// the key because the page's actions are built with it, so a document that moves must render again
// even when its text is the same.
std::string MarkdownPreviewView::renderKey(double bodySize, bool dark, const std::string &themeKey, const std::string &folder)
{
    return decimal(bodySize) + "|" + (dark ? "true" : "false") + "|" + themeKey + "|" + folder;
}

MarkdownPreviewView::MarkdownPreviewView(std::shared_ptr<PreviewWorkspace> model, std::shared_ptr<EditorPane> pane, std::shared_ptr<EditorTab> tab,
                                         Settings settings, QWidget *parent)
    : QScrollArea(parent)
    , m_model(model)
    , m_pane(pane)
    , m_tab(tab)
    , m_tabID(tab ? tab->id : Uuid())
    , m_settings(std::move(settings))
    , m_page(new MarkdownPreviewPage)
    , m_finder(std::make_shared<MarkdownPreviewFinder>())
{
    setObjectName(QStringLiteral("markdownPreview"));
    setFrameShape(QFrame::NoFrame);
    // The page sets its own size in layOut, with a height that follows from the prose, so the
    // scroll area must not resize it.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    setWidget(m_page);
    // The view takes no focus itself; focus given to it passes to the page, where the selection
    // lives.
    setFocusProxy(m_page);
    m_finder->view = this;
    std::weak_ptr<EditorTab> weakTab = tab;
    std::weak_ptr<EditorPane> weakPane = pane;
    // The active tab's text is read from the pane, any other tab's from the copy the tab holds.
    // Once the tab is gone the text is empty, which also empties the finder's cache.
    m_finder->source = [weakTab, weakPane] {
        const auto strongTab = weakTab.lock();
        if (!strongTab) return std::string();
        const auto strongPane = weakPane.lock();
        if (strongPane && strongPane->isActive(*strongTab)) return strongPane->text();
        return strongTab->text.str();
    };
    // A press on the page activates the pane; the press's gesture puts the
    // find marks away.
    std::weak_ptr<PreviewWorkspace> weakModel = model;
    m_finder->watchTextGestures();
    m_page->onActivate = [weakModel, weakPane] {
        const auto strongModel = weakModel.lock();
        const auto strongPane = weakPane.lock();
        if (strongModel && strongPane) strongModel->activatePreviewPane(strongPane);
    };
    if (tab) {
        // The newer of the two forms in use here, the pair, wins over the single number; only its
        // vertical part is restored.
        if (tab->previewScroll) m_restore = tab->previewScroll->second;
        else if (tab->previewScrollY) m_restore = *tab->previewScrollY;
    }
    // Once the saved place is reached (or given up), every scroll is kept on the tab.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Laying out and restoring move the scroll bar as well. While a restore is pending those
        // values are ignored, or a page still too short would overwrite the saved place with a
        // smaller one.
        if (m_restore) return;
        if (const auto strongTab = m_tab.lock()) strongTab->previewScroll = std::pair<double, double>(0, value);
    });
    // Rendering comes first because attaching the finder hands on the render key that rendering
    // sets.
    render();
    attachFinder();
}

MarkdownPreviewView::~MarkdownPreviewView()
{
    // The hooks are cleared here as well as on hiding: when the base class's destructor runs, this
    // class's hideEvent can no longer be called.
    unregisterPaneHooks();
    // The engine belongs to the tab and may by now serve another view's finder, so its target is
    // cleared only if it is still this one.
    if (const auto engine = this->engine(); engine && engine->target() == m_finder) engine->setTarget({});
}

std::shared_ptr<ProseFindEngine> MarkdownPreviewView::engine() const
{
    const auto tab = m_tab.lock();
    return tab ? std::dynamic_pointer_cast<ProseFindEngine>(tab->previewFind) : nullptr;
}

std::string MarkdownPreviewView::currentText() const { return m_finder->source(); }

std::optional<std::string> MarkdownPreviewView::documentPath() const { return previewedDocument(m_tab, m_pane); }

std::string MarkdownPreviewView::documentFolder() const
{
    const auto tab = m_tab.lock();
    const auto pane = m_pane.lock();
    // The pane's answer for the tab comes first, and the tab's own path is the fallback. A
    // document with neither has an empty folder.
    std::optional<std::string> url = tab && pane ? pane->urlForTab(*tab) : std::nullopt;
    if (!url && tab) url = tab->url;
    return url ? parentFolder(*url) : std::string();
}

// Builds the actions that links, paths, commits and menus in the prose call. Each handler locks
// its weak references when it runs and returns nothing, false or an empty list if one has expired,
// so prose that holds these actions keeps neither the model nor the pane alive.
std::shared_ptr<const AssistantOpenActions> MarkdownPreviewView::openActions()
{
    auto open = std::make_shared<AssistantOpenActions>();
    std::weak_ptr<PreviewWorkspace> weakModel = m_model;
    std::weak_ptr<EditorPane> weakPane = m_pane;
    open->openFile = [weakModel](const std::string &path) {
        if (const auto model = weakModel.lock()) model->openLinkedFile(path);
    };
    open->openLink = [weakModel, weakPane](const std::string &href, OpenLanding landing) {
        const auto model = weakModel.lock();
        const auto pane = weakPane.lock();
        if (model && pane) model->followPreviewLink(href, pane, landing);
    };
    open->resolvePath = [weakModel, weakPane](const std::string &path) {
        const auto model = weakModel.lock();
        const auto pane = weakPane.lock();
        return model && pane && model->previewLinkTargetsFile(path, *pane);
    };
    open->resolveLinkFile = [weakModel, weakPane](const std::string &href) -> std::optional<AssistantLinkFile> {
        const auto model = weakModel.lock();
        const auto pane = weakPane.lock();
        if (!model || !pane) return std::nullopt;
        auto path = model->previewLinkFilePath(href, *pane);
        if (!path) return std::nullopt;
        return AssistantLinkFile{std::move(*path), std::nullopt};
    };
    open->resolveToken = documentFolder();
    // Commit hashes in the page resolve in the document's repository and
    // open there.
    const auto tab = m_tab.lock();
    const auto pane = m_pane.lock();
    std::optional<std::string> document = tab && pane ? pane->urlForTab(*tab) : std::nullopt;
    if (!document && tab) document = tab->url;
    // The path is copied into the handler, so a commit opens for the document as it was at this
    // render. Without a path no commit source is set.
    if (document)
        open->commitHover = CommitHoverSource{*document, [weakModel, url = *document](const BlameCommit &commit) {
                                                  if (const auto model = weakModel.lock()) model->showPreviewCommit(commit, url);
                                              }};
    open->selectionAskItems = [weakModel, weakPane]() -> QList<QAction *> {
        const auto model = weakModel.lock();
        const auto pane = weakPane.lock();
        if (!model || !pane) return {};
        return selectionAskActions(model->previewAskMenuItems(pane));
    };
    open->linkMenuItems = [weakModel, weakPane](const std::string &link) -> QList<QAction *> {
        const auto model = weakModel.lock();
        const auto pane = weakPane.lock();
        if (!model || !pane) return {};
        return makeDocMenuItems(model->previewLinkMenuEntries(link, pane), nullptr);
    };
    open->activatePane = [weakModel, weakPane] {
        const auto model = weakModel.lock();
        const auto pane = weakPane.lock();
        if (model && pane) model->activatePreviewPane(pane);
    };
    return open;
}

void MarkdownPreviewView::refresh(Settings settings)
{
    // Both comparisons must be made before the new settings replace the old ones.
    const bool keyChanged = settings.bodySize != m_settings.bodySize || settings.dark != m_settings.dark || settings.themeKey != m_settings.themeKey;
    const bool insetsChanged = settings.topInset != m_settings.topInset || settings.bottomInset != m_settings.bottomInset;
    m_settings = std::move(settings);
    const std::string text = currentText();
    const std::string folder = documentFolder();
    const bool textChanged = text != m_text;
    // Comparing the whole key also catches a changed folder, which the settings alone do not show.
    if (textChanged || keyChanged || renderKey(m_settings.bodySize, m_settings.dark, m_settings.themeKey, folder) != m_renderedKey) render();
    else if (insetsChanged) {
        m_page->setMetrics(columnLimit(m_settings.bodySize), chromeOver(), m_settings.bottomInset, m_settings.dark);
        m_page->layOut(viewport()->width());
    }
    if (keyChanged) attachFinder();
    // An edit searches again shortly, without scrolling.
    else if (textChanged)
        if (const auto engine = this->engine()) engine->scheduleRefresh();
}

// Rebuilds the page from the current text. The order matters: the metrics and the prose must be in
// place before layOut, which measures with them, and the restore comes last because the scroll
// range depends on the height laid out.
void MarkdownPreviewView::render()
{
    m_text = currentText();
    const std::string folder = documentFolder();
    m_renderedKey = renderKey(m_settings.bodySize, m_settings.dark, m_settings.themeKey, folder);
    std::shared_ptr<const AssistantOpenActions> open = openActions();
    BlockViewContext context;
    context.dark = m_settings.dark;
    context.bodySize = m_settings.bodySize;
    // The document's code blocks keep their wrap choice in the defaults,
    // under the document's own path.
    const std::optional<std::string> document = documentPath();
    // A document without a path gets an empty scope instead of one shared under the bare prefix.
    context.scope = document ? CodeWrapState::previewScope + *document : std::string();
    QPointer<MarkdownPreviewView> wrapping = this;
    context.setWrapped = [wrapping](const std::string &key, bool on) {
        if (key.empty()) return;
        // The choice is stored before the new render is queued, so that render can pick it up. The
        // view is also the timer's context object, so the call is dropped if the view is destroyed
        // first.
        CodeWrapState::set(key, on);
        // Built again once the menu that asked is done with the old text.
        QTimer::singleShot(0, wrapping, [wrapping] {
            if (wrapping) wrapping->render();
        });
    };
    context.open = open;
    // On a tab's first preview there is no engine yet and this is null; attachFinder creates one
    // and renders a second time.
    context.find = ProseFindRow{engine(), MarkdownPreviewFinder::rowKey};
    QPointer<MarkdownPreviewPage> page = m_page;
    context.repaint = [page] {
        if (page) page->update();
    };
    QPointer<MarkdownPreviewView> self = this;
    // Lets the prose have the page measured again at the current width without being rebuilt, for
    // instance when its height changes.
    context.relayout = [self] {
        if (self) self->m_page->layOut(self->viewport()->width());
    };
    MarkdownProse::Fields fields;
    fields.text = m_text;
    fields.size = textSize(m_settings.bodySize);
    fields.lineSpacing = lineSpacing(m_settings.bodySize);
    fields.foldSoftBreaks = true;
    fields.dialect = AssistantMarkdown::Dialect::Document;
    m_page->setMetrics(columnLimit(m_settings.bodySize), chromeOver(), m_settings.bottomInset, m_settings.dark);
    m_finder->chromeTop = chromeOver();
    // The context already holds its own reference to the actions, so the last local one can be
    // moved into the page.
    m_page->setProse(std::make_unique<MarkdownProse>(std::move(fields), context), std::move(open));
    m_page->layOut(viewport()->width());
    // The finder gets the new key only after the new prose is in place; segments cached under the
    // old key are then rebuilt at the next search.
    m_finder->renderKey = m_renderedKey;
    attemptRestore();
}

// Connects this view's finder to the tab's engine, creating the engine if needed. Without a tab
// there is nowhere to keep one, so nothing happens.
void MarkdownPreviewView::attachFinder()
{
    const auto tab = m_tab.lock();
    const auto pane = m_pane.lock();
    if (!tab) return;
    // The tab's engine, made by its first preview and kept for its life.
    auto engine = std::dynamic_pointer_cast<ProseFindEngine>(tab->previewFind);
    if (!engine) {
        engine = std::make_shared<ProseFindEngine>();
        // The engine must be on the tab before rendering, since render looks it up there. Render
        // does not call back into this method, so the second pass cannot loop.
        tab->previewFind = engine;
        // The page drew without an engine until now.
        render();
    }
    // The finder refers to the engine weakly and the tab owns it, while the engine is given the
    // finder as its target.
    m_finder->engine = engine;
    m_finder->renderKey = m_renderedKey;
    if (pane) engine->setFind(pane->find);
    engine->setOpensOnLastMatch(false);
    engine->setTarget(m_finder);
    if (pane) pane->routeFind();
}

std::vector<ProseSegment> MarkdownPreviewView::findSegments() const
{
    return m_page->prose() ? m_page->prose()->findSegments() : std::vector<ProseSegment>();
}

// Finds where a match lies, in page coordinates. The result is empty without prose, or when the
// prose has no rectangle for the segment or range.
std::optional<QRectF> MarkdownPreviewView::matchRect(const std::string &segment, ProseRange range) const
{
    const MarkdownProse *prose = m_page->prose();
    if (!prose) return std::nullopt;
    std::optional<QRectF> rect;
    // Tests for a prefix: an identifier that begins with "code" is treated as a fence, and the
    // range within it is not used.
    if (segment.rfind("code", 0) == 0) {
        // A fence's match shows with its whole plate.
        rect = prose->segmentRect(segment);
    } else {
        const std::vector<QRectF> rects = prose->segmentRangeRects(segment, range);
        // When a range yields several rectangles, the first stands for the match, so revealing it
        // scrolls to its start.
        if (!rects.empty()) rect = rects.front();
    }
    if (!rect) return std::nullopt;
    // The prose measures from the column's corner. With the column at (100, 40), a rectangle at
    // (10, 200) lies at (110, 240) on the page.
    return rect->translated(m_page->columnOrigin());
}

std::optional<std::string> MarkdownPreviewView::selectedText() const { return m_page->selectedText(); }

void MarkdownPreviewView::scrollToOffset(double y) { verticalScrollBar()->setValue(int(std::lround(y))); }

// Moves towards the saved place, once per render and once per resize, until it is reached or the
// attempts run out. Either way the pending value is cleared, and from then on scrolling is saved
// to the tab.
void MarkdownPreviewView::attemptRestore()
{
    if (!m_restore) return;
    if (m_restoreAttempts <= 0) {
        m_restore.reset();
        return;
    }
    --m_restoreAttempts;
    // The scroll bar limits the value to its range. With 900 saved and a maximum of 400 it stops
    // at 400 and the restore stays pending; once the page is tall enough, 900 is reached. A saved
    // 900.4 is set as 900, and the difference of 0.4 counts as reached.
    verticalScrollBar()->setValue(int(std::lround(*m_restore)));
    if (std::abs(verticalScrollBar()->value() - *m_restore) < 1) m_restore.reset();
}

double MarkdownPreviewView::chromeOver() const
{
    // The inset is the column's chrome, measured from the column's top: a
    // view the column already placed below it keeps only what lies over it.
    return std::max(0.0, m_settings.topInset - (parentWidget() ? y() : 0));
}

void MarkdownPreviewView::moveEvent(QMoveEvent *event)
{
    QScrollArea::moveEvent(event);
    // Many moves leave the covered height as it was, for instance sideways ones; they need no new
    // layout.
    if (m_page->topInset() == chromeOver()) return;
    m_page->setMetrics(columnLimit(m_settings.bodySize), chromeOver(), m_settings.bottomInset, m_settings.dark);
    m_finder->chromeTop = chromeOver();
    m_page->layOut(viewport()->width());
}

void MarkdownPreviewView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // A new width changes the column and so the page's height. The layout comes before the
    // restore, which needs the new scroll range.
    m_page->layOut(viewport()->width());
    attemptRestore();
}

// The pane's hooks are held only while the view is shown, so a hidden preview does not take the
// pane's focus or answer for its selection.
void MarkdownPreviewView::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    registerPaneHooks();
}

void MarkdownPreviewView::hideEvent(QHideEvent *event)
{
    QScrollArea::hideEvent(event);
    unregisterPaneHooks();
}

void MarkdownPreviewView::registerPaneHooks()
{
    const auto pane = m_pane.lock();
    if (!pane) return;
    std::weak_ptr<MarkdownPreviewFinder> weakFinder = m_finder;
    // The hooks are filed under the tab's identifier, stored at construction so that they can
    // still be cleared after the tab itself is gone.
    pane->registerFocusActiveContent(m_tabID, [weakFinder] {
        if (const auto finder = weakFinder.lock()) finder->focusText(5);
    });
    // What "Ask Assistant" quotes: the page's selected text, with the
    // document's path (workspace-relative inside the workspace).
    QPointer<MarkdownPreviewView> self = this;
    std::weak_ptr<PreviewWorkspace> weakModel = m_model;
    std::weak_ptr<EditorTab> weakTab = m_tab;
    pane->registerSelectionAskSource(m_tabID, [self, weakModel, weakTab]() -> std::optional<SelectionAskContext> {
        const auto model = weakModel.lock();
        const auto tab = weakTab.lock();
        if (!self || !model || !tab) return std::nullopt;
        const std::optional<std::string> selected = self->selectedText();
        if (!selected) return std::nullopt;
        // The UTF-16 view below points into this string, so it must live until the call returns.
        // The range counts UTF-16 units and covers the whole selection.
        const QString text = QString::fromStdString(*selected);
        const std::optional<std::string> prepared = SelectionAskContext::textViewSelection(
            std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size())), TextRange{0, std::ptrdiff_t(text.size())});
        if (!prepared) return std::nullopt;
        SelectionAskContext context;
        // A tab without a path is quoted as "Untitled".
        context.path = !tab->url ? std::string("Untitled") : model->previewedDocumentPath(*tab->url);
        context.text = SelectionAskContext::capText(*prepared);
        return context;
    });
}

void MarkdownPreviewView::unregisterPaneHooks()
{
    // If the pane has already gone, there is nothing left to clear.
    if (const auto pane = m_pane.lock()) {
        pane->clearFocusActiveContent(m_tabID);
        pane->clearSelectionAskSource(m_tabID);
    }
}

} // namespace tamb
