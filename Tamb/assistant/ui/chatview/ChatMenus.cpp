/*
 * Builds the chat's menus for accounts, chat actions, models and efforts. The account menu is made
 * in two steps: the chat's state becomes a list of plain items, and makeAccountMenu() turns such a
 * list into actions, going down into children. A row's usage ring is drawn to an image beforehand
 * and travels on its action as a property, which the menu class reads when it paints. The other
 * menus are filled directly from the state or callbacks they are given. Handlers that act on a
 * chat hold it weakly, so a menu left open does not keep it alive.
 */
#include "assistant/ui/chatview/ChatMenus.h"
#include "assistant/ui/background/view/BackgroundTasksPopover.h"

#include "foundation/view/CheckedMenuRow.h"
#include "foundation/view/PlainText.h"
#include "look/glyphs/SymbolImages.h"

#include <QtCore/QTimer>

#include <QtGui/QActionGroup>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>

#include "assistant/config/StaleAgentReason.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/ui/chatview/ChatScreenLayout.h"
#include "look/palette/EditorPalette.h"

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {

// The account groups in menu order, by the kind their accounts run.
int accountGroup(ProviderKind kind)
{
    // The result is an index into groupTitles and a pass of the loop in accountMenuItems(), so a
    // new group means changing all three.
    switch (kind) {
    case ProviderKind::Claude: return 0;
    case ProviderKind::ClaudeCodeStreaming: return 1;
    case ProviderKind::Codex: return 2;
    }
    return 1;
}

constexpr const char *groupTitles[] = {"Claude API", "Claude Code", "Codex"};

} // namespace

// Goes over the choices once per group, so accounts keep their given order inside a group and a
// group without accounts gets no header. No state gives an empty list.
std::vector<AccountMenuItem> accountMenuItems(const std::shared_ptr<AssistantState> &state)
{
    std::vector<AccountMenuItem> items;
    if (!state) return items;
    const std::vector<AssistantState::AccountChoice> choices = state->accountChoices();
    std::weak_ptr<AssistantState> weak = state;
    // The rings are drawn for the look the menu opens in.
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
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
            // A refused account stays listed but disabled, with its ring faded. Its tooltip gives
            // the reason for the refusal, which takes precedence over the usage caption.
            row.isEnabled = !choice.refusal;
            const std::optional<UsageGauge::Reading> reading =
                UsageGauge::reading(state->usage().store(), choice.account.id, state->displayedModelName(), state->usage().now());
            if (reading) row.trailing = usageRingImage(reading->fraction, reading->level, !row.isEnabled, dark);
            if (choice.refusal) row.toolTip = state->refusalExplanation(*choice.refusal);
            else if (reading && reading->caption) row.toolTip = reading->caption;
            // The id is copied into the closure because the list of choices ends with this
            // function, while the row may be picked much later.
            row.action = [weak, id = choice.account.id] {
                if (auto chat = weak.lock()) chat->pickAccount(id);
            };
            items.push_back(std::move(row));
        }
    }
    return items;
}

// The pen is 2 wide and centred on the outline of `circle`, so the ring reaches 1 outside it. The
// painter's state is put back at the end.
void strokeUsageRing(QPainter &painter, const QRectF &circle, double fraction, UsageGauge::Level level, bool faded, bool dark)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (faded) painter.setOpacity(0.45);
    const QColor label = EditorPalette::resolvedLabelColor(dark);
    QColor track = label;
    track.setAlphaF(0.18f);
    painter.setPen(QPen(track, 2, Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
    // At rest, the tint of the background-work glyphs.
    QColor arc = backgroundGlyphTint(dark);
    if (level == UsageGauge::Level::Warning) arc = QColor(255, 149, 0);
    if (level == UsageGauge::Level::Blocked) arc = QColor(255, 59, 48);
    painter.setPen(QPen(arc, 2, Qt::SolidLine, Qt::RoundCap));
    // From the top, clockwise; a sliver when next to nothing is used. A
    // fraction that is no number counts as nothing used.
    const double used = std::isfinite(fraction) ? std::min(fraction, 1.0) : 0;
    // Qt counts angles anticlockwise from three o'clock, in sixteenths of a degree, so the top is
    // 90 and a negative span runs clockwise. A quarter used ends at 0, a span of -90 degrees or
    // -1440 units. Up to 0.03, negative values included, the end is 79.2, a sliver of 10.8
    // degrees. Values above 1 are cut to a full turn.
    const double end = used <= 0.03 ? 79.2 : 90 - 360 * used;
    painter.drawArc(circle, 90 * 16, int(std::round((end - 90) * 16)));
    painter.restore();
}

void paintUsageRing(QPainter &painter, const QRectF &box, double fraction, UsageGauge::Level level, bool faded, bool dark)
{
    // Inset by half the pen's width, so the stroke stays inside the box: a box of 11 holds a
    // circle of 9.
    strokeUsageRing(painter, box.adjusted(1, 1, -1, -1), fraction, level, faded, dark);
}

QImage usageRingImage(double fraction, UsageGauge::Level level, bool faded, bool dark, double devicePixelRatio)
{
    // The pixel size grows with the ratio while drawing stays in points: at a ratio of 2 the image
    // has 22 by 22 pixels and is still painted as 11 by 11. The ratio must be set before the
    // painter is opened.
    QImage ring(QSize(11, 11) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    ring.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds undefined pixels, so it is cleared before the ring is drawn over it.
    ring.fill(Qt::transparent);
    QPainter painter(&ring);
    paintUsageRing(painter, QRectF(0, 0, 11, 11), fraction, level, faded, dark);
    return ring;
}

AccountMenuItem AccountMenuItem::separator()
{
    AccountMenuItem item;
    item.kind = Kind::Separator;
    return item;
}

AccountMenuItem AccountMenuItem::row(std::string title, std::function<void()> action, bool isOn, bool isEnabled)
{
    AccountMenuItem item;
    item.title = std::move(title);
    item.action = std::move(action);
    item.isOn = isOn;
    item.isEnabled = isEnabled;
    return item;
}

std::vector<AccountMenuItem> AccountMenuItem::accountActions(const AccountFlags &flags, const AccountActions &actions)
{
    // An action left unset becomes one that does nothing, so the row is still built and picking it
    // calls no empty function.
    const auto orNothing = [](const std::function<void()> &action) { return action ? action : std::function<void()>([] {}); };
    std::vector<AccountMenuItem> items;
    // Checked for the default account, and enabled only for one that is neither the default
    // already nor offering sign-in.
    items.push_back(row("Set as Default", orNothing(actions.setDefault), flags.isDefault, !flags.isDefault && !flags.offersSignIn));
    items.push_back(separator());
    if (flags.isCommandAccount) items.push_back(row("Edit\u2026", orNothing(actions.edit)));
    else items.push_back(row("Rename\u2026", orNothing(actions.rename)));
    if (flags.offersSignIn) items.push_back(row("Sign In\u2026", orNothing(actions.signIn)));
    if (flags.canRefresh) items.push_back(row("Refresh Usage", orNothing(actions.refreshUsage)));
    // The separator belongs to Remove, so a primary account's menu does not end in a bare line.
    if (!flags.isPrimary) {
        items.push_back(separator());
        items.push_back(row("Remove\u2026", orNothing(actions.remove)));
    }
    return items;
}

// The width that the widest title and the widest image need side by side, with a gap of 16, or 0
// when no row has an image. Titles of rows without an image count too. A title of 120.3 and a ring
// of 11 give 147.3, rounded up to 148.
int accountMenuTrailingColumn(const std::vector<AccountMenuItem> &items, const QFont &font)
{
    const QFontMetricsF metrics(font);
    double widestImage = -1, widestTitle = 0;
    for (const AccountMenuItem &item : items) {
        if (item.kind != AccountMenuItem::Kind::Row) continue;
        widestTitle = std::max(widestTitle, metrics.horizontalAdvance(QString::fromStdString(item.title)));
        if (item.trailing && !item.trailing->isNull())
            widestImage = std::max(widestImage, item.trailing->width() / item.trailing->devicePixelRatio());
    }
    if (widestImage < 0) return 0;
    return int(std::ceil(widestImage + widestTitle + 16));
}

namespace {

// A menu whose rows may end in a small image: the images of the menu end
// in one column, the trailing column, at the menu's right edge.
class AccountMenu final : public QMenu {
public:
    AccountMenu(int column, QWidget *parent) : QMenu(parent), m_column(column) {}

    QSize sizeHint() const override
    {
        QSize size = QMenu::sizeHint();
        // The style knows nothing of the trailing images, so the menu is widened to hold them.
        // With a column of 148 and small icons of 16, the least width is 148 + 40 + 10 = 198. A
        // wider hint from the style stands.
        if (m_column > 0) size.setWidth(std::max(size.width(), m_column + leading() + trailingMargin));
        return size;
    }
    // Where a row's trailing image is drawn.
    QRect trailingRect(QAction *action) const
    {
        // A row without an image gives an empty rectangle, which paintEvent() skips.
        const QImage image = action->property("trailingImage").value<QImage>();
        if (image.isNull()) return {};
        const QRect row = actionGeometry(action);
        const QSizeF size = image.deviceIndependentSize();
        const int right = row.right() - trailingMargin;
        // QRect::right() is the last pixel inside the rectangle, hence the + 1. In a row spanning
        // 0 to 199, `right` is 189 and an image 11 wide starts at 179, covering 179 to 189.
        return QRect(int(right - size.width() + 1), int(row.center().y() - size.height() / 2 + 1), int(size.width()), int(size.height()));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base class paints first, so the images lie over the row backgrounds and the
        // highlight.
        QMenu::paintEvent(event);
        QPainter painter(this);
        for (QAction *action : actions()) {
            const QRect box = trailingRect(action);
            if (box.isEmpty()) continue;
            // In its own colours: an image that should look refused comes faded.
            painter.drawImage(box, action->property("trailingImage").value<QImage>());
        }
    }

private:
    // The room the style gives a row before its title (check and icon).
    int leading() const { return 2 * style()->pixelMetric(QStyle::PM_SmallIconSize) + 8; }
    // Used both for the width in sizeHint() and the position in trailingRect(), which have to
    // agree.
    static constexpr int trailingMargin = 10;
    int m_column;
};

// Appends the items in order and calls itself for a row with children.
void fillAccountMenu(QMenu *menu, const std::vector<AccountMenuItem> &items)
{
    for (const AccountMenuItem &item : items) {
        switch (item.kind) {
        case AccountMenuItem::Kind::Separator: menu->addSeparator(); break;
        case AccountMenuItem::Kind::SectionHeader: menu->addSection(QString::fromStdString(item.title)); break;
        case AccountMenuItem::Kind::Row: {
            // Titles are names and labels, never markup.
            QAction *action = nullptr;
            if (!item.children.empty()) {
                // The submenu measures its own rows, so its images line up among themselves and
                // not with the parent menu's. Being a child of `menu`, it is deleted with it.
                auto *sub = new AccountMenu(accountMenuTrailingColumn(item.children, menu->font()), menu);
                sub->setToolTipsVisible(true);
                sub->setTitle(literalTitle(QString::fromStdString(item.title)));
                fillAccountMenu(sub, item.children);
                action = menu->addMenu(sub);
            } else {
                action = menu->addAction(literalTitle(QString::fromStdString(item.title)));
            }
            // Only a row that is on becomes checkable, so the others show no empty check mark.
            action->setCheckable(item.isOn);
            action->setChecked(item.isOn);
            action->setEnabled(item.isEnabled);
            if (item.toolTip) action->setToolTip(plainToolTip(QString::fromStdString(*item.toolTip)));
            // The set's symbol at 12 points in the menu's text colours; an
            // unknown name leaves the row without one.
            if (item.symbol)
                if (const QIcon icon = symbolIcon(*item.symbol, menu->palette(), 12); !icon.isNull()) action->setIcon(icon);
            if (item.trailing && !item.trailing->isNull()) action->setProperty("trailingImage", *item.trailing);
            // A row with children opens its submenu, so an action set on it is not connected. The
            // function is copied, so the items need not outlive this call.
            if (item.children.empty() && item.action) QObject::connect(action, &QAction::triggered, menu, [run = item.action] { run(); });
            break;
        }
        }
    }
}

} // namespace

// The column has to be known before the menu exists, so it is measured in the parent's font, or
// the default font without a parent. In that case the caller owns the menu.
QMenu *makeAccountMenu(const std::vector<AccountMenuItem> &items, QWidget *parent)
{
    auto *menu = new AccountMenu(accountMenuTrailingColumn(items, parent ? parent->font() : QFont()), parent);
    menu->setObjectName(QStringLiteral("accountMenu"));
    menu->setToolTipsVisible(true);
    fillAccountMenu(menu, items);
    return menu;
}

QRect accountMenuTrailingRect(QMenu *menu, QAction *action)
{
    // Any menu not built by makeAccountMenu() has no trailing column and gives an empty rectangle.
    auto *accountMenu = dynamic_cast<AccountMenu *>(menu);
    return accountMenu ? accountMenu->trailingRect(action) : QRect();
}

// Availability, the current mode and the mode options are read once, as the menu is built, so a
// later change needs a new menu. The callbacks are copied and called without a test, so the caller
// has to set them.
QMenu *makeChatActionsMenu(const ChatActions &actions, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("chatActionsMenu"));
    // The rows' symbols at 13 points in the menu's text colours; "New Chat"'s
    // keeps 2 points clear below its glyph.
    const qreal ratio = menu->devicePixelRatioF();
    const auto symbol = [&](std::string_view name, int below) {
        return symbolIcon(name, menu->palette(), QSizeF(13, 13 + below), QRectF(0, 0, 13, 13), 1.2, ratio);
    };
    QAction *newChat = menu->addAction(symbol("square.and.pencil", 2), QStringLiteral("New Chat"));
    newChat->setEnabled(actions.canReset());
    QObject::connect(newChat, &QAction::triggered, menu, [run = actions.newChat] { run(); });
    QAction *newTab = menu->addAction(symbol("plus.rectangle.on.rectangle", 0), QStringLiteral("New Assistant Tab"));
    QObject::connect(newTab, &QAction::triggered, menu, [run = actions.newTab] { run(); });
    menu->addSeparator();
    QMenu *view = menu->addMenu(QStringLiteral("Transcript View"));
    const TranscriptMode current = actions.mode();
    for (TranscriptMode mode : actions.modeOptions()) {
        QAction *item = view->addAction(QString::fromStdString(chat_screen::transcriptModeTitle(mode)));
        item->setData(QString::fromUtf8(rawValue(mode).data(), qsizetype(rawValue(mode).size())));
        item->setCheckable(true);
        item->setChecked(mode == current);
        // Capturing `item` is sound because it is the sender: the handler cannot run once the item
        // is gone.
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
    startArrowsAtCheckedRow(menu);
    if (!state) {
        menu->addAction(QStringLiteral("No models offered"))->setEnabled(false);
        return menu;
    }
    std::weak_ptr<AssistantState> weak = state;
    menu->addSection(QStringLiteral("Model"));
    // The group is exclusive, so at most one model is checked. Fast Mode stays outside it and
    // toggles by itself.
    auto *group = new QActionGroup(menu);
    // The model the session reported, when it stands for an offered one;
    // else the one in use (picked here, or the account's default).
    std::string selected = state->modelInUse();
    // A reported model that matches no offered one leaves the choice made above. If that is not
    // offered either, no row is checked.
    if (const std::optional<std::string> &reported = state->resolvedModel())
        if (std::optional<std::string> offered = state->canonicalModelID(*reported)) selected = *offered;
    for (const AssistantModel &model : state->availableModels()) {
        QAction *item = menu->addAction(literalTitle(QString::fromStdString(model.name)));
        item->setCheckable(true);
        item->setChecked(model.id == selected);
        group->addAction(item);
        QObject::connect(item, &QAction::triggered, menu, [weak, id = model.id] {
            auto chat = weak.lock();
            if (!chat) return;
            // A pick made while a turn runs outranks that turn's reports.
            chat->choices().pickOutranksTurnReports = chat->isResponding();
            chat->chooseModel(id);
        });
    }
    if (state->currentModel().supportsFastMode) {
        menu->addSeparator();
        QAction *fast = menu->addAction(QStringLiteral("Fast Mode"));
        fast->setCheckable(true);
        fast->setChecked(state->fastMode());
        // Connected after setChecked(), so showing the present setting does not write it back to
        // the chat.
        QObject::connect(fast, &QAction::toggled, menu, [weak](bool on) {
            if (auto chat = weak.lock()) chat->setFastMode(on);
        });
    }
    // A newer release of the chat's agent: what it is, and the update.
    if (const std::optional<CLIUpdateCheck::Staleness> stale = state->agentUpdateOffer()) {
        // A failed update's message takes the place of the version line. Otherwise the header
        // reads as name, installed version, arrow and reason, with a question mark for an
        // installed version that is not known.
        const std::string header = stale->updateFailure
            ? *stale->updateFailure
            : stale->cli.displayName + " " + (stale->installed ? stale->installed->description() : std::string("?")) + " \u2192 " +
                  staleAgentReason(*stale, true, state->hub().settings().modelCatalog());
        menu->addSection(QString::fromStdString(header));
        const bool updating = stale->phase == CLIUpdateCheck::Staleness::Phase::Updating;
        QAction *update = menu->addAction(updating ? QStringLiteral("Updating\u2026")
                                                   : QStringLiteral("Update to ") + QString::fromStdString(stale->available.description()));
        update->setObjectName(QStringLiteral("agentUpdate"));
        // Disabled while an update runs, so this row cannot ask for a second one.
        update->setEnabled(!updating);
        QObject::connect(update, &QAction::triggered, menu, [weak] {
            // Later, on the main thread: the menu is closing.
            QTimer::singleShot(0, [weak] {
                // Looked up when the timer fires, since the chat may have gone after the click.
                if (auto chat = weak.lock()) chat->updateStaleCLI();
            });
        });
    }
    // With no lineup the menu says so, rather than open as an empty popup
    // that takes the next click.
    const QList<QAction *> items = menu->actions();
    // Qt makes a section header a separator action, so the "Model" title alone does not count as a
    // row. A Fast Mode or update row does, and then the notice is left out.
    if (std::all_of(items.begin(), items.end(), [](const QAction *item) { return item->isSeparator(); }))
        menu->addAction(QStringLiteral("No models offered"))->setEnabled(false);
    return menu;
}

QMenu *makeEffortMenu(const std::shared_ptr<AssistantState> &state, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("effortMenu"));
    startArrowsAtCheckedRow(menu);
    // Without a chat the menu comes back empty, with no notice row as in the model menu.
    if (!state) return menu;
    std::weak_ptr<AssistantState> weak = state;
    menu->addSection(QStringLiteral("Effort"));
    auto *group = new QActionGroup(menu);
    const AssistantEffort current = state->effectiveEffort();
    for (AssistantEffort effort : state->currentModel().offeredEfforts()) {
        const std::string_view label = effortLabel(effort);
        // A string_view need not end in a null character, so its length is passed along.
        QAction *item = menu->addAction(QString::fromUtf8(label.data(), qsizetype(label.size())));
        item->setCheckable(true);
        // When the effort in effect is not among those the current model offers, no row is
        // checked.
        item->setChecked(effort == current);
        group->addAction(item);
        QObject::connect(item, &QAction::triggered, menu, [weak, effort] {
            if (auto chat = weak.lock()) chat->setEffort(effort);
        });
    }
    return menu;
}

} // namespace tamb
