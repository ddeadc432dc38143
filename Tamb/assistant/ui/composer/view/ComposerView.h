#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assistant/config/AssistantPermissionMode.h"
#include "assistant/ui/composer/ComposerMenuModel.h"
#include "foundation/Observable.h"
#include "workspace-tools/file-index/WorkspaceFileIndex.h"

#include <QtCore/QPointer>

class QAbstractButton;
class QLabel;

namespace tamb {

class AssistantPermissionsSheet;
class AssistantState;
class ComposerTextView;
class DefaultsStore;
class SlashCommandMenuView;
class TambGlass;
class WorkItem;
class FileMentionMenuView;

// The input band at the foot of one chat: a rounded pill around the
// growing text input, the banner line (a queued message being edited, or
// what a drag over the pane would do), the strip of attached images, and
// the controls (Stop, and Send, which also queues during a turn and updates
// a queued message under edit). Everything that changes the conversation
// goes to the chat's state; the band keeps only its focus, menu and
// measures. Main thread.
class ComposerView final : public QWidget {
public:
    ComposerView(std::shared_ptr<AssistantState> state, DefaultsStore *defaults, bool dark, QWidget *parent = nullptr);
    ~ComposerView() override;

    void setDark(bool dark);
    // The most the text input may grow (the chat gives it from its height).
    void setMaxFieldHeight(double height);

    ComposerTextView *textView() const { return m_text; }
    QAbstractButton *sendButton() const { return m_send; }
    QAbstractButton *stopButton() const { return m_stop; }
    // The permission-mode pill; hidden for a provider without modes.
    QAbstractButton *modeButton() const { return m_mode; }
    // Asks for "Bypass Permissions?" before the chat runs unchecked; the
    // open alert, if any.
    void chooseMode(AssistantPermissionMode mode);
    QWidget *bypassAlert() const { return m_bypassAlert; }
    // The permissions sheet of the chat's workspace, window-modal; opened
    // by the mode menu's "Permissions…" and whenever the chat asks for it
    // (its permissions tick). One at a time; none once closed.
    void showPermissions();
    AssistantPermissionsSheet *permissionsSheet() const;
    // Ranks an "@" mention query (the text after the "@") and hands back
    // the ranked files; none cancels. Given by the window.
    std::function<void(const std::optional<std::string> &query, std::function<void(std::vector<WorkspaceFileIndex::Item>)> done)>
        rankMentions;
    // The same answer at once, on this thread: a mention accepted before
    // its ranking came back takes the best match of what was typed.
    std::function<std::vector<WorkspaceFileIndex::Item>(const std::string &query)> rankMentionsNow;
    // Told when the text input gains or loses the keyboard; given by the
    // chat, which makes its pane the window's active one.
    std::function<void(bool focused)> onFocusChange;
    // Whether this composer's chat is still shown where it stands (its tab
    // the one its pane shows); given by the chat. A request for the
    // keyboard is served a turn after it is made, and the chat may have
    // moved on by then (its tab moved to another pane, another tab brought
    // forward): the screen it left behind, going, takes no keyboard.
    std::function<bool()> stillShown;
    // The popups: slash commands, and the files of an "@" mention.
    SlashCommandMenuView *menuView() const { return m_menu; }
    FileMentionMenuView *mentionMenuView() const { return m_mentionMenu; }
    bool controlsInline() const { return m_controlsInline; }
    bool bannerShown() const;
    QString bannerText() const;
    // The banner's text colour: the accent while a drop would insert paths,
    // else the secondary text colour.
    QColor bannerInk() const;
    // The outline round the pill: a drag that would insert paths or attach
    // pictures, not one that only offers its paths.
    bool outlined() const;
    // The glass the pill is made of; built anew when the appearance flips.
    const TambGlass *glass() const { return m_glass; }

    // The end of the window's live resize: the field keeps the scroll
    // position it had through it.
    void liveResizeEnded();

    // Return, the Send button and Ctrl+Return.
    void submit();
    // Right arrow at the end of an empty draft takes the offered suggestion.
    bool acceptSuggestion();
    bool escape();
    bool handleMenuKey(ComposerMenuKey key);
    // Pasted or dropped pictures, as encoded bytes.
    void loadImages(std::vector<std::string> images);
    // The popup's current menu, as last shown.
    const std::optional<ComposerMenu> &activeMenu() const { return m_activeMenu; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void stateChanged(int field);
    void refresh();
    void relayout();
    void refreshMenu();
    void refreshMentions();
    void showMentionRows(const std::string &query, std::vector<WorkspaceFileIndex::Item> items);
    void catchUpMentions();
    void refreshMode();
    void placeMenu();
    void selectMenuRow(const std::string &value);
    QWidget *shownPopup() const;
    void registerFocus();
    void buildGlass();
    bool agentMissing(std::optional<std::string> *message = nullptr) const;
    std::vector<std::string> recentCommands() const;

    std::shared_ptr<AssistantState> m_state;
    DefaultsStore *m_defaults;
    bool m_dark;
    ComposerTextView *m_text;
    QAbstractButton *m_send;
    QAbstractButton *m_stop;
    QAbstractButton *m_mode;
    QWidget *m_bypassAlert = nullptr;
    QPointer<AssistantPermissionsSheet> m_permissions;
    std::optional<std::string> m_mentionQuery;
    // The query the listed files were ranked for.
    std::optional<std::string> m_mentionRowsQuery;
    int m_modeKey = -1;
    QWidget *m_banner;
    QWidget *m_bannerSymbol;
    QLabel *m_bannerLabel;
    QAbstractButton *m_bannerCancel;
    QWidget *m_strip;
    QWidget *m_outline;
    TambGlass *m_glass = nullptr;
    SlashCommandMenuView *m_menu = nullptr;
    FileMentionMenuView *m_mentionMenu = nullptr;
    std::vector<WorkspaceFileIndex::Item> m_mentionItems;
    ComposerMenuModel m_menuModel;
    std::optional<ComposerMenu> m_activeMenu;
    // The appearance the popups were made for; none before the first.
    std::optional<bool> m_menuHostedDark;
    bool m_filtering = false;
    bool m_applicationActive = true;
    std::shared_ptr<WorkItem> m_stopFlashEnd;
    double m_maxFieldHeight = 1e9;
    bool m_controlsInline = true;
    std::string m_focusOwner;
    Connection m_stateChanged;
    Connection m_availabilityChanged;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
