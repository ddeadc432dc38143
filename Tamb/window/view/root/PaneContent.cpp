/*
 * Builds the standard views a pane shows for its tabs, as pairs of functions: one makes a widget
 * from a request, the other brings that widget up to date with a later request. Chats, diffs and
 * previews share a plain coloured canvas, while documents, binary files and terminals have views
 * of their own. The refresh functions of those three receive a bare QWidget, cast it to the type
 * they expect and do nothing if it is another. Callbacks left in the views hold the model, pane
 * and tab weakly and lock them when they run, so they do not keep them alive.
 */
#include "window/view/root/PaneContent.h"

#include <QtCore/QPointer>

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "foundation/Utf8.h"
#include "terminal/view/TerminalContainerView.h"
#include "editor/view/DocMenu.h"
#include "window/view/root/BinaryFileView.h"
#include "WordloomTextView/textview/TextView.h"
#include "terminal/TerminalTab.h"
#include "look/palette/EditorPalette.h"
#include "look/palette/WindowCanvas.h"
#include "workspace/AppModel.h"

#include <QtGui/QAction>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QMenu>

namespace tamb {

namespace {

// Used both when a terminal view is made and when it is refreshed, so the two cannot drift apart.
// A new appearance setting belongs here, not in one of the callers.
TerminalContainerView::Appearance terminalAppearance(const PaneContentRequest &request)
{
    TerminalContainerView::Appearance appearance;
    appearance.dark = request.dark;
    appearance.fontSize = request.settings.fontSize;
    appearance.themeID = request.settings.themeID(request.dark);
    appearance.fontName = request.settings.terminalFontName;
    appearance.optionAsMeta = request.settings.terminalOptionAsMeta;
    // The terminal follows the editor's theme, in the look in force.
    appearance.background = EditorPalette::background(request.dark);
    appearance.foreground = EditorPalette::foreground(request.dark);
    appearance.caret = EditorPalette::accentColor(request.dark);
    return appearance;
}

// An empty family means the system's fixed-width font. The size comes from the settings in either
// case and must be above zero for Qt to accept it.
QFont editorFont(const EditorColumnSettings &settings)
{
    QFont font = settings.fontFamily.empty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                             : QFont(QString::fromStdString(settings.fontFamily));
    font.setPointSizeF(settings.fontSize);
    return font;
}

// Until the editor host takes documents, a pane shows its document's text
// read-only: what the user sees is the file, and nothing typed can be lost.
class DocumentTextView final : public wordloom::TextView {
public:
    // The base starts with an empty string and show() fills in the text, so the first display and
    // later refreshes take the same path.
    DocumentTextView(const PaneContentRequest &request, QWidget *parent)
        : wordloom::TextView(QString(), editorFont(request.settings), request.dark ? QColor(171, 178, 191) : QColor(76, 79, 105), 1.2,
                   request.settings.wrapLines, false, true, 0, false, nullptr, parent)
    {
        show(request);
    }
    // The request must carry a pane, which is used here without a check.
    void show(const PaneContentRequest &request)
    {
        const QString text = QString::fromStdU16String(utf16FromUtf8(request.pane->text()));
        // A refresh may bring just a new inset or look, so the text is set again only when it
        // differs. An empty document equals the initial m_shown and needs no call, as the base
        // already holds an empty string.
        if (text != m_shown) {
            m_shown = text;
            setString(text);
        }
        QPalette colours = palette();
        colours.setColor(QPalette::Base, EditorPalette::background(request.dark));
        setPalette(colours);
        // It lies under the pane's top band, as the editor does.
        setContentInsets({request.topInset, contentInsets().bottom});
    }

private:
    // The text last given to setString, kept to tell a changed document from a refresh for another
    // reason.
    QString m_shown;
};

PaneContentKind canvasKind();

} // namespace

QWidget *makeBareCanvas(bool dark, QWidget *parent)
{
    auto *canvas = new QWidget(parent);
    // A plain child widget does not fill its own background unless told to; without this the
    // palette's Window colour would not be painted.
    canvas->setAutoFillBackground(true);
    QPalette colours = canvas->palette();
    colours.setColor(QPalette::Window, EditorPalette::background(dark));
    canvas->setPalette(colours);
    return canvas;
}

namespace {

// The binary view takes the keyboard for its tab wherever the pane gives
// the keyboard to its active tab, for as long as it shows that tab (a
// child of the view: it goes with it).
class BinaryFocus final : public QObject {
public:
    explicit BinaryFocus(BinaryFileView &view) : QObject(&view), m_view(&view) {}
    // Runs while the view's children are being deleted, when the BinaryFileView part of it is
    // already gone. release() therefore must not touch m_view; it needs just the pane and the
    // tab's id.
    ~BinaryFocus() override { release(); }

    void show(const PaneContentRequest &request)
    {
        // The same tab in the same pane is already registered. For anything else the old
        // registration goes first, because release() needs the old m_tabID: moving from tab A to
        // tab B clears A, then registers B.
        if (request.pane == m_pane.lock() && request.tab && request.tab->id == m_tabID) return;
        release();
        if (!request.pane || !request.tab) return;
        m_pane = request.pane;
        m_tabID = request.tab->id;
        // The pane holds this callback and might call it after the view is deleted; the QPointer
        // is null by then, where a raw pointer would dangle.
        QPointer<BinaryFileView> view = m_view;
        request.pane->registerFocusActiveContent(m_tabID, [view] {
            if (view) view->setFocus(Qt::OtherFocusReason);
        });
    }

private:
    void release()
    {
        if (const auto pane = m_pane.lock()) pane->clearFocusActiveContent(m_tabID);
        m_pane.reset();
    }

    BinaryFileView *m_view;
    std::weak_ptr<EditorPane> m_pane;
    Uuid m_tabID;
};

// Keeps one BinaryFocus per view, found again among its children, so this can be called on every
// refresh. A failed cast sets focus back to null, so null after the loop means there is none yet.
void registerBinaryFocus(BinaryFileView &view, const PaneContentRequest &request)
{
    BinaryFocus *focus = nullptr;
    for (QObject *child : view.children())
        if ((focus = dynamic_cast<BinaryFocus *>(child))) break;
    if (!focus) focus = new BinaryFocus(view);
    focus->show(request);
}

PaneContentKind canvasKind()
{
    PaneContentKind kind;
    kind.make = [](const PaneContentRequest &request, QWidget *parent) { return makeBareCanvas(request.dark, parent); };
    // Sets the same palette role that makeBareCanvas uses; the two have to agree for a change of
    // look to show.
    kind.refresh = [](QWidget *view, const PaneContentRequest &request) {
        QPalette colours = view->palette();
        colours.setColor(QPalette::Window, EditorPalette::background(request.dark));
        view->setPalette(colours);
    };
    return kind;
}

} // namespace

PaneContentFactories PaneContentFactories::standard()
{
    PaneContentFactories factories;
    factories.chat = canvasKind();
    factories.diff = canvasKind();
    factories.preview = canvasKind();
    factories.binary = {[](const PaneContentRequest &request, QWidget *parent) -> QWidget * {
                            auto *view = new BinaryFileView(parent);
                            std::weak_ptr<AppModel> model = request.model;
                            std::weak_ptr<EditorPane> pane = request.pane;
                            // A click anywhere in it activates the pane and
                            // focuses its tab, which is this view: the
                            // document editor beneath holds no text of the
                            // file to type into.
                            view->onActivate = [model, pane] {
                                // Both are locked for the whole callback, so neither can be
                                // destroyed by what the first call sets off before the second
                                // runs.
                                const auto strongModel = model.lock();
                                const auto strongPane = pane.lock();
                                if (!strongModel || !strongPane) return;
                                strongModel->activatePane(strongPane);
                                strongPane->focusActiveTab();
                            };
                            registerBinaryFocus(*view, request);
                            view->setDark(request.dark);
                            view->setInsets(request.topInset, request.bottomInset);
                            // Without a pane there is no file to name, and the view is given
                            // nullopt.
                            view->setFile(request.pane ? request.pane->openedURL() : std::nullopt);
                            return view;
                        },
                        [](QWidget *view, const PaneContentRequest &request) {
                            if (auto *binary = dynamic_cast<BinaryFileView *>(view)) {
                                registerBinaryFocus(*binary, request);
                                binary->setDark(request.dark);
                                binary->setInsets(request.topInset, request.bottomInset);
                                binary->setFile(request.pane ? request.pane->openedURL() : std::nullopt);
                            }
                        }};
    // The trailing true sets followsDocument: this view holds a copy of the text, so an edit
    // reaches it only through a refresh.
    factories.document = {[](const PaneContentRequest &request, QWidget *parent) -> QWidget * {
                              return new DocumentTextView(request, parent);
                          },
                          [](QWidget *view, const PaneContentRequest &request) {
                              if (auto *text = dynamic_cast<DocumentTextView *>(view)) text->show(request);
                          },
                          true};
    factories.terminal = {[](const PaneContentRequest &request, QWidget *parent) -> QWidget * {
                              // The request must carry a tab here. If the tab has no session to
                              // show, the null result tells the caller that there is no view.
                              std::shared_ptr<TerminalSession> session = terminalSessionOf(request.tab->terminalSession.get());
                              if (!session) return nullptr;
                              // The window's model is what its terminals ask about
                              // the workspace.
                              auto *view = new TerminalContainerView(std::move(session), request.model, terminalAppearance(request),
                                                                     request.topInset, request.dividerBelow, parent);
                              std::weak_ptr<AppModel> model = request.model;
                              std::weak_ptr<EditorPane> pane = request.pane;
                              view->activatePane = [model, pane] {
                                  auto strongModel = model.lock();
                                  auto strongPane = pane.lock();
                                  if (strongModel && strongPane) strongModel->activatePane(strongPane);
                              };
                              // Worked out anew at each call, so it follows the active pane as it
                              // changes. The test of strongPane matters: a pane that is gone would
                              // otherwise compare equal to a null activePane().
                              view->inFrontPane = [model, pane] {
                                  auto strongModel = model.lock();
                                  auto strongPane = pane.lock();
                                  return strongModel && strongPane && strongModel->activePane() == strongPane;
                              };
                              // A click into the terminal hides the pane's find highlights.
                              if (request.pane) view->findState = request.pane->find;
                              std::weak_ptr<EditorTab> tab = request.tab;
                              view->extendContextMenu = [model, tab](QMenu &menu) {
                                  const auto strongModel = model.lock();
                                  const auto strongTab = tab.lock();
                                  if (!strongModel || !strongTab) return;
                                  // The entries are asked for when the callback runs, not when the
                                  // view is made. applyMenuAlternates comes last so that it sees
                                  // the menu with these actions in it.
                                  for (QAction *action : makeDocMenuItems(strongModel->panesAndTabs().terminalDirectoryMenuEntries(strongTab), &menu))
                                      menu.addAction(action);
                                  applyMenuAlternates(menu);
                              };
                              // Shown while the keyboard is in the sidebar (a chat deleted
                              // from the chat list brought it to the front), it stays there.
                              if (!request.model || !request.model->sidebar().sidebarHasFocus()) view->focusWhenShown();
                              return view;
                          },
                          [](QWidget *view, const PaneContentRequest &request) {
                              // Only the look, the top inset and the divider are renewed. The
                              // session and the callbacks stay those of the request the view was
                              // made from, which holds because a terminal view is keyed by its
                              // tab.
                              if (auto *terminal = dynamic_cast<TerminalContainerView *>(view))
                                  terminal->refresh(terminalAppearance(request), request.topInset, request.dividerBelow);
                          }};
    return factories;
}

} // namespace tamb
