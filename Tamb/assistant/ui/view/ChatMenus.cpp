/*
 * Builds the popup menus of the chat from the chat's state at the moment of the call; nothing here
 * updates a menu once it is built, so a caller asks for a fresh one each time. Accounts take two
 * steps: the state is first turned into plain items, which are then turned into actions with their
 * usage rings. The other builders go straight to actions. Handlers that act on the chat hold it
 * weakly and lock it when they run, so an open menu does not keep a chat alive and a late click
 * does nothing.
 */
#include "assistant/ui/view/ChatMenus.h"

#include <QtCore/QTimer>

#include <QtGui/QActionGroup>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QMenu>

#include "assistant/config/StaleAgentReason.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/ui/view/ChatScreenLayout.h"
#include "assistant/ui/view/cards/CardChrome.h"
#include "editor/palette/EditorPalette.h"

#include <algorithm>
#include <cmath>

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
    // A kind outside the enumerators lands in the "Claude Code" group, which keeps the result a
    // valid index into groupTitles.
    return 1;
}

// Indexed by accountGroup's result, so the order here, the numbers there and the loop bound in
// accountMenuItems must change together.
constexpr const char *groupTitles[] = {"Claude API", "Claude Code", "Codex"};

} // namespace

// Walks all choices once per group, so accounts keep the state's order inside their group. Choices
// Codex A, Claude B, Codex C come out as "Claude API", B, "Codex", A, C. No state gives an empty
// list.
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
            // The header waits for the group's first account, so an empty group leaves no title
            // behind.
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
            row.usage = UsageGauge::reading(state->usage().store(), choice.account.id, state->displayedModelName(), state->usage().now());
            // The reason for a refusal comes before the usage summary; a row with neither has no
            // tooltip.
            if (choice.refusal) row.toolTip = state->refusalExplanation(*choice.refusal);
            else if (row.usage && row.usage->summary) row.toolTip = row.usage->summary;
            // The id is copied into the handler because `choices` is gone by the time the row is
            // clicked.
            row.action = [weak, id = choice.account.id] {
                if (auto chat = weak.lock()) chat->pickAccount(id);
            };
            items.push_back(std::move(row));
        }
    }
    return items;
}

void paintUsageRing(QPainter &painter, const QRectF &box, double fraction, UsageGauge::Level level, bool faded, bool dark)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (faded) painter.setOpacity(0.45);
    const QColor label = EditorPalette::resolvedLabelColor(dark);
    QColor track = label;
    track.setAlphaF(0.18f);
    // The 2-wide pen is centred on the path, so an inset of 1 keeps the stroke's outer edge inside
    // the box.
    const QRectF circle = box.adjusted(1, 1, -1, -1);
    painter.setPen(QPen(track, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
    QColor arc = EditorPalette::mix(label, EditorPalette::resolvedAccentColor(dark), 0.12);
    arc.setAlphaF(0.92f);
    // The level alone decides the warning colours, whatever the fraction says; other levels keep
    // the tinted label colour.
    if (level == UsageGauge::Level::Warning) arc = QColor(255, 149, 0);
    if (level == UsageGauge::Level::Blocked) arc = QColor(255, 59, 48);
    painter.setPen(QPen(arc, 2, Qt::SolidLine, Qt::RoundCap));
    // From the top, clockwise; a sliver when next to nothing is used.
    const double end = fraction <= 0.03 ? 79.2 : 90 - 360 * std::min(fraction, 1.0);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so 90 is
    // the top and a negative span runs clockwise. A fraction of 0.25 gives end 0 and a span of
    // -1440. At 0.03 or less the end is fixed at 79.2, a stub of 10.8 degrees, which is just what
    // 0.03 would give, so the arc does not jump there. Above 1 it stays one full turn.
    painter.drawArc(circle, 90 * 16, int(std::round((end - 90) * 16)));
    painter.restore();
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
            // Only the current account's row is checkable.
            action->setCheckable(item.isOn);
            action->setChecked(item.isOn);
            action->setEnabled(item.isEnabled);
            if (item.toolTip) action->setToolTip(QString::fromStdString(*item.toolTip));
            if (item.usage) {
                // The ring needs to know the appearance and no flag is passed in, so it is read
                // from the lightness of the menu's own background.
                const bool dark = menu->palette().color(QPalette::Window).lightnessF() < 0.5;
                const qreal ratio = menu->devicePixelRatioF();
                // The pixmap is allocated in device pixels and then told its ratio, so painting
                // goes on in 11 by 11 logical units and stays sharp: at ratio 2 it holds 22 by 22
                // pixels.
                QPixmap ring(QSize(11, 11) * ratio);
                ring.setDevicePixelRatio(ratio);
                ring.fill(Qt::transparent);
                QPainter painter(&ring);
                paintUsageRing(painter, QRectF(0, 0, 11, 11), item.usage->fraction, item.usage->level, !item.isEnabled, dark);
                // Painting ends before the icon takes the pixmap, so the icon is made from the
                // finished ring.
                painter.end();
                action->setIcon(QIcon(ring));
            }
            // The function is copied out of the item, since the list may be a temporary that dies
            // right after this call. With the menu as context, the connection ends with the menu.
            if (item.action) QObject::connect(action, &QAction::triggered, menu, [run = item.action] { run(); });
            break;
        }
        }
    }
    return menu;
}

// canReset, mode and modeOptions are asked once, here, while the other functions are copied into
// the handlers and run on a click. All of them are called without a test for empty, so a caller
// that replaces a default must supply a callable one.
QMenu *makeChatActionsMenu(const ChatActions &actions, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("chatActionsMenu"));
    // The rows' symbols at 13 points in the menu's text colour; "New Chat"'s
    // keeps 2 points clear below its glyph.
    const QColor ink = menu->palette().color(QPalette::Text);
    const qreal ratio = menu->devicePixelRatioF();
    // `below` adds transparent rows under the 13-point glyph; the glyph itself is always drawn in
    // the top square.
    const auto symbol = [&](const QString &name, int below) {
        QPixmap image(QSize(13, 13 + below) * ratio);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintCardSymbol(painter, QRectF(0, 0, 13, 13), name, ink, 1.2);
        painter.end();
        return QIcon(image);
    };
    QAction *newChat = menu->addAction(symbol(QStringLiteral("square.and.pencil"), 2), QStringLiteral("New Chat"));
    newChat->setEnabled(actions.canReset());
    QObject::connect(newChat, &QAction::triggered, menu, [run = actions.newChat] { run(); });
    QAction *newTab = menu->addAction(symbol(QStringLiteral("plus.rectangle.on.rectangle"), 0), QStringLiteral("New Assistant Tab"));
    QObject::connect(newTab, &QAction::triggered, menu, [run = actions.newTab] { run(); });
    menu->addSeparator();
    QMenu *view = menu->addMenu(QStringLiteral("Transcript View"));
    const TranscriptMode current = actions.mode();
    for (TranscriptMode mode : actions.modeOptions()) {
        QAction *item = view->addAction(QString::fromStdString(chat_screen::transcriptModeTitle(mode)));
        item->setData(QString::fromUtf8(rawValue(mode).data(), qsizetype(rawValue(mode).size())));
        item->setCheckable(true);
        item->setChecked(mode == current);
        // `item` is the sender of this signal, so the plain pointer is valid whenever the handler
        // runs.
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
    // Without a chat the menu still gets one disabled row, so the popup has something to show.
    if (!state) {
        menu->addAction(QStringLiteral("No models offered"))->setEnabled(false);
        return menu;
    }
    std::weak_ptr<AssistantState> weak = state;
    menu->addSection(QStringLiteral("Model"));
    auto *group = new QActionGroup(menu);
    // The model the session reported, when it stands for an offered one;
    // else the one in use (picked here, or the account's default).
    std::string selected = state->modelInUse();
    // A reported model that matches no offered one leaves `selected` at the model in use.
    if (const std::optional<std::string> &reported = state->resolvedModel())
        if (std::optional<std::string> offered = state->canonicalModelID(*reported)) selected = *offered;
    for (const AssistantModel &model : state->availableModels()) {
        QAction *item = menu->addAction(QString::fromStdString(model.name));
        // The action group is exclusive by default, so at most one model is checked; none is when
        // `selected` is not in the lineup.
        item->setCheckable(true);
        item->setChecked(model.id == selected);
        group->addAction(item);
        QObject::connect(item, &QAction::triggered, menu, [weak, id = model.id] {
            auto chat = weak.lock();
            if (!chat) return;
            // A pick made while a turn runs outranks that turn's reports.
            chat->pickOutranksTurnReports = chat->isResponding();
            // The flag is already set when chooseModel runs. It is assigned on every pick, so a
            // pick made while no turn runs puts it back to false.
            chat->chooseModel(id);
        });
    }
    if (state->currentModel().supportsFastMode) {
        menu->addSeparator();
        QAction *fast = menu->addAction(QStringLiteral("Fast Mode"));
        fast->setCheckable(true);
        fast->setChecked(state->fastMode());
        // Connected after setChecked, so showing the present state does not itself call
        // setFastMode.
        QObject::connect(fast, &QAction::toggled, menu, [weak](bool on) {
            if (auto chat = weak.lock()) chat->setFastMode(on);
        });
    }
    // A newer release of the chat's agent: what it is, and the update.
    if (const std::optional<CLIUpdateCheck::Staleness> stale = state->agentUpdateOffer()) {
        // A failed update puts its message in place of the version line. Otherwise the line reads
        // name, installed version, arrow, reason, with "?" when the installed version is unknown.
        const std::string header = stale->updateFailure
            ? *stale->updateFailure
            : stale->cli.displayName + " " + (stale->installed ? stale->installed->description() : std::string("?")) + " \u2192 " +
                  staleAgentReason(*stale, true, state->hub().settings().modelCatalog());
        menu->addSection(QString::fromStdString(header));
        const bool updating = stale->phase == CLIUpdateCheck::Staleness::Phase::Updating;
        QAction *update = menu->addAction(updating ? QStringLiteral("Updating\u2026")
                                                   : QStringLiteral("Update to ") + QString::fromStdString(stale->available.description()));
        update->setObjectName(QStringLiteral("agentUpdate"));
        // While an update is under way the row stays visible as a status but cannot start a second
        // one.
        update->setEnabled(!updating);
        // The delayed call has no context object, so it still runs after the menu has been
        // deleted; it locks the chat again because the chat may have gone in between.
        QObject::connect(update, &QAction::triggered, menu, [weak] {
            // Later, on the main thread: the menu is closing.
            QTimer::singleShot(0, [weak] {
                if (auto chat = weak.lock()) chat->updateStaleCLI();
            });
        });
    }
    // With no lineup the menu says so, rather than open as an empty popup
    // that takes the next click.
    const QList<QAction *> items = menu->actions();
    // addSection makes a separator action, so a menu holding only the "Model" title counts as
    // empty here. A "Fast Mode" or update row is enough to keep the notice away.
    if (std::all_of(items.begin(), items.end(), [](const QAction *item) { return item->isSeparator(); }))
        menu->addAction(QStringLiteral("No models offered"))->setEnabled(false);
    return menu;
}

// Unlike the model menu, this adds no notice: no chat gives a menu without entries, and a model
// offering no efforts gives the title alone. The pill row hides the effort pill in the latter
// case.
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
        // A string_view need not end in a null character, so the length is passed along with the
        // data.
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
