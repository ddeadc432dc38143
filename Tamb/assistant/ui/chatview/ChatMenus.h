#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QtGui/QImage>

#include "assistant/accounts/UsageService.h"
#include "assistant/model/TranscriptMode.h"

class QAction;
class QFont;
class QRect;
class QMenu;
class QPainter;
class QRectF;
class QWidget;

namespace tamb {

class AssistantState;

// One entry of an account menu: a group's header, a separator or a row. A
// row may carry a symbol before its title, a small image at its trailing
// end (the images of one menu level end in one column) and a submenu.
struct AccountMenuItem {
    enum class Kind { Row, Separator, SectionHeader };
    std::string title;
    // A symbol name; an unknown one draws nothing.
    std::optional<std::string> symbol;
    bool isOn = false;
    bool isEnabled = true;
    std::optional<QImage> trailing;
    std::optional<std::string> toolTip;
    std::function<void()> action;
    // Not empty: the row opens a submenu of these, and has no action of its own.
    std::vector<AccountMenuItem> children;
    Kind kind = Kind::Row;

    static AccountMenuItem separator();
    static AccountMenuItem row(std::string title, std::function<void()> action, bool isOn = false, bool isEnabled = true);

    // The actions menu of an account row in the settings: "Set as Default"
    // (checked on the default, disabled there and while it needs signing
    // in), "Rename…" or, for a command account, "Edit…", "Sign In…" when it
    // needs signing in, "Refresh Usage" when it can be read, and, but for
    // the primary login, "Remove…".
    struct AccountFlags {
        bool isDefault = false;
        bool isPrimary = false;
        bool isCommandAccount = false;
        bool offersSignIn = false;
        bool canRefresh = false;
    };
    struct AccountActions {
        std::function<void()> setDefault, rename, edit, signIn, refreshUsage, remove;
    };
    static std::vector<AccountMenuItem> accountActions(const AccountFlags &flags, const AccountActions &actions);
};

// Where the trailing images of one menu level end, from its left edge: the
// widest trailing image plus the widest title (in the menu's font) plus 16
// points, rounded up; 0 when no row of the level has one.
int accountMenuTrailingColumn(const std::vector<AccountMenuItem> &items, const QFont &font);

// The usage ring in `box`: a faint circle, and an arc from the top,
// clockwise, for the fraction used (a stub when next to nothing is),
// orange at a warning, red when blocked.
// The ring's path is `box` inset by 1 point, so the strokes stay inside it.
void paintUsageRing(QPainter &painter, const QRectF &box, double fraction, UsageGauge::Level level, bool faded, bool dark);
// The same ring stroked on `circle` itself (2 points wide, half of it
// outside), as the chat's gauge draws it.
void strokeUsageRing(QPainter &painter, const QRectF &circle, double fraction, UsageGauge::Level level, bool faded, bool dark);
// The ring as an account row's trailing image: 11 × 11 points, in its own
// colours, faded for an account the chat cannot move to.
QImage usageRingImage(double fraction, UsageGauge::Level level, bool faded, bool dark, double devicePixelRatio = 2);

// Every account the chat could run under, grouped by provider ("Claude
// API", "Claude Code", "Codex", each only when it has an account), the
// current one checked, the refused ones disabled with their reason, and an
// account with a usage reading ending in its ring (its caption the tool
// tip of a row the chat may move to). The rows hold the chat weakly.
std::vector<AccountMenuItem> accountMenuItems(const std::shared_ptr<AssistantState> &state);
QMenu *makeAccountMenu(const std::vector<AccountMenuItem> &items, QWidget *parent);
// Where a row's trailing image is drawn in a menu made by makeAccountMenu;
// empty for a row without one.
QRect accountMenuTrailingRect(QMenu *menu, QAction *action);

// What the chat actions menu does; it copies these at each press.
struct ChatActions {
    std::function<bool()> canReset = [] { return false; };
    std::function<TranscriptMode()> mode = [] { return TranscriptMode::Normal; };
    std::function<std::vector<TranscriptMode>()> modeOptions = [] { return std::vector<TranscriptMode>(); };
    std::function<void()> newChat = [] {};
    std::function<void()> newTab = [] {};
    std::function<void(TranscriptMode)> setMode = [](TranscriptMode) {};
    std::function<void()> openSettings = [] {};
};
// "New Chat", "New Assistant Tab", the "Transcript View" submenu and
// "Assistant Settings…".
QMenu *makeChatActionsMenu(const ChatActions &actions, QWidget *parent);

// The model menu (the offered models, "Fast Mode" when the model has it)
// and the reasoning-effort menu of the chat.
QMenu *makeModelMenu(const std::shared_ptr<AssistantState> &state, QWidget *parent);
QMenu *makeEffortMenu(const std::shared_ptr<AssistantState> &state, QWidget *parent);

} // namespace tamb
