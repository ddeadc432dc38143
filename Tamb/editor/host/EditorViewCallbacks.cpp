/*
 * Wires one editor view to the rest of the program by filling function slots on the view, its
 * selection manager, the held-key repeater, the diagnostics presenter and the coordinator. User
 * actions travel from the view to the coordinator or the workspace, while the coordinator's
 * services lead back to the scroll smoother, the highlighter, the diagnostics and the completion
 * driver. Targets are looked up at the moment of each call, so a slot may outlive what it serves.
 * The smoother has to be created before the glide driver's frame source and the tick handlers are
 * attached, because they refer to it. Two helpers convert menu items into actions and highlighter
 * output into rich text runs.
 */
#include "editor/host/EditorViewCallbacks.h"
#include "editor/host/SelectionAskActions.h"

#include "editor/commands/HeldKeyRepeater.h"
#include "editor/completion/CompletionDriver.h"
#include "foundation/find/FindState.h"
#include "editor/gutter/GutterView.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/host/EditorHighlighting.h"
#include "editor/model/EditorPane.h"
#include "editor/view/EditorTextView.h"
#include "foundation/ScrollSmoother.h"
#include "look/glyphs/SymbolImages.h"
#include "WordloomTextView/timing/GlideFrameDriver.h"

#include <QtGui/QScreen>
#include "language/view/DiagnosticHoverView.h"
#include "syntax/TreeSitterHighlighter.h"
#include "editor/host/EditorWorkspace.h"

#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMimeData>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {

QColor viewColor(const RGBColor &color)
{
    // Components are fractions of one, so 1.0 is full intensity. The casts make the narrowing to
    // the float that Qt 6's fromRgbF takes explicit.
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha));
}

} // namespace

// Keeps the order of the items. The actions are created without a parent, so whoever receives the
// list has to own and delete them.
QList<QAction *> selectionAskActions(const std::vector<SelectionAskMenu::Item> &items)
{
    QList<QAction *> actions;
    for (const SelectionAskMenu::Item &item : items) {
        auto *action = new QAction(QString::fromStdString(item.verb.title));
        action->setIcon(symbolIcon(item.verb.symbol, QGuiApplication::palette()));
        // The chord the main menu's item has, as its text names it.
        if (item.shortcut)
            action->setShortcut(QKeySequence::fromString(QString::fromStdString(*item.shortcut), QKeySequence::PortableText));
        // The item's function is copied into the lambda, because the action may be triggered long
        // after the vector is gone. The action is also the connection's context, so the connection
        // ends with it. An empty function is skipped, since calling one would throw.
        QObject::connect(action, &QAction::triggered, action, [fire = item.fire] {
            if (fire) fire();
        });
        actions.push_back(action);
    }
    return actions;
}

// Spreads colours and faces over one slot per text unit, then joins equal neighbours into runs.
// With six units, colour A on 0 to 4 and B on 2 to 6 (ends excluded), the slots read A A B B B B
// and give two runs, 0 to 2 and 2 to 6. If 4 to 6 is also bold, the second run splits at 4.
std::optional<RichText> highlightedRichText(editor::EditorHighlighting &highlighting, wordloom::TextRange range, const QColor &textColor)
{
    // The text engine and the highlighter have separate range types with the same two fields, so
    // the range is rebuilt here. Span positions in the result are used below as indexes into the
    // returned text, not into the whole document.
    const auto attributed = highlighting.highlighter().attributedStringFor(TextRange{range.location, range.length});
    if (!attributed) return std::nullopt;
    const size_t length = attributed->text.size();
    // Colours painted in list order (a later one wins), then the emphasis
    // faces; runs break where either changes.
    std::vector<std::optional<RGBColor>> colors(length);
    // Zero means neither italic nor bold.
    std::vector<uint8_t> faces(length, 0);
    // Spans are clamped to the text in signed arithmetic, so one reaching past either end cannot
    // write outside the vectors. A span from -2 to 3 in a text of ten paints slots 0, 1 and 2.
    for (const auto &span : attributed->colors)
        for (int64_t i = std::max<int64_t>(span.range.location, 0); i < std::min<int64_t>(span.range.end(), int64_t(length)); ++i)
            colors[size_t(i)] = span.color;
    // A later emphasis run replaces the bits of an earlier one instead of adding to them: bits 1
    // followed by bits 2 on the same slot leave 2, bold alone.
    for (const auto &run : attributed->emphasis)
        for (int64_t i = std::max<int64_t>(run.range.location, 0); i < std::min<int64_t>(run.range.end(), int64_t(length)); ++i)
            faces[size_t(i)] = run.bits;
    RichText runs;
    for (size_t i = 0; i < length;) {
        // Starting one past i gives each run at least one unit, so the outer loop always advances.
        // Empty text skips the loop and returns an empty list, which differs from the nullopt
        // returned when there is no attributed text.
        size_t end = i + 1;
        while (end < length && colors[end] == colors[i] && faces[end] == faces[i]) ++end;
        RichTextRun run;
        run.text = attributed->text.substr(i, end - i);
        // Only slots no span painted take the caller's text colour.
        run.color = colors[i] ? viewColor(*colors[i]) : textColor;
        // Bit 1 is italic and bit 2 is bold, so a value of 3 sets both.
        run.italic = (faces[i] & 1) != 0;
        run.bold = (faces[i] & 2) != 0;
        runs.push_back(std::move(run));
        i = end;
    }
    return runs;
}

// The coordinator must not be null, as it is dereferenced here; pane and model may already have
// expired. Meant to run once per view: a second run would replace the function slots but add
// another pair of scroll bar connections.
void installEditorViewCallbacks(EditorTextView &view, const std::shared_ptr<EditorCoordinator> &coordinator,
                                const std::weak_ptr<EditorPane> &pane, const std::weak_ptr<EditorWorkspace> &model, Clock *clock)
{
    // Many of the functions are stored inside the coordinator itself. A shared pointer captured
    // there would make it own itself and never be destroyed.
    const std::weak_ptr<EditorCoordinator> weak = coordinator;
    // Becomes null by itself when the view is destroyed. The smoother and the hover card belong to
    // the coordinator's side and may ask about the view after that.
    QPointer<EditorTextView> guarded(&view);

    // --- Split drops: the pane's zones, for drags of this process only ---
    if (auto owner = model.lock(); owner && pane.lock() && owner->editorHooks().makePaneDropZones) {
        // Unlike the other hooks, which are looked up at each call, these two are read once. Pane,
        // workspace and hook must be in place at this point, and a hook set later does not reach
        // this view.
        view.splitDrop = owner->editorHooks().makePaneDropZones(pane.lock(), view.viewport());
        if (owner->editorHooks().paneDropPayload) view.paneDropPayload = owner->editorHooks().paneDropPayload;
    }

    // --- Keys ---
    view.onCancel = [pane] {
        // True only when a presented find was closed here. In every other case the view learns
        // that nothing was cancelled.
        auto shown = pane.lock();
        if (!shown || !shown->find->isPresented()) return false;
        shown->find->close();
        return true;
    };
    // Following after a delete and after a paste differ only in the flags handed to
    // caretFollowTarget. It may answer with no target, and then the view stays where it is.
    view.onDeleteFollow = [weak] {
        auto strong = weak.lock();
        if (!strong) return;
        if (const auto target = strong->caretFollowTarget(true, true)) strong->followTarget(*target);
    };
    view.onPasteFollow = [weak] {
        auto strong = weak.lock();
        if (!strong) return;
        if (const auto target = strong->caretFollowTarget(false, false)) strong->followTarget(*target);
    };

    // --- Pointer and definitions, through the diagnostics presenter ---
    view.onHoverMove = [weak](std::optional<QPointF> point) {
        if (auto strong = weak.lock(); strong && strong->textView) strong->diagnostics().pointerMoved(point);
    };
    view.onGoToDefinition = [weak](wordloom::TextOffset offset) {
        if (auto strong = weak.lock(); strong && strong->textView) strong->diagnostics().goToDefinition(offset);
    };
    // The request functions below share a rule: if the workspace or its hook is gone, the
    // completion is called at once with a fallback answer, so the presenter is not left waiting.
    // Otherwise the completion is moved into the hook, which then has to answer.
    DiagnosticsPresenter::Services &presenter = coordinator->diagnostics().services;
    // The hover card: a small window beside the text, anchored on the
    // hovered range.
    coordinator->diagnostics().diagnosticHover.surface =
        std::make_unique<DiagnosticHoverPopup>(&view, [guarded](const QRectF &documentRect) -> std::optional<QRect> {
            // The corners are mapped afresh each time the card asks, so the anchor follows
            // scrolling and window moves. With no view there is no anchor.
            if (!guarded) return std::nullopt;
            const QPoint topLeft = guarded->viewport()->mapToGlobal(guarded->viewportPoint(documentRect.topLeft()).toPoint());
            const QPoint bottomRight = guarded->viewport()->mapToGlobal(guarded->viewportPoint(documentRect.bottomRight()).toPoint());
            // A QRect built from two points includes both corners, so (10, 20) and (50, 36) give a
            // size of 41 by 17.
            return QRect(topLeft, bottomRight);
        });
    presenter.requestHover = [model](const std::string &url, int64_t line, int64_t character,
                                     std::function<void(std::optional<std::string>)> completion) {
        auto owner = model.lock();
        if (!owner || !owner->editorHooks().languageHover) return completion(std::nullopt);
        owner->editorHooks().languageHover(url, line, character, std::move(completion));
    };
    // Without a hook the answer is the list of actions the diagnostic already carries, not an
    // empty one.
    presenter.requestCodeActions = [model](const std::string &url, const std::string &text, const Diagnostic &diagnostic,
                                           std::function<void(std::vector<LSPCodeAction>)> completion) {
        auto owner = model.lock();
        if (!owner || !owner->editorHooks().languageCodeActions) return completion(diagnostic.codeActions);
        owner->editorHooks().languageCodeActions(url, text, diagnostic, std::move(completion));
    };
    presenter.beep = [] { QApplication::beep(); };
    presenter.requestDefinition = [model](const std::string &url, int64_t line, int64_t character,
                                          std::function<void(std::vector<DiagnosticsPresenter::Services::Location>)> completion) {
        auto owner = model.lock();
        if (!owner || !owner->editorHooks().languageDefinition) {
            completion({});
            return;
        }
        owner->editorHooks().languageDefinition(url, line, character, std::move(completion));
    };
    presenter.runCodeAction = [model](const std::string &url, const LSPCodeAction &action, std::function<void(bool)> done) {
        auto owner = model.lock();
        if (!owner || !owner->editorHooks().applyLanguageCodeAction) {
            done(false);
            return;
        }
        owner->editorHooks().applyLanguageCodeAction(url, action, std::move(done));
    };
    // The definition opens in the pane the jump came from, selected.
    presenter.openLocation = [model, pane](const DiagnosticsPresenter::Services::Location &location) {
        // Both are needed: the workspace stages the reveal and the pane is where it is shown. If
        // either is gone the jump is dropped.
        auto owner = model.lock();
        auto target = pane.lock();
        if (!owner || !target) return;
        EditorPane::StagedReveal reveal;
        // Lines count from 1 here, while column and length may be 0. The clamp comes before the
        // narrowing to int, so a line of 0 or -1 becomes 1 and a negative length becomes an empty
        // selection.
        reveal.line = int(std::max<int64_t>(location.line, 1));
        reveal.column = int(std::max<int64_t>(location.column, 0));
        reveal.length = int(std::max<int64_t>(location.length, 0));
        reveal.url = location.url;
        owner->stageReveal(target, reveal);
    };

    // --- Syntax questions, answered by the highlighter ---
    view.isCommentAt = [weak](wordloom::TextOffset offset) {
        // The highlighter is reached through the coordinator at each question, so a highlighting
        // object set or replaced later is picked up. Without one the answer is false, or nothing
        // for the questions that return a value.
        auto strong = weak.lock();
        return strong && strong->highlighting && strong->highlighting->highlighter().isInComment(offset);
    };
    view.captureNameAt = [weak](wordloom::TextOffset offset) -> std::optional<std::string> {
        auto strong = weak.lock();
        if (!strong || !strong->highlighting) return std::nullopt;
        return strong->highlighting->highlighter().captureNameAt(offset);
    };
    view.isDefinitionSiteAt = [weak](wordloom::TextOffset offset) {
        auto strong = weak.lock();
        return strong && strong->highlighting && strong->highlighting->highlighter().isDefinitionNameAt(offset);
    };
    view.importSpecifierRangeAt = [weak](wordloom::TextOffset offset) -> std::optional<wordloom::TextRange> {
        auto strong = weak.lock();
        if (!strong || !strong->highlighting) return std::nullopt;
        const auto range = strong->highlighting->highlighter().importTargetAt(offset);
        if (!range) return std::nullopt;
        // Converted back to the text engine's range type, the reverse of the step in
        // highlightedRichText.
        return wordloom::TextRange(range->location, range->length);
    };

    // --- Asking the assistant about the selection ---
    view.selectionAskItems = [model, pane]() -> QList<QAction *> {
        auto owner = model.lock();
        auto shown = pane.lock();
        if (!owner || !shown) return {};
        return selectionAskActions(owner->selectionAskMenuItems(shown));
    };

    // --- Links, resolved inside the workspace by the window model ---
    view.resolvePath = [model, pane](const std::string &link) {
        // Answers yes or no, not a path: whether the link leads to a file other than the one in
        // this pane. Opening it is left to onOpenLink.
        auto owner = model.lock();
        auto shown = pane.lock();
        return owner && shown && owner->linkTargetsOtherFile(link, *shown);
    };
    view.onOpenLink = [model, pane](const std::string &link, OpenLanding landing) {
        auto owner = model.lock();
        auto shown = pane.lock();
        if (owner && shown) owner->openLink(link, shown, landing);
    };

    // --- Selection, rich copy, held keys ---
    view.onSelectionSettled = [weak] {
        if (auto strong = weak.lock(); strong && strong->services.updateOccurrences) strong->services.updateOccurrences();
    };
    view.highlightedAttributedString = [weak, guarded](wordloom::TextRange range) -> std::optional<RichText> {
        auto strong = weak.lock();
        if (!strong || !strong->highlighting || !guarded) return std::nullopt;
        // The text colour is read at the time of the copy, so unpainted text takes the colour the
        // view has then.
        return highlightedRichText(*strong->highlighting, range, guarded->textColor());
    };
    // Only this kind of repeater has an onEnded slot. For another kind, or none at all, the cast
    // gives null and the step is skipped.
    if (auto *repeater = dynamic_cast<editor::HeldKeyRepeater *>(view.heldRepeat())) {
        repeater->onEnded = [weak, guarded] {
            auto strong = weak.lock();
            // The bracket match is brought up to date once the held key ends, and only while the
            // view has an emphasis manager.
            if (strong && guarded && guarded->emphasisManager() && strong->services.updateBracketMatch)
                strong->services.updateBracketMatch();
        };
    }

    // --- The scroll smoother ---
    ScrollSmoother::Surface surface;
    // The surface is how the smoother reads and moves the view. Each function has a neutral answer
    // for a view that is gone: a zero point or size, the point unchanged, or false.
    surface.alive = [guarded] { return !guarded.isNull(); };
    surface.origin = [guarded] {
        const QPointF origin = guarded ? guarded->scrollOrigin() : QPointF();
        return ScrollSmoother::Point{origin.x(), origin.y()};
    };
    surface.clipSize = [guarded] {
        const QSize size = guarded ? guarded->viewport()->size() : QSize();
        return ScrollSmoother::Point{double(size.width()), double(size.height())};
    };
    surface.constrain = [guarded](ScrollSmoother::Point point) {
        const QPointF constrained = guarded ? guarded->constrainedOrigin(QPointF(point.x, point.y)) : QPointF(point.x, point.y);
        return ScrollSmoother::Point{constrained.x(), constrained.y()};
    };
    // The viewport is updated after the scroll so that it works from the new origin; the other way
    // round it would handle the position just left.
    surface.scrollTo = [guarded](ScrollSmoother::Point point) {
        if (!guarded) return;
        guarded->scrollToPoint(QPointF(point.x, point.y));
        guarded->updatedViewport();
    };
    surface.backingScale = [guarded] {
        // A widget's window has no window handle until its native window exists, so the scale
        // falls back to 2.0 until then.
        QWindow *window = guarded && guarded->window() ? guarded->window()->windowHandle() : nullptr;
        return window ? window->devicePixelRatio() : 2.0;
    };
    // One link for the viewport and every glide of the text engine, at the
    // rate of the screen that shows the view.
    surface.frameInterval = [guarded] {
        const QScreen *screen = guarded ? guarded->screen() : nullptr;
        // A rate of 1 or less is not used, which also avoids dividing by zero; the smoother's own
        // interval stands in. A 120 Hz screen gives about 0.0083 seconds.
        return screen && screen->refreshRate() > 1 ? 1.0 / screen->refreshRate() : ScrollSmoother::frameInterval;
    };
    // These three let the smoother's frames drive the text engine's glides too: whether any want
    // frames, how fast the layout glides, and one step by the given fraction.
    surface.textGlidesActive = [guarded] { return guarded && guarded->glideDriver().wantsFrames(); };
    surface.textGlideRate = [guarded] { return guarded ? guarded->glideDriver().layoutGlideRate() : 0.0; };
    surface.stepTextGlides = [guarded](double fraction) { return guarded && guarded->glideDriver().stepGlides(fraction); };
    // The coordinator owns the smoother, and assigning it destroys any earlier one. The surface is
    // moved from here and must not be used afterwards.
    coordinator->smoother = std::make_unique<ScrollSmoother>(std::move(surface), clock);
    ScrollSmoother &smoother = *coordinator->smoother;
    // A jump (Ctrl+End, a line revealed far off, a click in the scroll bar's
    // track) colours what it shows once it has moved; glides and drags of
    // the scroll bar colour as they go and when they rest.
    for (QScrollBar *bar : {view.verticalScrollBar(), view.horizontalScrollBar()})
        QObject::connect(bar, &QScrollBar::valueChanged, &view, [weak] {
            // The view is the connection's context, so the connection ends with it. The
            // coordinator may go first, which is why it is still locked here.
            auto strong = weak.lock();
            if (strong && strong->highlighting) strong->highlighting->viewportChanged();
        });
    {
        // This raw pointer is dereferenced only after it matches the coordinator's current
        // smoother. If the smoother is replaced or the coordinator goes, the glide driver's calls
        // do nothing or answer false.
        ScrollSmoother *driver = &smoother;
        std::weak_ptr<EditorCoordinator> owner = weak;
        view.glideDriver().setFrameSource(
            [owner, driver] {
                if (auto strong = owner.lock(); strong && strong->smoother.get() == driver) driver->startLink();
            },
            [owner, driver] {
                auto strong = owner.lock();
                return strong && strong->smoother.get() == driver && driver->linkRunning();
            });
    }
    smoother.onTick = [weak, guarded] {
        auto strong = weak.lock();
        if (!strong || !strong->highlighting || !guarded) return;
        syntax::TreeSitterHighlighter &highlighter = strong->highlighting->highlighter();
        // Set again on each tick and cleared by onSettle or setNotSmoothScrolling.
        highlighter.isSmoothScrolling = true;
        const wordloom::TextLayoutManager *layout = guarded->layoutManager();
        // A missing layout manager or a multiplier below 1 counts as 1, so the division never
        // enlarges the position or divides by zero.
        const double multiplier = layout && layout->lineHeightMultiplier() >= 1 ? layout->lineHeightMultiplier() : 1;
        // With a multiplier of 1.5, tops of 300 and 301 both give 200 and share one collection,
        // while 302 gives 201 and starts the next.
        const int64_t top = int64_t(std::floor(guarded->visibleRect().top() / multiplier));
        // Glide colours are collected once per step of the top, not per frame.
        if (strong->lastHighlightedTop != top) {
            // An unset value differs from every number, so the first tick after a settle always
            // collects.
            strong->lastHighlightedTop = top;
            highlighter.collectGlideColors();
        }
    };
    // Undoes what onTick set up. The flag and the glide's coloured range are cleared before
    // highlightIfNeeded(), so that pass no longer runs in the scrolling state. The bracket match
    // comes last, when the view is at rest.
    smoother.onSettle = [weak, guarded] {
        auto strong = weak.lock();
        if (!strong || !strong->highlighting) return;
        syntax::TreeSitterHighlighter &highlighter = strong->highlighting->highlighter();
        highlighter.isSmoothScrolling = false;
        strong->lastHighlightedTop.reset();
        highlighter.clearGlideColoredRange();
        highlighter.highlightIfNeeded();
        if (guarded && guarded->emphasisManager() && strong->services.updateBracketMatch) strong->services.updateBracketMatch();
    };
    EditorCoordinator::Services &services = coordinator->services;
    // Looks the smoother up at each call instead of keeping a pointer. Null means the coordinator
    // is gone or has no smoother, and the services using it then do nothing.
    const auto smootherOf = [weak]() -> ScrollSmoother * {
        auto strong = weak.lock();
        return strong ? strong->smoother.get() : nullptr;
    };
    services.glideTo = [smootherOf](QPointF point) {
        if (ScrollSmoother *glider = smootherOf()) {
            // Set before glideTo so that this glide starts with it. The floating caret's glide
            // below leaves the value as it finds it.
            glider->glideBase = 0.24;
            glider->glideTo({point.x(), point.y()});
        }
    };
    services.glideTarget = [smootherOf]() -> std::optional<QPointF> {
        ScrollSmoother *glider = smootherOf();
        // A target counts only while the viewport is gliding, so one left from a finished glide is
        // not reported.
        if (!glider || !glider->viewportGliding || !glider->target) return std::nullopt;
        return QPointF(glider->target->x, glider->target->y);
    };
    services.startSmootherLink = [smootherOf] {
        if (ScrollSmoother *glider = smootherOf()) glider->startLink();
    };
    services.suspendSmoother = [smootherOf] {
        if (ScrollSmoother *glider = smootherOf()) glider->suspend();
    };
    services.resumeSmoother = [smootherOf] {
        if (ScrollSmoother *glider = smootherOf()) glider->resume();
    };
    // The gutter selects whole lines as its drag goes and scrolls the text
    // itself while the pointer is past the view: the caret of that growing
    // selection is not followed, or each scroll would be pulled back to it.
    services.currentEventIsSecondaryClickOrDrag = [weak] {
        // Whatever the name suggests, the only thing tested is whether the gutter is dragging
        // lines; a secondary click does not make this true.
        auto strong = weak.lock();
        const editor::GutterView *lines = strong ? strong->gutter() : nullptr;
        return lines && lines->isDraggingLines();
    };
    services.setNotSmoothScrolling = [weak] {
        if (auto strong = weak.lock(); strong && strong->highlighting) strong->highlighting->highlighter().isSmoothScrolling = false;
    };

    // --- Selection manager ---
    if (wordloom::TextSelectionManager *selections = view.selectionManager()) {
        // The link is started even when the caret needs no scrolling, so frames are requested in
        // either case. Without a smoother nothing happens.
        selections->onCaretFloatReconciled = [weak] {
            auto strong = weak.lock();
            if (!strong || !strong->smoother) return;
            if (const auto target = strong->caretFollowTarget(false, false)) strong->smoother->glideTo({target->x(), target->y()});
            strong->smoother->startLink();
        };
        // The rectangle passed in is ignored: the spans are taken for the whole visible text
        // range. The list is empty when the highlighter does not tint diff lines or nothing is
        // visible.
        selections->lineBackgroundProvider = [weak, guarded](const QRectF &) {
            std::vector<std::pair<wordloom::TextRange, QColor>> backgrounds;
            auto strong = weak.lock();
            if (!strong || !strong->highlighting || !guarded || !strong->highlighting->highlighter().tintsDiffLines()) return backgrounds;
            const auto visible = guarded->visibleTextRange();
            if (!visible) return backgrounds;
            for (const auto &span : strong->highlighting->highlighter().diffColorSpans(TextRange{visible->location, visible->length}))
                backgrounds.emplace_back(wordloom::TextRange(span.range.location, span.range.length), viewColor(span.color));
            return backgrounds;
        };
    }

    // --- Diagnostics reach the overview ruler and follow edits ---
    services.diagnosticsShown = [weak] {
        // This service and the next three use existingDiagnostics(), which may be null, and treat
        // that as having no diagnostics. Pointer moves and definition jumps go through
        // diagnostics() instead.
        auto strong = weak.lock();
        DiagnosticsPresenter *shown = strong ? strong->existingDiagnostics() : nullptr;
        return shown && !shown->diagnosticSpans.empty();
    };
    services.shiftDiagnostics = [weak](wordloom::TextRange range, int64_t inserted) {
        auto strong = weak.lock();
        if (DiagnosticsPresenter *shown = strong ? strong->existingDiagnostics() : nullptr)
            shown->shiftSpans(range.location, range.length, inserted);
    };
    services.updateDiagnostics = [weak] {
        auto strong = weak.lock();
        if (DiagnosticsPresenter *shown = strong ? strong->existingDiagnostics() : nullptr) shown->update();
    };
    services.resetDiagnosticsHover = [weak] {
        auto strong = weak.lock();
        if (DiagnosticsPresenter *shown = strong ? strong->existingDiagnostics() : nullptr) shown->dismissHover();
    };

    // --- Completion: keys first to the popup, then the driver follows the
    // text and the caret ---
    view.onUserInput = [weak] {
        if (auto strong = weak.lock()) strong->userInputArrives();
    };
    // True means the completion took the key. False, also given when the coordinator or its text
    // view is gone, leaves it to the view.
    view.completionKeyDown = [weak](QKeyEvent &event) {
        auto strong = weak.lock();
        return strong && strong->textView && strong->completion().handleKeyDown(event);
    };
    // An empty value is passed on too and clears the character remembered before.
    services.setCompletionTypedChar = [weak](std::optional<std::u16string> typed) {
        if (auto strong = weak.lock()) strong->completion().completionTypedChar = std::move(typed);
    };
    services.completionTextDidChange = [weak] {
        auto strong = weak.lock();
        if (strong && strong->textView) strong->completion().textDidChange();
    };
    // A text change goes through completion(), but a caret move only informs a driver that already
    // exists, and is otherwise ignored.
    services.completionSelectionDidChange = [weak] {
        auto strong = weak.lock();
        if (CompletionDriver *driver = strong ? strong->existingCompletion() : nullptr) driver->selectionDidChange();
    };
    services.repositionCompletion = [weak] {
        auto strong = weak.lock();
        CompletionDriver *driver = strong ? strong->existingCompletion() : nullptr;
        // A hidden popup is left alone; only a visible one has a place to correct.
        if (driver && driver->completionPopup.isPanelVisible()) driver->completionPopup.reposition();
    };

    // The text view scrolls only through the coordinator's caret follow.
    view.automaticScrollToVisibleHandler = [] {};
}

} // namespace tamb
