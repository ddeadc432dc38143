#include "editor/host/NativeEditorView.h"

#include "editor/commands/CommentSyntax.h"
#include "editor/commands/EditorCommands.h"
#include "foundation/Utf8.h"
#include "editor/host/PaneTextWriter.h"
#include "editor/commands/EditorKeyBindings.h"
#include "editor/commands/HeldKeyRepeater.h"
#include "editor/commands/Indentation.h"
#include "editor/gutter/GutterView.h"
#include "editor/host/EditorCommentSyntax.h"
#include "editor/host/EditorBlameColumn.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/host/EditorHighlighting.h"
#include "editor/host/EditorPaneServices.h"
#include "editor/host/EditorPassiveHighlights.h"
#include "editor/host/NativeEditorViewDetail.h"
#include "editor/host/EditorUndoSnapshot.h"
#include "editor/host/EditorFindHooks.h"
#include "editor/host/EditorPresenterHooks.h"
#include "editor/host/EditorViewCallbacks.h"
#include "editor/host/EditorWorkspace.h"

#include "editor/model/EditorConfig.h"
#include "look/palette/EditorPalette.h"
#include "editor/model/EditorPane.h"
#include "editor/view/EditorContainer.h"
#include "editor/view/EditorTextView.h"
#include "editor/view/OverviewMarksView.h"
#include "editor/model/EditorTab.h"
#include "foundation/Dispatch.h"
#include "foundation/Observable.h"
#include "look/palette/SyntaxTheme.h"
#include "syntax/TreeSitterHighlighter.h"

#include "WordloomLanguages/CodeLanguage.h"
#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPalette>
#include <QPropertyAnimation>

#include <algorithm>
#include <QVBoxLayout>

#include <filesystem>

namespace tamb {

namespace {



std::optional<std::filesystem::path> pathOf(const std::optional<std::string> &url)
{
    if (!url) return std::nullopt;
    return std::filesystem::path(*url);
}

std::string lowercaseExtension(const std::optional<std::string> &url)
{
    if (!url) return {};
    std::string extension = std::filesystem::path(*url).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    for (char &c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::optional<wordloom::LineEnding> lineEnding(std::optional<EditorConfigLineEnding> ending)
{
    if (!ending) return std::nullopt;
    switch (*ending) {
    case EditorConfigLineEnding::LF: return wordloom::LineEnding::lineFeed;
    case EditorConfigLineEnding::CR: return wordloom::LineEnding::carriageReturn;
    case EditorConfigLineEnding::CRLF: return wordloom::LineEnding::carriageReturnLineFeed;
    }
    return std::nullopt;
}

bool isMarkdownDocument(const std::optional<std::string> &url, const std::optional<wordloom::TreeSitterLanguage> &languageOverride)
{
    if (languageOverride) return *languageOverride == wordloom::TreeSitterLanguage::markdown;
    if (!url) return false;
    return wordloom::CodeLanguage::detect(std::filesystem::path(*url)).id == wordloom::TreeSitterLanguage::markdown;
}

} // namespace

namespace detail {

// The gutter's look follows the settings; the text keeps clear of it
// through its width callback.
void applyGutterSettings(editor::GutterView &gutter, bool dark, bool lineHighlight, bool showLineNumbers)
{
    gutter.setDark(dark);
    gutter.setBackgroundColor(EditorPalette::background(dark));
    gutter.setTextColor(dark ? QColor(86, 95, 137, qRound(0.55 * 255)) : QColor(200, 204, 212, qRound(0.9 * 255)));
    QColor current = EditorPalette::foreground(dark);
    current.setAlphaF(dark ? 0.95f : 0.75f);
    gutter.setCurrentLineTextColor(current);
    gutter.setCurrentLineBackgroundColor(EditorPalette::accentWash(dark));
    gutter.setHighlightCurrentLine(lineHighlight);
    gutter.setShowLineNumbers(showLineNumbers);
    gutter.updateFrame();
}

void applySelectionColors(wordloom::TextView &view, bool dark, bool lineHighlight)
{
    wordloom::TextSelectionManager *selections = view.selectionManager();
    if (!selections) return;
    selections->setUseSystemCursor(false);
    const QColor caret = EditorPalette::accentColor(dark);
    const QColor line = EditorPalette::accentWash(dark);
    const QColor selected = dark ? QColor(59, 66, 82) : QColor(179, 215, 255);
    // Every pass restates the colours; the text is drawn again only when
    // one of them changed.
    if (selections->insertionPointColor() == caret && selections->highlightSelectedLine == lineHighlight &&
        selections->selectedLineBackgroundColor == line && selections->selectionBackgroundColor == selected)
        return;
    selections->setInsertionPointColor(caret);
    selections->setHighlightSelectedLine(lineHighlight);
    selections->selectedLineBackgroundColor = line;
    selections->selectionBackgroundColor = selected;
    view.viewport()->update();
}

bool fadeInHeldEditor(wordloom::TextView &view)
{
    auto *fading = qobject_cast<QGraphicsOpacityEffect *>(view.graphicsEffect());
    if (!fading || fading->opacity() >= 1) return false;
    if (fading->property("tambFading").toBool()) return true;
    fading->setProperty("tambFading", true);
    auto *fade = new QPropertyAnimation(fading, "opacity", fading);
    fade->setDuration(180);
    fade->setEndValue(1.0);
    QPointer<wordloom::TextView> shown(&view);
    QObject::connect(fade, &QPropertyAnimation::finished, &view, [shown] {
        if (shown) shown->setGraphicsEffect(nullptr);
    });
    fading->setOpacity(std::max(fading->opacity(), 0.01));
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    return true;
}

} // namespace detail

struct NativeEditorView::Subscriptions {
    std::vector<Connection> pane;
    wordloom::EngineConnection textDidChange;
    std::unique_ptr<EditorPaneServices> paneServices;
    // The line, comment and multi-cursor commands; the pane holds them
    // weakly for the menus, the text view runs them from their keys.
    std::shared_ptr<editor::EditorCommands> commands;
};

NativeEditorView::NativeEditorView(std::shared_ptr<EditorWorkspace> model, std::shared_ptr<EditorPane> pane, Record record, QWidget *parent)
    : NativeEditorView(std::move(model), std::move(pane), std::move(record), Services(), parent)
{
}

NativeEditorView::NativeEditorView(std::shared_ptr<EditorWorkspace> model, std::shared_ptr<EditorPane> pane, Record record, Services services,
                                   QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_pane(pane)
    , m_record(std::move(record))
    , m_services(services)
    , m_coordinator(std::make_shared<EditorCoordinator>(pane, model, services.clock))
    , m_subscriptions(std::make_unique<Subscriptions>())
    , m_alive(std::make_shared<NativeEditorView *>(this))
{
    m_coordinator->perfLog = services.perfLog;
    build();
    std::weak_ptr<NativeEditorView *> alive = m_alive;
    auto schedule = [alive] {
        if (auto strong = alive.lock(); strong && *strong) (*strong)->scheduleUpdatePass();
    };
    // A pass on the same document reads only the pane's load token: a typed
    // key changes the pane's text and asks for none.
    std::weak_ptr<EditorPane> weakPane = pane;
    m_subscriptions->pane.push_back(pane->documentChanged.connect([alive, weakPane] {
        auto strong = alive.lock();
        auto shown = weakPane.lock();
        if (!strong || !*strong || !shown) return;
        NativeEditorView &editor = **strong;
        if (editor.m_lastPassReadDocument || int64_t(shown->loadToken()) != editor.m_coordinator->lastToken)
            editor.scheduleUpdatePass();
    }));
    m_subscriptions->pane.push_back(pane->activeTabChanged.connect(schedule));
    m_subscriptions->pane.push_back(pane->tabsChanged.connect(schedule));
    m_subscriptions->pane.push_back(pane->tabLanguageChanged.connect(schedule));
    updatePass();
}

NativeEditorView::~NativeEditorView()
{
    *m_alive = nullptr;
    m_subscriptions.reset();
    if (auto pane = m_pane.lock()) {
        // Edits of the last turn reach the pane before the editor goes, and
        // the history with them stays with the document's tab.
        m_coordinator->flushEditsToPane();
        m_coordinator->keepUndoHistoryWithTab();
        pane->editorHasFocus = false;
    }
    if (m_coordinator->highlighting) m_coordinator->highlighting->highlighter().waitForBackgroundParsesBlocking();
    m_coordinator->highlighting.reset();
}

EditorTextView *NativeEditorView::textView() const
{
    return static_cast<EditorTextView *>(m_coordinator->textView.data());
}

EditorContainer *NativeEditorView::container() const { return m_container; }

OverviewMarksView *NativeEditorView::overviewMarks() const { return m_overviewMarks; }

void NativeEditorView::applyDocumentSettings(EditorTextView &view, const std::optional<std::string> &url,
                                             const std::optional<wordloom::TreeSitterLanguage> &languageOverride)
{
    if (url) {
        const EditorConfigProperties properties = EditorConfigStore::shared().properties(*url);
        const auto [usesTabs, width] = properties.indentUnit(false, 4);
        view.indentUnit = IndentUnit{usesTabs, width};
        view.configuredLineEnding = lineEnding(properties.endOfLine);
    } else {
        view.indentUnit = IndentUnit{false, 4};
        view.configuredLineEnding.reset();
    }
    const std::string extension = lowercaseExtension(url);
    const bool markdown = isMarkdownDocument(url, languageOverride);
    const bool diff = !languageOverride && url && (extension == "diff" || extension == "patch");
    if ((markdown != view.markdownLinksEnabled() || diff != view.diffLinksEnabled()) && view.hoveredLinkRange) {
        view.hoveredLinkRange.reset();
        if (view.emphasisManager()) view.emphasisManager()->removeEmphases("link");
    }
    view.setMarkdownLinksEnabled(markdown);
    view.setDiffLinksEnabled(diff);
    const bool stylesheet = extension == "css" || extension == "scss" || extension == "less";
    view.jumpableCaptureRoots = stylesheet ? EditorTextView::cssJumpableCaptureRoots() : EditorTextView::defaultJumpableCaptureRoots();
    view.identifierIncludesHyphen = stylesheet;
}

// Plain while the colouring is held: it was running when the application
// died.
std::optional<wordloom::TreeSitterLanguage> detail::chosenLanguage(const EditorPane &pane,
                                                                   const std::optional<wordloom::TreeSitterLanguage> &given)
{
    const std::shared_ptr<EditorTab> tab = pane.activeTab();
    if (!tab) return given;
    if (tab->colouringHeld) return wordloom::TreeSitterLanguage::plainText;
    if (tab->languageOverride)
        if (auto chosen = wordloom::treeSitterLanguageFromRawValue(*tab->languageOverride)) return chosen;
    return given;
}

double NativeEditorView::safeAreaTop(const Record &record)
{
    return record.chromeAtTop ? std::max(record.topInset - 52, 0.0) : std::max(record.topInset, 0.0);
}

void NativeEditorView::build()
{
    auto pane = m_pane.lock();
    if (!pane) return;
    const std::optional<wordloom::TreeSitterLanguage> languageOverride = detail::chosenLanguage(*pane, m_record.languageOverride);
    EditorCoordinator &coordinator = *m_coordinator;
    const bool dark = m_record.dark;
    const QFont font = m_record.editorFont.font(m_record.fontSize);
    // Held arrow keys move the caret in step with frames in every editor
    // from here on. Installed by every editor rather than once per process,
    // so an editor never depends on no one having changed it since.
    EditorTextView::setHeldKeyRepeatFactory(editor::HeldKeyRepeater::factory());
    auto *view = new EditorTextView(QString(), font, EditorPalette::foreground(dark), 1.2, m_record.wrapLines,
                                    true, true, 1.0, false, &coordinator, this);
    // The storage takes the pane's text where it is (a held text's
    // snapshot, another editor's storage of it, or the pane's bytes, their
    // ASCII read in place) before anything listens to it: nothing is
    // written out for it.
    const std::shared_ptr<const HeldText> held = pane->heldText();
    coordinator.loadPaneText(*view, *pane);
    view->setOverscrollAmount(0);
    view->updateFrameIfNeeded();
    view->setOverscrollPoints(m_record.dividerBelow ? 18 : 10);
    view->updateFrameIfNeeded();
    coordinator.attach(view);
    coordinator.installOwnUndoManager();
    m_subscriptions->paneServices = std::make_unique<EditorPaneServices>(m_coordinator, m_model, m_pane);
    applyDocumentSettings(*view, pane->openedURL(), languageOverride);
    // A held text gives its lead without being written out.
    const std::u16string sample =
        held ? held->lead(editor::Indentation::maxInferredUnits) : detail::indentationSample(pane->text());
    detail::applyDocumentIndentationAndJumps(*view, sample, *pane, languageOverride);
    view->setWrapIndentUnit(detail::defaultsSpaceWidth(m_record.fontSize) * view->indentUnit.width);
    detail::takeTypingUnlessBinary(*view, *pane);
    view->setCaretSpeed(m_record.caretSpeed);
    coordinator.services.catchUpWithPane = [alive = std::weak_ptr<NativeEditorView *>(m_alive)] {
        if (auto strong = alive.lock(); strong && *strong) (*strong)->updateNow();
    };
    std::weak_ptr<EditorCoordinator> weakCoordinator = m_coordinator;
    view->onFocusChange = [weakCoordinator](bool focused) {
        if (auto coordinator = weakCoordinator.lock()) coordinator->focusChanged(focused);
    };

    coordinator.lastToken = int64_t(pane->loadToken());
    coordinator.lastDark = dark;
    coordinator.lastFontSize = m_record.fontSize;
    coordinator.lastEditorFamily = m_record.editorFont.family;
    coordinator.lastTopInset = m_record.topInset;
    coordinator.lastWrapLines = m_record.wrapLines;
    coordinator.lastShowLineNumbers = m_record.showLineNumbers;
    coordinator.lastThemeID = dark ? m_record.darkThemeID : m_record.lightThemeID;
    coordinator.topContentInset = safeAreaTop(m_record);

    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, EditorPalette::background(dark));
    view->setPalette(palette);
    // The text meets the pane's chrome with no line between them: it
    // scrolls on under the band above.
    view->setFrameShape(QFrame::NoFrame);
    view->setSafeAreaInsets(safeAreaTop(m_record), m_record.bottomInset);
    detail::applySelectionColors(*view, dark, m_record.lineHighlight);

    // A language not compiled yet (a new pane's, a second window's) is
    // compiled on a worker: its text shows plain meanwhile.
    coordinator.highlighting = std::make_unique<editor::EditorHighlighting>(
        *view->textStorage(), *view->layoutManager(), *view->storageDelegate(), pathOf(pane->openedURL()), dark, languageOverride,
        syntax::QueryCompiles::OnAWorker);
    coordinator.highlighting->setEditorFontFamily(m_record.editorFont.family);
    coordinator.lastLanguageOverride = languageOverride;
    installEditorViewCallbacks(*view, m_coordinator, m_pane, m_model, m_services.clock);
    installEditorFindHooks(m_coordinator);
    installEditorPresenterHooks(m_coordinator);
    m_subscriptions->textDidChange = view->textDidChange.connect([weak = std::weak_ptr(m_coordinator)](wordloom::TextView &) {
        if (auto strong = weak.lock(); strong && strong->highlighting && !strong->programmaticEdit) strong->highlighting->textDidChange();
    });

    // First display: an untitled buffer at once; a file's text only once it
    // is coloured (or 0.12 s on), so that plain text never flashes.
    if (!pane->openedURL()) {
        coordinator.restorePendingViewState();
    } else {
        if (!view->textStorage()->isEmpty()) {
            auto *effect = new QGraphicsOpacityEffect(view);
            effect->setOpacity(0);
            view->setGraphicsEffect(effect);
            std::weak_ptr<EditorCoordinator> weak = m_coordinator;
            auto reveal = [weak] {
                auto strong = weak.lock();
                if (!strong || !strong->textView) return;
                wordloom::TextView *shown = strong->textView;
                auto *fading = qobject_cast<QGraphicsOpacityEffect *>(shown->graphicsEffect());
                if (!fading || fading->opacity() >= 1) return;
                if (strong->initialRestorePending) {
                    strong->initialRestorePending = false;
                    strong->restorePendingViewState();
                }
                detail::fadeInHeldEditor(*shown);
            };
            coordinator.highlighting->highlighter().onInitialHighlight = reveal;
            mainQueue().asyncAfter(EditorCoordinator::swapGrace, [reveal] { reveal(); }, m_services.clock);
        }
        coordinator.initialRestorePending = true;
    }
    // A file shown in another pane too comes with that editor's parse of
    // the same text: its tree keeps each key's reparse small where a whole
    // parse of an edited text may not.
    if (auto tab = pane->activeTab(); tab && tab->cachedParse && tab->cachedParse->textVersion &&
                                      tab->cachedParse->textVersion == coordinator.storageTextVersion()) {
        const std::shared_ptr<const syntax::CachedParse> parse = std::move(tab->cachedParse);
        coordinator.highlighting->highlighter().adoptInitialParse(*parse);
    }

    // The active tab's saved history comes back with its text.
    // (A pane that has not loaded the tab's text yet leaves it for the swap
    // that brings the text.)
    if (auto tab = pane->activeTab(); tab && tab->kind == TabKind::Document && tab->undoState &&
                                      tab->undoState->matches(*view->textStorage(), pane->textVersion())) {
        if (coordinator.undoManager) coordinator.undoManager->restoreState(tab->undoState->state);
        tab->undoState.reset();
        tab->restoreUndoOnLoad = false;
    }
    // The tab whose text the editor holds: none while the pane has no
    // document yet (a new pane its tab is still on its way to), so the swap
    // that brings the text neither files this empty history under the tab
    // nor takes it for a file read again.
    coordinator.loadedTab = pane->hasDocument() ? pane->activeTab() : nullptr;
    coordinator.installPaneHooks();

    auto commands = std::make_shared<editor::EditorCommands>(view);
    commands->hooks.programmaticFollowPending = &coordinator.programmaticFollowPending;
    commands->hooks.programmaticFollowEdgeOnly = &coordinator.programmaticFollowEdgeOnly;
    commands->hooks.suppressCaretFollow = &coordinator.suppressCaretFollow;
    std::weak_ptr<EditorCoordinator> weakForCommands = m_coordinator;
    commands->hooks.refreshAfterEdit = [weakForCommands] {
        if (auto strong = weakForCommands.lock()) strong->refreshAfterUndo();
    };
    commands->commentSyntaxAt = [weakForCommands](std::ptrdiff_t offset) -> std::optional<editor::CommentSyntax> {
        auto strong = weakForCommands.lock();
        return strong ? editorCommentSyntax(*strong, offset) : std::nullopt;
    };
    pane->multiCursor = commands;
    std::weak_ptr<editor::EditorCommands> weakCommands = commands;
    view->commandKeyDown = [weakCommands](QKeyEvent &event) {
        auto strong = weakCommands.lock();
        const std::optional<editor::EditorKeyCommand> command = editor::editorKeyCommand(event);
        if (!strong || !command) return false;
        editor::runEditorKeyCommand(*strong, *command);
        return true;
    };
    m_subscriptions->commands = std::move(commands);

    // The container holds the scroll area and, above its right edge, the
    // overview ruler.
    auto *container = new EditorContainer(this);
    container->setScrollView(view);
    auto *ruler = new OverviewMarksView(container);
    ruler->scrollView = view;
    ruler->setDark(dark);
    container->setOverviewMarks(ruler);
    container->setDividerBelow(m_record.dividerBelow);
    m_container = container;
    m_overviewMarks = ruler;
    coordinator.overviewMarks = ruler;
    installPassiveHighlights(m_coordinator, ruler);
    QPointer<OverviewMarksView> weakRuler = ruler;
    coordinator.services.setCaretMarks = [weakRuler](const std::vector<double> &fractions, bool glide) {
        if (!weakRuler) return;
        weakRuler->caretMarksGlide = glide;
        weakRuler->setCaretMarks(fractions);
    };
    coordinator.services.setDiagnosticMarks = [weakRuler](const std::vector<DiagnosticsEditor::OverviewMark> &marks, bool rulerDark) {
        if (!weakRuler) return;
        weakRuler->setDark(rulerDark);
        weakRuler->setMarks(marks);
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container);

    auto *gutter = new editor::GutterView(view);
    coordinator.setGutter(gutter);
    gutter->onWidthChange = [weakCoordinator] {
        if (auto strong = weakCoordinator.lock()) strong->updateTextInsets();
    };
    QFont numberFont = font;
    numberFont.setPointSizeF(m_record.fontSize * 0.92);
    gutter->setNumberFont(numberFont);
    detail::applyGutterSettings(*gutter, dark, m_record.lineHighlight, m_record.showLineNumbers);
    editorblame::build(m_coordinator, m_pane, m_model, m_record.showInlineBlame, m_record.fontSize, dark);
    view->updateFrameIfNeeded();
    coordinator.updateTextInsets();
    view->setIBeamLeftClearance(4);
    // Diagnostics the tab already holds show at once.
    coordinator.diagnostics().refresh(false);
}

} // namespace tamb
