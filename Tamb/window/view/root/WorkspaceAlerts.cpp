/*
 * Turns the model's pending prompts into window-modal message boxes, one at a time, and carries
 * the answers back. A change to the prompts runs sync(), which takes down a box whose question has
 * gone and presents the first one still waiting. When a box finishes, its handler runs resolve()
 * for the chosen button, then dismiss() for whatever prompt remains, and queues another sync().
 * The Opened value ties a box to the exact prompt it was built from, and m_resolving keeps model
 * changes made by an answer from opening boxes in the middle of it.
 */
#include "window/view/root/WorkspaceAlerts.h"

#include "editor/model/EditorTab.h"
#include "foundation/Log.h"
#include "foundation/view/KeyboardReturn.h"
#include "foundation/view/PlainText.h"
#include "git/GitChange.h"
#include "git/GitPromptText.h"
#include "terminal/TerminalTabSession.h"
#include "workspace/AppModel.h"

#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <filesystem>

namespace tamb {

namespace {

QMessageBox::ButtonRole roleOf(AlertButtonRole role)
{
    switch (role) {
    case AlertButtonRole::Plain: return QMessageBox::AcceptRole;
    case AlertButtonRole::Destructive: return QMessageBox::DestructiveRole;
    case AlertButtonRole::Cancel: return QMessageBox::RejectRole;
    }
    return QMessageBox::AcceptRole;
}

void unavailable(const char *what) { Log::app().info(std::string("alert: no handler for ") + what); }

} // namespace

WorkspaceAlerts::WorkspaceAlerts(std::shared_ptr<AppModel> model, QWidget *window)
    : m_model(std::move(model)), m_window(window)
{
    // Changes to other properties are ignored; prompts are the one thing that decides which box is
    // up.
    m_changed = m_model->changed.connect([this](AppModel::Property property) {
        if (property == AppModel::Property::Prompts) sync();
    });
}

WorkspaceAlerts::~WorkspaceAlerts()
{
    // The model connection goes first, so no prompt change can start sync() during destruction.
    // The box is disconnected before deletion so that its finished handler, which captures this,
    // cannot run.
    m_changed = Connection();
    if (m_box) {
        m_box->disconnect();
        delete m_box;
    }
}

// The order of the checks is the priority when several prompts wait together: a save conflict
// comes before a close, and Git errors come last. Each result carries a copy of the prompt's
// value, which stillPending() later compares with the model.
std::optional<WorkspaceAlerts::Opened> WorkspaceAlerts::firstPending() const
{
    const AppModel::Prompts &p = m_model->prompts();
    if (p.saveConflict) {
        const std::optional<std::string> merge = m_model->documents().saveConflictMergeFile();
        return Opened{merge ? WorkspaceAlertContent::saveMergeConflict(*merge) : WorkspaceAlertContent::saveConflict(), std::monostate{}};
    }
    if (p.close) return Opened{WorkspaceAlertContent::unsavedDocument(m_model->documents().closePromptTitle()), p.close};
    if (p.assistantClose) {
        const auto holder = m_model->panesAndTabs().paneContaining(*p.assistantClose);
        // A tab that no pane holds any more is asked about with an empty title.
        const std::string title = holder ? holder->tabTitle(*p.assistantClose) : std::string();
        const std::optional<std::string> warning = actions.chatCloseWarning ? actions.chatCloseWarning(p.assistantClose) : std::nullopt;
        return Opened{WorkspaceAlertContent::busyChat(title, warning), p.assistantClose};
    }
    if (p.terminalClose) {
        const auto holder = m_model->panesAndTabs().paneContaining(*p.terminalClose);
        const std::string title = holder ? holder->tabTitle(*p.terminalClose) : std::string();
        const std::optional<std::string> program =
            p.terminalClose->terminalSession ? p.terminalClose->terminalSession->foregroundProgram() : std::nullopt;
        // When no foreground program is known, the title stands in for its name.
        return Opened{WorkspaceAlertContent::busyTerminal(title, program.value_or(title)), p.terminalClose};
    }
    if (p.trash) return Opened{WorkspaceAlertContent::moveToTrash(*p.trash, m_model->trashWarning(*p.trash)), *p.trash};
    if (p.discard)
        return Opened{WorkspaceAlertContent::discardChanges(m_model->git().discardPromptMessage(), m_model->git().discardPromptDetail()),
                      *p.discard};
    if (p.rebase) {
        // Unknown counts say "the upstream", never the branch's own name.
        Actions::RebaseStatus status;
        // Without a handler, or when it knows nothing about this branch, the default status is
        // used.
        if (actions.rebaseStatus)
            if (auto known = actions.rebaseStatus(*p.rebase)) status = *known;
        return Opened{WorkspaceAlertContent::rebase(rebaseTitle(status.ahead, status.upstream),
                                                 rebaseMessage(status.ahead, status.behind, status.upstream, status.trackedChanges)),
                      *p.rebase};
    }
    if (p.assistantDelete) return Opened{WorkspaceAlertContent::deleteChat(p.assistantDelete->title), p.assistantDelete->title};
    if (p.runTaskDelete) {
        const std::string name = actions.runTaskName ? actions.runTaskName(*p.runTaskDelete) : p.runTaskDelete->toString();
        return Opened{WorkspaceAlertContent::deleteRunTask(name), *p.runTaskDelete};
    }
    if (p.gitCheckoutError) return Opened{WorkspaceAlertContent::checkoutFailed(*p.gitCheckoutError), *p.gitCheckoutError};
    if (p.gitRenameError) return Opened{WorkspaceAlertContent::renameFailed(*p.gitRenameError), *p.gitRenameError};
    return std::nullopt;
}

// A prompt of the same kind is not enough: its value must equal the one the box was opened for. If
// the trash prompt moves from one path to another, the old box no longer counts as pending. A save
// conflict is a plain flag, so there the flag alone decides.
bool WorkspaceAlerts::stillPending(const Opened &opened) const
{
    const AppModel::Prompts &p = m_model->prompts();
    switch (opened.content.kind) {
    case WorkspaceAlertKind::SaveConflict: return p.saveConflict;
    case WorkspaceAlertKind::UnsavedDocument: return p.close && Item(p.close) == opened.item;
    case WorkspaceAlertKind::BusyChat: return p.assistantClose && Item(p.assistantClose) == opened.item;
    case WorkspaceAlertKind::BusyTerminal: return p.terminalClose && Item(p.terminalClose) == opened.item;
    case WorkspaceAlertKind::MoveToTrash: return p.trash && Item(*p.trash) == opened.item;
    case WorkspaceAlertKind::DiscardChanges: return p.discard && Item(*p.discard) == opened.item;
    case WorkspaceAlertKind::Rebase: return p.rebase && Item(*p.rebase) == opened.item;
    case WorkspaceAlertKind::DeleteChat: return p.assistantDelete && Item(p.assistantDelete->title) == opened.item;
    case WorkspaceAlertKind::DeleteRunTask: return p.runTaskDelete && Item(*p.runTaskDelete) == opened.item;
    case WorkspaceAlertKind::CheckoutFailed: return p.gitCheckoutError && Item(*p.gitCheckoutError) == opened.item;
    case WorkspaceAlertKind::RenameFailed: return p.gitRenameError && Item(*p.gitRenameError) == opened.item;
    }
    return false;
}

void WorkspaceAlerts::sync()
{
    // Answers change prompts and so call back into here. Returning early leaves the work to the
    // sync() queued when the finished handler ends.
    if (m_resolving) return;
    // A stale box must go before the next check, since that check stops at any box still open. A
    // valid box stays up even if a prompt of higher priority arrives.
    if (m_opened && !stillPending(*m_opened)) takeDown();
    if (m_opened) return;
    if (std::optional<Opened> next = firstPending()) present(std::move(*next));
}

void WorkspaceAlerts::present(Opened opened)
{
    // Copied before the move on the next line empties the source.
    m_current = opened.content;
    m_opened = std::move(opened);
    const WorkspaceAlertContent &content = m_opened->content;
    auto *box = new QMessageBox(m_window);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(visibleBidiControls(QString::fromStdString(content.title)));
    // Titles and messages carry names and git's output: shown as typed.
    setPlainAlertText(box, QString::fromStdString(content.title), content.message ? QString::fromStdString(*content.message) : QString());
    QPushButton *defaultButton = nullptr;
    QPushButton *escapeButton = nullptr;
    for (const AlertButton &each : content.buttons) {
        QPushButton *button = box->addButton(QString::fromStdString(each.label), roleOf(each.role));
        button->setAutoDefault(each.isDefault);
        button->setDefault(each.isDefault);
        // The exact label is kept as a property because the visible button text may be altered,
        // for instance with a mnemonic. Both answer() and the finished handler match on this
        // property.
        button->setProperty("tambLabel", QString::fromStdString(each.label));
        if (each.isDefault) defaultButton = button;
        if (each.role == AlertButtonRole::Cancel) escapeButton = button;
    }
    if (!defaultButton) {
        // Every question takes Return and holds the keyboard on an answer:
        // one that names none gets its safe one, Cancel, else its first.
        defaultButton = escapeButton;
        // Reached when there is neither a marked default nor a Cancel button.
        if (!defaultButton && !box->buttons().isEmpty()) defaultButton = qobject_cast<QPushButton *>(box->buttons().front());
        if (defaultButton) {
            defaultButton->setAutoDefault(true);
            defaultButton->setDefault(true);
        }
    }
    box->setDefaultButton(defaultButton);
    // Escape picks Cancel where there is one. A notice without Cancel closes through its default
    // button, so the keyboard can still dismiss it.
    if (escapeButton) box->setEscapeButton(escapeButton);
    else if (defaultButton) box->setEscapeButton(defaultButton);
    box->setWindowModality(Qt::WindowModal);
    m_box = box;
    QObject::connect(box, &QMessageBox::finished, box, [this, box] {
        QAbstractButton *clicked = box->clickedButton();
        // The label is read while the box is certain to exist; it stays empty if the box finished
        // without a clicked button.
        const std::string label = clicked ? clicked->property("tambLabel").toString().toStdString() : std::string();
        // Deletion is deferred because this code runs inside a signal of the box itself.
        box->deleteLater();
        if (m_box != box) return;
        m_box = nullptr;
        if (!m_opened) return;
        // The state is copied and cleared before resolving, so the answer works on its own copy
        // and no box counts as open any more.
        const Opened opened = *m_opened;
        m_opened.reset();
        m_current.reset();
        m_resolving = true;
        // An empty label is treated as the cancel button. If the content has no such button,
        // resolve() is skipped and dismiss() alone clears the prompt.
        if (const AlertButton *button = label.empty() ? opened.content.cancelButton() : opened.content.button(label))
            resolve(opened, button->label);
        // Runs after resolve() to clear a prompt the answer left in place, such as a cancelled
        // trash question or an error notice.
        dismiss(opened);
        m_resolving = false;
        // The next prompt, if one is waiting, once this box is gone.
        QTimer::singleShot(0, [alive = std::weak_ptr<bool>(m_alive), this] {
            // The queued call can outlive this object; the weak token is checked before this is
            // touched.
            if (alive.lock()) sync();
        });
    });
    // The keyboard goes back to where it was when the alert came (the
    // window it sits on, or a panel over that window such as the
    // repository browser), unless the answer put another window in front.
    giveKeyboardBackOnClose(box);
    box->open();
    // Raised and holding the keyboard on its default answer, whichever
    // window had it when the alert came.
    takeKeyboard(box, defaultButton ? defaultButton : escapeButton);
}

// Answers the open box from code by clicking the button with this exact label, so it takes the
// same path as a user's click. Returns false when no box is open or no button has the label.
bool WorkspaceAlerts::answer(const std::string &label)
{
    if (!m_box) return false;
    for (QAbstractButton *button : m_box->buttons()) {
        if (button->property("tambLabel").toString().toStdString() == label) {
            button->click();
            return true;
        }
    }
    return false;
}

// Removes the box without treating it as an answer: neither resolve() nor dismiss() runs, and the
// model's prompts are left alone.
void WorkspaceAlerts::takeDown()
{
    m_opened.reset();
    m_current.reset();
    if (QMessageBox *box = m_box) {
        m_box = nullptr;
        // Disconnecting must come before close(), which would otherwise emit finished and run the
        // handler.
        box->disconnect();
        box->close();
        box->deleteLater();
    }
}

// Carries out the chosen button by comparing label text, so the strings here must match the labels
// in WorkspaceAlertContent exactly. In several cases the final branch takes any label not named
// before it.
void WorkspaceAlerts::resolve(const Opened &opened, const std::string &label)
{
    // Taken once, before any branch changes the prompts.
    const bool pending = stillPending(opened);
    switch (opened.content.kind) {
    case WorkspaceAlertKind::SaveConflict:
        if (label == "Save Anyway") m_model->documents().saveAnyway();
        else if (label == "Discard My Changes") m_model->documents().discardMyChanges();
        // Cancel writes nothing: a close that waited on this save is given
        // up, as a cancelled Save As gives it up, not left to close the tab
        // at some later save of its.
        else if (m_model->documents().pendingCloseTab()) m_model->documents().cancelClosePrompt();
        return;
    case WorkspaceAlertKind::UnsavedDocument:
        // Cancel is passed on even if the prompt has already gone, while saving and discarding
        // need it to be pending still.
        if (label == "Cancel") m_model->documents().cancelClosePrompt();
        else if (!pending) return;
        else if (label == "Save") m_model->documents().saveFromClosePrompt();
        else m_model->documents().discardFromClosePrompt();
        return;
    case WorkspaceAlertKind::BusyChat:
    case WorkspaceAlertKind::BusyTerminal: {
        // Both questions stand for a tab whose close ends work in hand.
        const auto tab = std::get<std::shared_ptr<EditorTab>>(opened.item);
        const auto clear = [kind = opened.content.kind](AppModel::Prompts &p) {
            if (kind == WorkspaceAlertKind::BusyChat) p.assistantClose.reset();
            else p.terminalClose.reset();
        };
        if (label == "Cancel") {
            if (pending) m_model->updatePrompts(clear);
            // Cancelling goes beyond this one question: the document side is told to give up the
            // close as well.
            m_model->documents().cancelClosePrompt();
            return;
        }
        if (!pending) return;
        // The prompt is cleared before the tab closes, and the queue is drained last so that other
        // waiting closes can follow.
        m_model->updatePrompts(clear);
        m_model->documents().closeTab(tab);
        m_model->documents().drainCloseQueue();
        return;
    }
    case WorkspaceAlertKind::MoveToTrash: {
        // Cancel leaves the prompt set here; dismiss() clears it afterwards.
        if (label == "Cancel" || !pending) return;
        const std::string path = std::get<std::string>(opened.item);
        m_model->updatePrompts([](AppModel::Prompts &p) { p.trash.reset(); });
        m_model->trashItem(path, true);
        return;
    }
    case WorkspaceAlertKind::DiscardChanges: {
        if (label == "Cancel" || !pending) return;
        // Copied out of the item, then the prompt is reset before the handler runs, so the
        // question is already settled if the handler raises another.
        const std::vector<GitChange> changes = std::get<std::vector<GitChange>>(opened.item);
        m_model->updatePrompts([](AppModel::Prompts &p) { p.discard.reset(); });
        if (actions.discardChanges) actions.discardChanges(changes);
        else unavailable("discarding changes");
        return;
    }
    case WorkspaceAlertKind::Rebase:
        if (label != "Rebase") return;
        if (pending) m_model->updatePrompts([](AppModel::Prompts &p) { p.rebase.reset(); });
        if (actions.runRebase) actions.runRebase();
        else unavailable("rebasing");
        return;
    case WorkspaceAlertKind::DeleteChat: {
        if (label == "Cancel" || !pending) return;
        // The opened item holds just the title, so the full target is read from the model. It must
        // be copied before the reset on the next line destroys it.
        const AppModel::AssistantDeletePrompt prompt = *m_model->prompts().assistantDelete;
        m_model->updatePrompts([](AppModel::Prompts &p) { p.assistantDelete.reset(); });
        m_model->chatTabs().deleteAssistantTarget(prompt);
        return;
    }
    case WorkspaceAlertKind::DeleteRunTask:
        if (label == "Cancel" || !pending) return;
        m_model->updatePrompts([](AppModel::Prompts &p) { p.runTaskDelete.reset(); });
        if (actions.deleteRunTask) actions.deleteRunTask(std::get<Uuid>(opened.item));
        else unavailable("deleting a run task");
        return;
    case WorkspaceAlertKind::CheckoutFailed:
    // Error notices ask for no action; dismiss() clears them.
    case WorkspaceAlertKind::RenameFailed: return;
    }
}

void WorkspaceAlerts::dismiss(const Opened &opened)
{
    // Dismissal clears the prompt the alert stood for, never a newer one.
    if (!stillPending(opened)) return;
    // Reached just when resolve() left the prompt standing. The lambda captures the kind alone and
    // resets that one field, so other waiting prompts survive for the next sync().
    m_model->updatePrompts([kind = opened.content.kind](AppModel::Prompts &p) {
        switch (kind) {
        case WorkspaceAlertKind::SaveConflict: p.saveConflict = false; break;
        case WorkspaceAlertKind::UnsavedDocument: p.close.reset(); break;
        case WorkspaceAlertKind::BusyChat: p.assistantClose.reset(); break;
        case WorkspaceAlertKind::BusyTerminal: p.terminalClose.reset(); break;
        case WorkspaceAlertKind::MoveToTrash: p.trash.reset(); break;
        case WorkspaceAlertKind::DiscardChanges: p.discard.reset(); break;
        case WorkspaceAlertKind::Rebase: p.rebase.reset(); break;
        case WorkspaceAlertKind::DeleteChat: p.assistantDelete.reset(); break;
        case WorkspaceAlertKind::DeleteRunTask: p.runTaskDelete.reset(); break;
        case WorkspaceAlertKind::CheckoutFailed: p.gitCheckoutError.reset(); break;
        case WorkspaceAlertKind::RenameFailed: p.gitRenameError.reset(); break;
        }
    });
}

} // namespace tamb
