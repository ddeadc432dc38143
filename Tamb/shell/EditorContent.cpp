#include "shell/EditorContent.h"

#include "assistant/chat/AssistantState.h"

#include "look/glyphs/FileGlyphs.h"

#include "assistant/ui/background/LiveInk.h"

#include "assistant/ui/chatview/StatusGlyph.h"

#include "assistant/ui/chatview/AssistantChatView.h"
#include "look/lists/SidebarStyle.h"
#include "window/EditorModeDrag.h"

#include <QtCore/QMimeData>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "editor/host/SelectionAskActions.h"
#include "editor/host/NativeEditorView.h"
#include "editor/host/PaneCornerPills.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "language/view/LSPStatusPillView.h"
#include "language/view/ProblemsPillView.h"
#include "shell/WindowChats.h"
#include "shell/WindowLanguageServers.h"
#include "editor/view/DocMenu.h"
#include "window/view/tabs/TabCapsule.h"
#include "look/glyphs/FileGlyphs.h"
#include "workspace/AppModel.h"
#include "assistant/ui/composer/view/ComposerView.h"
#include "assistant/ui/cards/CardBandView.h"
#include "settings/view/SettingsWindowController.h"
#include "workspace-tools/file-index/WorkspaceFileIndex.h"
#include "workspace-tools/file-index/WorkspaceFileIndexRanker.h"
#include "editor/model/EditorTab.h"
#include "foundation/DefaultsStore.h"
#include "git/diff/view/DiffBodyView.h"
#include "git/diff/view/DiffPaneView.h"
#include "git/view/CommitHover.h"
#include "look/palette/EditorPalette.h"
#include "preview/markdown/MarkdownPreviewView.h"
#include "preview/web/module/WebPreviewModule.h"
#include "shell/WindowChats.h"

namespace tamb::shell {

namespace {

// The chat's band of cards, as the window gives it: the assistant settings
// for the sign-in card, plan files opened in a pane beside the chat, and
// the stale-agent card only in the window's foremost chat.
void wireCardBand(CardBandView *band, const PaneContentRequest &request)
{
    std::weak_ptr<AppModel> weakModel = request.model;
    std::weak_ptr<EditorPane> weakPane = request.pane;
    std::weak_ptr<EditorTab> weakTab = request.tab;
    band->openSettings = [] { SettingsWindowController::shared().show(SettingsSection::assistant); };
    band->openPlanFile = [weakModel, weakPane](const std::string &path) {
        auto model = weakModel.lock();
        auto pane = weakPane.lock();
        if (!model || !pane) return;
        // The pane after the window's active document pane, unless that is
        // the chat's own; else a pane split off the document pane. A window
        // showing no document at all gets a pane split off the chat's, so
        // "Show in Tab" always shows the plan.
        std::shared_ptr<EditorPane> target;
        const std::shared_ptr<EditorPane> document = model->activeDocumentPane();
        const std::shared_ptr<EditorPane> from = document ? document : pane;
        if (document)
            if (auto after = model->panesAndTabs().adjacentPane(document, +1); after && after != pane) target = after;
        if (!target && model->panesAndTabs().canSplitPane(*from, SplitOrientation::Horizontal))
            target = model->panesAndTabs().splitPane(from, SplitOrientation::Horizontal, false);
        if (!target) return;
        // An editor tab on the file's text: what is edited there is what
        // the approval carries.
        model->fileOpens().openEditorMode(path, "file", std::nullopt, target);
    };
    // A suggested task run in a new session: a new chat tab in this chat's
    // pane (the active pane once that is gone), the text sent there.
    band->runInNewChat = [weakModel, weakPane](const std::string &text) {
        auto model = weakModel.lock();
        if (!model) return;
        auto pane = weakPane.lock();
        auto tab = model->panesAndTabs().newAssistantTab(pane && model->panesAndTabs().pane(pane->id) ? pane : model->activePane());
        auto chat = tab ? WindowChat::stateOf(tab->assistantState.get()) : nullptr;
        if (chat) chat->send(text);
        model->persistence().persistTabs();
    };
    band->isForemostChat = [weakModel, weakTab] {
        auto model = weakModel.lock();
        auto tab = weakTab.lock();
        if (!model || !tab) return false;
        const auto isChat = [](const std::shared_ptr<EditorTab> &candidate) { return candidate && candidate->assistantState; };
        if (auto active = model->activePane(); active && isChat(active->activeTab())) return active->activeTab() == tab;
        for (const auto &pane : model->panesAndTabs().panesInLayoutOrder())
            if (isChat(pane->activeTab())) return pane->activeTab() == tab;
        return false;
    };
}

// The column already places its content below the pane's chrome and above
// its bottom inset, so the editor draws no inset of its own.
NativeEditorView::Record editorRecord(const PaneContentRequest &request)
{
    const EditorColumnSettings &settings = request.settings;
    NativeEditorView::Record record;
    record.dark = request.dark;
    record.dividerBelow = request.dividerBelow;
    // The editor fills its column, the pane's top band included, and its
    // text starts below the band and scrolls on under it. No title bar of
    // the window's own lies over the column, so the whole inset is the
    // editor's (chromeAtTop stays off).
    record.topInset = request.topInset;
    record.lineHighlight = settings.lineHighlight;
    record.wrapLines = settings.wrapLines;
    record.showLineNumbers = settings.showLineNumbers;
    record.bracketMatching = settings.bracketMatching;
    record.showInlineBlame = settings.showInlineBlame;
    record.fontSize = settings.fontSize;
    if (!settings.fontFamily.empty()) record.editorFont = EditorFontPreference::fromStored(settings.fontFamily);
    record.caretSpeed = settings.fastCaret ? CaretSpeed::fast : CaretSpeed::normal;
    record.lightThemeID = settings.lightThemeID;
    record.darkThemeID = settings.darkThemeID;
    return record;
}

DiffPaneView::Settings diffSettings(const PaneContentRequest &request)
{
    DiffPaneView::Settings settings;
    settings.dark = request.dark;
    settings.fontSize = request.settings.fontSize;
    settings.fontFamily = request.settings.fontFamily;
    settings.wraps = request.settings.wrapLines;
    settings.topInset = request.topInset;
    settings.bottomInset = request.bottomInset;
    return settings;
}

// The corner row's status pill follows the window's servers for the file
// the pane shows; the problems pill counts the Problems document's results
// and opens the Problems panel.
PaneCornerPills::Makers cornerPillMakers(const std::shared_ptr<AppModel> &model)
{
    PaneCornerPills::Makers makers;
    makers.problemsPill = [weakModel = std::weak_ptr<AppModel>(model)](QWidget *parent) -> QWidget * {
        auto *pill = new ProblemsPillView(parent);
        const auto held = weakModel.lock();
        if (auto *row = dynamic_cast<PaneCornerPills *>(parent); held && row) pill->attach(held, row->pane());
        return pill;
    };
    makers.showResults = [](QWidget *pill, const std::vector<Diagnostic> &results) {
        if (auto *problems = dynamic_cast<ProblemsPillView *>(pill)) problems->setResults(results);
    };
    makers.statusPill = [weakModel = std::weak_ptr<AppModel>(model)](QWidget *parent) -> QWidget * {
        const auto held = weakModel.lock();
        const std::shared_ptr<LSPState> servers = held ? windowLanguageServers(*held) : nullptr;
        return servers ? new LSPStatusPillView(servers, parent) : nullptr;
    };
    makers.showFile = [](QWidget *pill, const std::optional<std::string> &fileURL) {
        if (auto *status = dynamic_cast<LSPStatusPillView *>(pill)) status->model().setDocumentURL(fileURL);
    };
    return makers;
}

} // namespace

PaneCornerPillsKind cornerPillsKind()
{
    return {[](const PaneCornerPillsRequest &request, QWidget *parent) -> QWidget * {
                if (!request.model || !request.pane) return nullptr;
                auto *row = new PaneCornerPills(request.model, request.pane, cornerPillMakers(request.model), parent);
                row->update(request.bottomInset, request.showsLSP, request.showsWarning);
                return row;
            },
            [](QWidget *view, const PaneCornerPillsRequest &request) {
                if (auto *row = dynamic_cast<PaneCornerPills *>(view))
                    row->update(request.bottomInset, request.showsLSP, request.showsWarning);
            }};
}

// A chat tab's screen: the chat's transcript or empty state, its pills,
// its band of cards and its composer. Everything it reaches outside the
// chat (the window model, the pane) it reaches through callbacks that hold
// them weakly, so nothing happens after the tab closes.
static PaneContentKind chatScreenKind()
{
    PaneContentKind kind;
    kind.make = [](const PaneContentRequest &request, QWidget *parent) -> QWidget * {
        std::shared_ptr<AssistantState> state = request.tab ? WindowChat::stateOf(request.tab->assistantState.get()) : nullptr;
        if (!state) return nullptr;
        std::weak_ptr<AppModel> weakModel = request.model;
        std::weak_ptr<EditorPane> weakPane = request.pane;
        const Uuid tabID = request.tab->id;
        AssistantChatView::Host host;
        host.topInset = request.topInset;
        host.registerFocus = [weakPane, tabID](std::function<void()> focus) {
            if (auto pane = weakPane.lock()) pane->registerFocusActiveContent(tabID, std::move(focus));
        };
        host.unregisterFocus = [weakPane, tabID] {
            if (auto pane = weakPane.lock()) pane->clearFocusActiveContent(tabID);
        };
        host.registerSelectionSource = [weakPane, tabID](std::function<std::optional<SelectionAskContext>()> source) {
            if (auto pane = weakPane.lock()) pane->registerSelectionAskSource(tabID, std::move(source));
        };
        host.unregisterSelectionSource = [weakPane, tabID] {
            if (auto pane = weakPane.lock()) pane->clearSelectionAskSource(tabID);
        };
        host.isPaneActive = [weakModel, weakPane] {
            auto model = weakModel.lock();
            auto pane = weakPane.lock();
            return model && pane && model->activePaneID() == pane->id;
        };
        host.showsTab = [weakPane, tabID] {
            auto pane = weakPane.lock();
            auto shown = pane ? pane->activeTab() : nullptr;
            return shown && shown->id == tabID;
        };
        host.activatePane = [weakModel, weakPane] {
            auto model = weakModel.lock();
            auto pane = weakPane.lock();
            if (model && pane) model->activatePane(pane);
        };
        host.panesResizing = [weakModel] {
            auto model = weakModel.lock();
            return model && model->panesResizing();
        };
        host.observeWindow = [weakModel](std::function<void()> changed) -> Connection {
            auto model = weakModel.lock();
            if (!model) return {};
            return model->changed.connect([changed = std::move(changed)](AppModel::Property) { changed(); });
        };
        host.newAssistantTab = [weakModel, weakPane] {
            auto model = weakModel.lock();
            auto pane = weakPane.lock();
            if (model && pane) model->panesAndTabs().newAssistantTab(pane);
        };
        host.showCommit = [weakModel](const BlameCommit &commit, const std::string &url) {
            if (auto model = weakModel.lock()) model->showCommit(commit, url);
        };
        host.resolveGeneration = [weakModel] {
            auto model = weakModel.lock();
            return model ? int(model->pathResolveEpoch()) : 0;
        };
        // The transcript's text menus: asking about the selection, and
        // what a link offers (open here or beside, copy, mail).
        host.selectionAskItems = [weakModel, weakPane]() -> QList<QAction *> {
            auto model = weakModel.lock();
            auto pane = weakPane.lock();
            if (!model || !pane) return {};
            return selectionAskActions(model->selectionAskMenuItems(pane));
        };
        host.linkMenuItems = [weakModel, weakPane](const std::string &link) -> QList<QAction *> {
            auto model = weakModel.lock();
            auto pane = weakPane.lock();
            if (!model || !pane) return {};
            return makeDocMenuItems(model->panesAndTabs().proseLinkMenuEntries(link, pane), nullptr);
        };
        auto *screen = new AssistantChatView(std::move(state), std::move(host), &appDefaults(), request.dark, parent);
        // Mentions rank the window's files: at most 8 rows, after a short
        // pause in the typing.
        constexpr int mentionRows = 8;
        screen->composer()->rankMentions = [weakModel](const std::optional<std::string> &query,
                                                       std::function<void(std::vector<WorkspaceFileIndex::Item>)> done) {
            auto model = weakModel.lock();
            if (!model) return;
            if (!query) {
                model->mentionRanker().cancel();
                return;
            }
            // The index lists the window's folder, as quick open points it.
            if (const std::optional<std::string> &root = model->workspaceRoot(); root && model->fileIndex().root() != root)
                model->fileIndex().setRoot(*root);
            model->mentionRanker().request(*query, mentionRows, std::chrono::milliseconds(30), std::move(done));
        };
        screen->composer()->rankMentionsNow = [weakModel](const std::string &query) {
            auto model = weakModel.lock();
            return model ? model->mentionRanker().rankNow(query, mentionRows) : std::vector<WorkspaceFileIndex::Item>{};
        };
        wireCardBand(screen->cardBand(), request);
        return screen;
    };
    kind.refresh = [](QWidget *view, const PaneContentRequest &request) {
        if (auto *screen = dynamic_cast<AssistantChatView *>(view)) {
            screen->setDark(request.dark);
            screen->setColumnTopInset(request.topInset);
        }
    };
    return kind;
}

static PaneContentFactories editorPaneKinds()
{
    PaneContentFactories factories = PaneContentFactories::standard();
    factories.document = {[](const PaneContentRequest &request, QWidget *parent) -> QWidget * {
                              if (!request.model || !request.pane) return nullptr;
                              return new NativeEditorView(request.model, request.pane, editorRecord(request), parent);
                          },
                          [](QWidget *view, const PaneContentRequest &request) {
                              // Another tab of the pane swaps itself in when the
                              // pane's document changes; only the settings come here.
                              if (auto *editor = dynamic_cast<NativeEditorView *>(view)) {
                                  NativeEditorView::Record record = editorRecord(request);
                                  record.languageOverride = editor->record().languageOverride;
                                  if (!(record == editor->record())) editor->update(std::move(record));
                              }
                          }};
    factories.cornerPills = cornerPillsKind();
    // A mode dragged out of a pane title carries its file in that mode.
    factories.modeDrag.payload = [](const std::string &path, const std::string &mode, const std::optional<std::string> &base) {
        return EditorModeDrag{path, mode, base}.mimeData();
    };
    // It shows as the sidebar's rows do when they are dragged.
    factories.modeDrag.picture = [](const QString &title, const QPixmap &icon, const QPalette &palette) {
        return SidebarStyle::dragImage(title, icon, palette);
    };
    // A diff tab shows its rows, editable where they are the file's lines.
    factories.diff = {[](const PaneContentRequest &request, QWidget *parent) -> QWidget * {
                          if (!request.model || !request.tab) return nullptr;
                          auto *diff = new DiffPaneView(request.model->diffPaneFace(), request.pane, request.tab, diffSettings(request), parent);
                          std::weak_ptr<AppModel> weakModel = request.model;
                          std::weak_ptr<EditorPane> weakPane = request.pane;
                          diff->body()->selectionAskItems = [weakModel, weakPane]() -> QList<QAction *> {
                              auto model = weakModel.lock();
                              auto pane = weakPane.lock();
                              if (!model || !pane) return {};
                              return selectionAskActions(model->selectionAskMenuItems(pane));
                          };
                          return diff;
                      },
                      [](QWidget *view, const PaneContentRequest &request) {
                          if (auto *diff = dynamic_cast<DiffPaneView *>(view)) diff->setSettings(diffSettings(request));
                      }};
    factories.chat = chatScreenKind();
    // A previewing markdown tab shows its rendered page, an HTML or SVG
    // tab its live page.
    const auto previewSettings = [](const PaneContentRequest &request) {
        return MarkdownPreviewView::Settings{request.settings.fontSize, request.dark, request.topInset, request.bottomInset, EditorPalette::themeKey()};
    };
    // Without its module a live page cannot be made: the pane says why.
    const auto makeModuleNotice = [](bool dark, QWidget *parent) {
        QWidget *canvas = makeBareCanvas(dark, parent);
        auto *notice = new QLabel(QString::fromStdString(web_preview_module::error()), canvas);
        notice->setObjectName(QStringLiteral("webPreviewNotice"));
        notice->setAlignment(Qt::AlignCenter);
        notice->setWordWrap(true);
        notice->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        (new QVBoxLayout(canvas))->addWidget(notice);
        return canvas;
    };
    const auto webSettings = [](const PaneContentRequest &request) {
        return WebPreviewSettings{request.dark, request.topInset, request.bottomInset};
    };
    factories.preview = {[previewSettings, webSettings, makeModuleNotice](const PaneContentRequest &request, QWidget *parent) -> QWidget * {
                             if (!request.model || !request.pane || !request.tab) return makeBareCanvas(request.dark, parent);
                             switch (request.pane->previewKind(*request.tab)) {
                             case 0: return new MarkdownPreviewView(request.model->previewFace(), request.pane, request.tab, previewSettings(request), parent);
                             case 1:
                                 // The web engine loads with the first live page.
                                 if (WebPreviewFactory *web = web_preview_module::factory())
                                     return web->makeView(request.model->previewFace(), request.pane, request.tab, webSettings(request), parent);
                                 return makeModuleNotice(request.dark, parent);
                             default: return makeBareCanvas(request.dark, parent);
                             }
                         },
                         [previewSettings, webSettings](QWidget *view, const PaneContentRequest &request) {
                             if (auto *markdown = dynamic_cast<MarkdownPreviewView *>(view)) return markdown->refresh(previewSettings(request));
                             if (WebPreviewFactory *web = web_preview_module::loadedFactory(); web && web->refresh(view, webSettings(request))) return;
                             QPalette colours = view->palette();
                             colours.setColor(QPalette::Window, EditorPalette::background(request.dark));
                             view->setPalette(colours);
                         },
                         true};
    return factories;
}

void installTabChatIcons()
{
    // A chat tab's sparkles show its chat's state: amber while it waits for
    // the user, the moving live ink while it works, plain otherwise.
    TabCapsule::installAssistantIconPainter([](QPainter &painter, const AssistantTabChat &chat, const std::string &tabID, const QRectF &icon,
                                               bool dark, bool emphasized, bool still) -> TabCapsule::AssistantIcon {
        const std::shared_ptr<AssistantState> state = WindowChat::stateOf(&chat);
        if (!state) return {};
        const double seed = LiveInk::seed(Uuid::parse(tabID).value_or(Uuid()));
        const LiveStyle drawn = paintAssistantLiveStyle(
            painter, icon.translated(0, sparkOpticalLift), [](QPainter &glyph, const QRectF &box) { FileGlyphs::paintSymbol(glyph, "sparkles", box, Qt::white); },
            state->tint(), emphasized, seed, still, dark, tabID, "sparkles");
        return {drawn.painted, drawn.moving, drawn.plainOpacity};
    });
}

void installTabFileIcons()
{
    TabCapsule::installFileIconPainter([](QPainter &painter, const std::string &path,
                                          const std::optional<std::string> &language, QPointF centre, bool dark,
                                          bool greyscale) {
        std::optional<QColor> color;
        if (greyscale) {
            // A window in the background shows its tabs' icons without colour.
            const std::optional<FileIcon::Glyph> glyph = FileIcon::glyph(path, language);
            const QColor tint = FileGlyphs::tintColor(
                glyph ? FileIcon::glyphTint(*glyph) : FileIcon::symbolAndTint(path, language).tint, dark);
            const int grey = qGray(tint.rgb());
            color = QColor(grey, grey, grey, tint.alpha());
        }
        FileGlyphs::paintFileIcon(painter, path, language, centre, color, dark);
    });
}

PaneContentFactories editingContentFactories()
{
    return editorPaneKinds();
}

} // namespace tamb::shell
