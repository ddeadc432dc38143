#include "assistant/ui/view/ChatMenus.h"

#include <QtGui/QActionGroup>
#include <QtWidgets/QMenu>

#include "assistant/chat/AssistantState.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/ui/view/ChatScreenLayout.h"

namespace tamb {

namespace {

// The account groups in menu order, by the kind their accounts run.
int accountGroup(ProviderKind kind)
{
    switch (kind) {
    case ProviderKind::Claude: return 0;
    case ProviderKind::ClaudeCodeStreaming: return 1;
    case ProviderKind::Codex: return 2;
    }
    return 1;
}

constexpr const char *groupTitles[] = {"Claude API", "Claude Code", "Codex"};

} // namespace

std::vector<AccountMenuItem> accountMenuItems(const std::shared_ptr<AssistantState> &state)
{
    std::vector<AccountMenuItem> items;
    if (!state) return items;
    const std::vector<AssistantState::AccountChoice> choices = state->accountChoices();
    std::weak_ptr<AssistantState> weak = state;
    for (int group = 0; group < 3; ++group) {
        bool headed = false;
        for (const AssistantState::AccountChoice &choice : choices) {
            if (accountGroup(choice.account.providerKind()) != group) continue;
            if (!headed) {
                AccountMenuItem header;
                header.kind = AccountMenuItem::Kind::SectionHeader;
                header.title = groupTitles[group];
                items.push_back(std::move(header));
                headed = true;
            }
            AccountMenuItem row;
            row.title = choice.account.displayName();
            row.isOn = choice.isCurrent;
            row.isEnabled = !choice.refusal;
            if (choice.refusal) row.toolTip = state->refusalExplanation(*choice.refusal);
            row.action = [weak, id = choice.account.id] {
                if (auto chat = weak.lock()) chat->pickAccount(id);
            };
            items.push_back(std::move(row));
        }
    }
    return items;
}

QMenu *makeAccountMenu(const std::vector<AccountMenuItem> &items, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("accountMenu"));
    menu->setToolTipsVisible(true);
    for (const AccountMenuItem &item : items) {
        switch (item.kind) {
        case AccountMenuItem::Kind::Separator: menu->addSeparator(); break;
        case AccountMenuItem::Kind::SectionHeader: menu->addSection(QString::fromStdString(item.title)); break;
        case AccountMenuItem::Kind::Row: {
            QAction *action = menu->addAction(QString::fromStdString(item.title));
            action->setCheckable(item.isOn);
            action->setChecked(item.isOn);
            action->setEnabled(item.isEnabled);
            if (item.toolTip) action->setToolTip(QString::fromStdString(*item.toolTip));
            if (item.action) QObject::connect(action, &QAction::triggered, menu, [run = item.action] { run(); });
            break;
        }
        }
    }
    return menu;
}

QMenu *makeChatActionsMenu(const ChatActions &actions, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("chatActionsMenu"));
    QAction *newChat = menu->addAction(QStringLiteral("New Chat"));
    newChat->setEnabled(actions.canReset());
    QObject::connect(newChat, &QAction::triggered, menu, [run = actions.newChat] { run(); });
    QAction *newTab = menu->addAction(QStringLiteral("New Assistant Tab"));
    QObject::connect(newTab, &QAction::triggered, menu, [run = actions.newTab] { run(); });
    menu->addSeparator();
    QMenu *view = menu->addMenu(QStringLiteral("Transcript View"));
    const TranscriptMode current = actions.mode();
    for (TranscriptMode mode : actions.modeOptions()) {
        QAction *item = view->addAction(QString::fromStdString(chat_screen::transcriptModeTitle(mode)));
        item->setData(QString::fromUtf8(rawValue(mode).data(), qsizetype(rawValue(mode).size())));
        item->setCheckable(true);
        item->setChecked(mode == current);
        QObject::connect(item, &QAction::triggered, menu, [set = actions.setMode, item] {
            // The item names its mode by raw value; any other value is ignored.
            if (std::optional<TranscriptMode> picked = transcriptModeFromRaw(item->data().toString().toStdString())) set(*picked);
        });
    }
    QAction *settings = menu->addAction(QStringLiteral("Assistant Settings…"));
    QObject::connect(settings, &QAction::triggered, menu, [run = actions.openSettings] { run(); });
    return menu;
}

QMenu *makeModelMenu(const std::shared_ptr<AssistantState> &state, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("modelMenu"));
    menu->setTitle(QStringLiteral("Model"));
    if (!state) return menu;
    std::weak_ptr<AssistantState> weak = state;
    menu->addSection(QStringLiteral("Model"));
    auto *group = new QActionGroup(menu);
    const std::string selected = state->effectiveModel();
    for (const AssistantModel &model : state->availableModels()) {
        QAction *item = menu->addAction(QString::fromStdString(model.name));
        item->setCheckable(true);
        item->setChecked(model.id == selected);
        group->addAction(item);
        QObject::connect(item, &QAction::triggered, menu, [weak, id = model.id] {
            auto chat = weak.lock();
            if (!chat) return;
            // A pick made while a turn runs outranks that turn's reports.
            chat->pickOutranksTurnReports = chat->isResponding();
            chat->chooseModel(id);
        });
    }
    if (state->currentModel().supportsFastMode) {
        menu->addSeparator();
        QAction *fast = menu->addAction(QStringLiteral("Fast Mode"));
        fast->setCheckable(true);
        fast->setChecked(state->fastMode());
        QObject::connect(fast, &QAction::toggled, menu, [weak](bool on) {
            if (auto chat = weak.lock()) chat->setFastMode(on);
        });
    }
    return menu;
}

QMenu *makeEffortMenu(const std::shared_ptr<AssistantState> &state, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("effortMenu"));
    if (!state) return menu;
    std::weak_ptr<AssistantState> weak = state;
    menu->addSection(QStringLiteral("Effort"));
    auto *group = new QActionGroup(menu);
    const AssistantEffort current = state->effectiveEffort();
    for (AssistantEffort effort : state->currentModel().offeredEfforts()) {
        const std::string_view label = effortLabel(effort);
        QAction *item = menu->addAction(QString::fromUtf8(label.data(), qsizetype(label.size())));
        item->setCheckable(true);
        item->setChecked(effort == current);
        group->addAction(item);
        QObject::connect(item, &QAction::triggered, menu, [weak, effort] {
            if (auto chat = weak.lock()) chat->setEffort(effort);
        });
    }
    return menu;
}

} // namespace tamb
