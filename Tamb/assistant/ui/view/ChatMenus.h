#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assistant/accounts/UsageService.h"
#include "assistant/model/TranscriptMode.h"

class QMenu;
class QPainter;
class QRectF;
class QWidget;

namespace tamb {

class AssistantState;

// One entry of an account menu: a group's header or an account's row.
struct AccountMenuItem {
    enum class Kind { Row, Separator, SectionHeader };
    std::string title;
    bool isOn = false;
    bool isEnabled = true;
    std::optional<std::string> toolTip;
    std::function<void()> action;
    Kind kind = Kind::Row;
    // The ring of the account's plan usage, when a reading is stored; it
    // is drawn faded on a refused row.
    std::optional<UsageGauge::Reading> usage;
};

// The usage ring in `box`: a faint circle, and an arc from the top,
// clockwise, for the fraction used (a stub when next to nothing is),
// orange at a warning, red when blocked.
void paintUsageRing(QPainter &painter, const QRectF &box, double fraction, UsageGauge::Level level, bool faded, bool dark);

// Every account the chat could run under, grouped by provider ("Claude
// API", "Claude Code", "Codex", each only when it has an account), the
// current one checked, the refused ones disabled with their reason. The
// rows hold the chat weakly.
std::vector<AccountMenuItem> accountMenuItems(const std::shared_ptr<AssistantState> &state);
QMenu *makeAccountMenu(const std::vector<AccountMenuItem> &items, QWidget *parent);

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
