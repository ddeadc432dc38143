#include "assistant/ui/composer/view/ComposerView.h"
#include "foundation/ChangedField.h"
#include "foundation/view/CheckedMenuRow.h"
#include "foundation/view/FocusRing.h"
#include "foundation/view/KeyboardReturn.h"
#include "foundation/view/PlainText.h"
#include "look/glyphs/SymbolImages.h"

#include "assistant/ui/cards/BypassAlert.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtCore/QVariantAnimation>
#include <QtGui/QIcon>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPixmap>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>

#include "agents/AgentCLIAvailability.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/config/view/AssistantPermissionsSheet.h"
#include "assistant/config/view/PermissionEditor.h"
#include "assistant/config/view/SlashCommandMenuView.h"
#include "assistant/chat/WorkspaceContext.h"
#include "look/glyphs/FileGlyphs.h"
#include "workspace-tools/view/FileMentionMenuView.h"
#include "foundation/ask/SelectionAskContext.h"
#include "assistant/ui/composer/ComposerLayout.h"
#include "assistant/ui/composer/view/AttachmentStripView.h"
#include "assistant/ui/composer/view/ComposerPillClip.h"
#include "assistant/ui/composer/view/ComposerMotion.h"
#include "assistant/ui/composer/view/ComposerTextView.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "look/palette/EditorPalette.h"
#include "look/glass/TambGlass.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Utf8.h"
#include "workspace-tools/FileMention.h"
#include "workspace-tools/RecentLists.h"
#include "foundation/view/AppFont.h"
#include "foundation/view/ObjectKinds.h"

namespace tamb {

namespace {

// Outer padding of the band around its pill.
constexpr double bandSide = 10;
constexpr double bandTop = 6;
constexpr double bandBottom = 10;
constexpr int buttonSide = 24;
// The point size the band's 20-point font gives the Stop and Send glyphs.
constexpr double glyphPoints = 20;
constexpr int controlsSpacing = 8;

// The round Send and Stop glyphs, drawn at 0.8 (0.35 while disabled) and
// shrunk while held down or flashed.
// The permission-mode pill: the mode's title on a rounded fill, tinted for
// plan (green), auto and bypass (orange).
class ModePill final : public QToolButton {
public:
    explicit ModePill(QWidget *parent) : QToolButton(parent)
    {
        setPopupMode(QToolButton::InstantPopup);
        setToolButtonStyle(Qt::ToolButtonTextOnly);
        setCursor(Qt::ArrowCursor);
        // Reached with Tab, marked with the ring; Space or Return opens the
        // menu.
        setFocusPolicy(Qt::TabFocus);
        setToolTip(QStringLiteral("Permission mode"));
        setFont(appFontInPixels(11, QFont::Medium));
        setAttribute(Qt::WA_Hover);
    }
    void setClock(Clock *clock) { m_hoverFade.setClock(clock); }
    ComposerLayout::ModeTint tint = ComposerLayout::ModeTint::None;
    bool dark = false;
    // 0 without the pointer, 1 under it.
    double hover() const { return m_hover; }
    QSize sizeHint() const override
    {
        return QSize(int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 14, 22);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tone = palette().color(QPalette::WindowText);
        if (tint == ComposerLayout::ModeTint::Green) tone = QColor(52, 199, 89);
        if (tint == ComposerLayout::ModeTint::Orange) tone = QColor(255, 149, 0);
        const bool tinted = tint != ComposerLayout::ModeTint::None;
        double overlay = tinted ? (dark ? 0.12 : 0.15) : (dark ? 0.06 : 0.08);
        overlay += (dark ? 0.06 : 0.07) * m_hover;
        QColor fill = tone;
        fill.setAlphaF(float(overlay));
        painter.setPen(Qt::NoPen);
        // The canvas colour under the tint.
        painter.setBrush(EditorPalette::background(dark));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        QColor ink = tone;
        ink.setAlphaF(tinted ? (dark ? 0.85f : 0.95f) : (dark ? 0.65f : 0.75f));
        painter.setPen(ink);
        painter.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus()) paintFocusRing(painter, QRectF(rect()), 6, EditorPalette::accentColor(dark));
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Space presses the button, which opens its menu; Return does the same.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier && menu()) {
            event->accept();
            showMenu();
            return;
        }
        QToolButton::keyPressEvent(event);
    }
    void enterEvent(QEnterEvent *event) override
    {
        QToolButton::enterEvent(event);
        fadeHoverTo(1);
    }
    void leaveEvent(QEvent *event) override
    {
        QToolButton::leaveEvent(event);
        fadeHoverTo(0);
    }

private:
    // The hover wash eases in and out over 0.12 s.
    void fadeHoverTo(double target)
    {
        const double from = m_hover;
        m_hoverFade.start(0.12, [this, from, target](double elapsed) {
            const double progress = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(std::min(elapsed / 0.12, 1.0));
            m_hover = from + (target - from) * progress;
            update();
        });
    }

    ComposerMotion m_hoverFade;
    double m_hover = 0;
};

class ComposerButton final : public QAbstractButton {
public:
    enum class Glyph { Send, Stop };
    ComposerButton(Glyph glyph, QWidget *parent) : QAbstractButton(parent), m_glyph(glyph)
    {
        setFixedSize(buttonSide, buttonSide);
        setCursor(Qt::ArrowCursor);
        setFocusPolicy(Qt::NoFocus);
        connect(this, &QAbstractButton::pressed, this, [this] { followPress(); });
        connect(this, &QAbstractButton::released, this, [this] { followPress(); });
    }
    void setClock(Clock *clock) { m_spring.setClock(clock); }
    // Held in the pressed look (Escape's stop flashes Stop).
    void setFlashed(bool flashed)
    {
        m_flashed = flashed;
        followPress();
    }
    bool flashed() const { return m_flashed; }
    // 0 at rest, 1 pressed; past either while the spring swings.
    double look() const { return m_look; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ink = palette().color(QPalette::WindowText);
        ink.setAlphaF(isEnabled() ? 0.8f : 0.35f);
        painter.setOpacity(std::clamp(1 - 0.3 * m_look, 0.0, 1.0));
        const double scale = 1 - 0.18 * m_look;
        // "stop.circle.fill" and "arrow.up.circle.fill" at the band's 20
        // points, shrunk about the centre while pressed.
        FileGlyphs::paintSymbol(painter, m_glyph == Glyph::Stop ? "stop.circle.fill" : "arrow.up.circle.fill", QRectF(rect()).center(),
                                glyphPoints * scale, FileIcon::Weight::Regular, ink);
    }

private:
    // The pressed look springs in and out: `m_look` runs from its value
    // when the press changed to 1 (pressed) or 0, overshooting once, and
    // rests on its target at the end.
    void followPress()
    {
        const double target = (isDown() || m_flashed) ? 1.0 : 0.0;
        if (target == m_lookTarget) return;
        m_lookFrom = m_look;
        m_lookTarget = target;
        const double duration = ComposerLayout::pressSpringMilliseconds / 1000.0;
        m_spring.start(duration, [this, duration](double elapsed) {
            const double travel = elapsed >= duration ? 1.0
                                                      : ComposerLayout::springTravel(elapsed, ComposerLayout::pressSpringResponse,
                                                                                     ComposerLayout::pressSpringDamping);
            m_look = m_lookFrom + (m_lookTarget - m_lookFrom) * travel;
            update();
        });
    }

    Glyph m_glyph;
    ComposerMotion m_spring;
    bool m_flashed = false;
    double m_look = 0;
    double m_lookFrom = 0;
    double m_lookTarget = 0;
};

// The outline a drag that the composer would take draws around the pill,
// over the text.
class DropOutline final : public QWidget {
public:
    explicit DropOutline(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor accent = palette().color(QPalette::Highlight);
        accent.setAlphaF(0.6f);
        painter.setPen(QPen(accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), ComposerLayout::pillRadius, ComposerLayout::pillRadius);
    }
};

// The drop hint's symbol: a line of text with a triangle pointing into it,
// in the hint's colour.
class DropHintSymbol final : public QWidget {
public:
    explicit DropHintSymbol(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("composerDropSymbol"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(13, 11);
    }
    QColor ink;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        FileGlyphs::paintSymbol(painter, "text.line.first.and.arrowtriangle.forward", QRectF(rect()).center(), height(),
                                FileIcon::Weight::Regular, ink);
    }
};

} // namespace

namespace {

QFont bannerFont()
{
    return appFontInPixels(11);
}

} // namespace

ComposerView::ComposerView(std::shared_ptr<AssistantState> state, DefaultsStore *defaults, bool dark, QWidget *parent)
    : QWidget(parent)
    , m_state(std::move(state))
    , m_defaults(defaults)
    , m_dark(dark)
    , m_text(new ComposerTextView(m_state, this))
    , m_send(new ComposerButton(ComposerButton::Glyph::Send, this))
    , m_stop(new ComposerButton(ComposerButton::Glyph::Stop, this))
    , m_mode(new ModePill(this))
    , m_banner(new QWidget(this))
    , m_bannerSymbol(new DropHintSymbol(m_banner))
    , m_bannerLabel(new QLabel(m_banner))
    , m_bannerCancel(new QToolButton(m_banner))
    , m_strip(new AttachmentStripView(this))
    , m_outline(new DropOutline(this))
{
    setObjectName(QStringLiteral("composer"));
    buildGlass();
    setFocusProxy(m_text);
    // Every motion of the band runs on the chat's clock.
    Clock *clock = &m_state->hub().clock();
    static_cast<ComposerButton *>(m_send)->setClock(clock);
    static_cast<ComposerButton *>(m_stop)->setClock(clock);
    static_cast<ModePill *>(m_mode)->setClock(clock);
    static_cast<AttachmentStripView *>(m_strip)->setClock(clock);
    m_send->setObjectName(QStringLiteral("composerSend"));
    m_stop->setObjectName(QStringLiteral("composerStop"));
    m_stop->setToolTip(QStringLiteral("Stop"));
    m_mode->setObjectName(QStringLiteral("composerMode"));
    m_bannerLabel->setFont(bannerFont());
    m_bannerCancel->setText(QStringLiteral("Cancel"));
    static_cast<QToolButton *>(m_bannerCancel)->setAutoRaise(true);
    m_bannerCancel->setFont(bannerFont());
    m_bannerCancel->setCursor(Qt::ArrowCursor);
    m_bannerCancel->setFocusPolicy(Qt::NoFocus);

    m_text->onSubmit = [this] { submit(); };
    m_text->onAcceptSuggestion = [this] { return acceptSuggestion(); };
    m_text->onMenuKey = [this](ComposerMenuKey key) { return handleMenuKey(key); };
    m_text->onHistoryKey = [this](bool up) { return m_state->stepHistory(up); };
    m_text->onEscape = [this] { return escape(); };
    m_text->onBackgroundTasks = [this] { return m_state->backgroundRunningTasks(std::nullopt); };
    m_text->onBackspaceEmpty = [this] { return m_state->removeLastAttachment(); };
    m_text->onPasteImage = [this](std::vector<std::string> images) { loadImages(std::move(images)); };
    m_text->onPasteImageFiles = [this](std::vector<std::string> paths) {
        for (const std::string &path : paths) m_state->attachImageFile(path);
    };
    std::weak_ptr<AssistantState> weak = m_state;
    QPointer<ComposerView> band(this);
    m_text->onFocusChange = [weak, band](bool focused) {
        if (auto chat = weak.lock()) chat->composerFocus().hasFocus = focused;
        if (band && band->onFocusChange) band->onFocusChange(focused);
    };
    m_text->onCaretChange = [this](int) { refreshMenu(); };
    m_text->installEventFilter(this);

    connect(m_send, &QAbstractButton::clicked, this, [this] { submit(); });
    connect(m_stop, &QAbstractButton::clicked, this, [this] { m_state->stopHoldingQueue(true); });
    connect(m_bannerCancel, &QAbstractButton::clicked, this, [this] { m_state->cancelQueuedEdit(); });
    static_cast<AttachmentStripView *>(m_strip)->onRemove = [this](const std::string &id) { m_state->removeAttachmentWithID(id); };

    m_stateChanged = m_state->changed.connect([this](AssistantState::Field field) { stateChanged(int(field)); });
    if (AgentCLIAvailability *availability = m_state->hub().settings().availability()) {
        QPointer<ComposerView> self(this);
        m_availabilityChanged = availability->changed.connect([self] {
            if (self) self->refresh();
        });
    }
    // The popup is away while another application is the active one, and
    // back when this one is again.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        const bool active = state == Qt::ApplicationActive;
        if (!storeIfChanged(m_applicationActive, active)) return;
        refreshMenu();
    });
    registerFocus();
    refresh();
}

ComposerView::~ComposerView()
{
    *m_alive = false;
    // The application-wide filter first: the popups' own teardown sends
    // events that would reach it while they are half gone.
    if (m_filtering) qApp->removeEventFilter(this);
    delete std::exchange(m_menu, nullptr);
    delete std::exchange(m_mentionMenu, nullptr);
    if (!m_focusOwner.empty()) m_state->releaseComposerFocus(m_focusOwner);
}

void ComposerView::setDark(bool dark)
{
    if (!storeIfChanged(m_dark, dark)) return;
    // The band's glass is built anew for the other appearance. The input
    // keeps its selection through the change, and the keyboard if it had
    // it (asked for on a later turn, without moving the caret).
    buildGlass();
    m_state->carryComposerSelection();
    if (m_state->composerFocus().hasFocus) {
        std::weak_ptr<AssistantState> weak = m_state;
        QTimer::singleShot(0, this, [weak] {
            const std::shared_ptr<AssistantState> chat = weak.lock();
            if (!chat) return;
            if (chat->composerFocus().handler) chat->composerFocus().handler(false);
            else chat->composerFocus().pending = true;
        });
    }
    // The banner's, the buttons' and the popup's colours follow, and the
    // popup is placed again.
    refresh();
}

void ComposerView::setMaxFieldHeight(double height)
{
    if (storeIfChanged(m_maxFieldHeight, height)) relayout();
}

bool ComposerView::bannerShown() const
{
    return m_state->editingQueuedID() || (m_state->composerDrop() && m_state->composerDrop()->hint());
}

QColor ComposerView::bannerInk() const
{
    const std::optional<ComposerDrop> &drop = m_state->composerDrop();
    if (!m_state->editingQueuedID() && drop && drop->kind == ComposerDrop::Kind::InsertPaths) return palette().color(QPalette::Highlight);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(m_dark ? 0.55f : 0.5f);
    return secondary;
}

bool ComposerView::outlined() const
{
    const std::optional<ComposerDrop> &drop = m_state->composerDrop();
    return drop && drop->kind != ComposerDrop::Kind::OfferPaths;
}

QString ComposerView::bannerText() const
{
    if (m_state->editingQueuedID()) return QStringLiteral("Editing queued message");
    if (m_state->composerDrop())
        if (std::optional<std::string> hint = m_state->composerDrop()->hint()) return QString::fromStdString(*hint);
    return {};
}

void ComposerView::stateChanged(int raw)
{
    using Field = AssistantState::Field;
    const auto field = Field(raw);
    switch (field) {
    case Field::Draft:
        m_text->syncText(m_state->draft());
        m_menuModel.draftChanged(m_text->text16(), size_t(m_text->caret()));
        refresh();
        break;
    case Field::Attachments:
    case Field::IsResponding:
    case Field::EditingQueuedID:
    case Field::ComposerDropHover:
    case Field::Messages:
    case Field::Suggestion:
    case Field::ReportedSlashCommands:
    case Field::Queued:
    case Field::ChosenModel:
    case Field::ResolvedModel:
    case Field::ChosenPermissionMode:
    // The mode in force is the chosen one only once it was picked: a chat
    // that followed its account's default takes the pick after the choice.
    case Field::PermissionModePicked:
    case Field::ReportedPermissionMode:
    case Field::PickedAccountID:
        refresh();
        break;
    case Field::OpenPermissionsTick:
        // "/permissions" and the like ask this composer for the sheet.
        showPermissions();
        break;
    default: break;
    }
}

AssistantPermissionsSheet *ComposerView::permissionsSheet() const
{
    return m_permissions;
}

void ComposerView::showPermissions()
{
    if (m_permissions) return;
    std::optional<std::string> root;
    if (const std::shared_ptr<WorkspaceContext> workspace = m_state->links().workspace.lock()) root = workspace->rootFolder();
    m_permissions = new AssistantPermissionsSheet(std::move(root), window());
    // Whichever way it was opened ("/permissions", or the mode menu, which
    // had the keyboard itself), the sheet gives the keyboard back to this
    // composer when it closes.
    giveKeyboardBackOnClose(m_permissions, m_text);
    m_permissions->open();
}

bool ComposerView::agentMissing(std::optional<std::string> *message) const
{
    AgentCLIAvailability *availability = m_state->hub().settings().availability();
    if (!availability) return false;
    const AssistantAccount account = m_state->account();
    const ProviderKind kind = m_state->backendSession().sessionProviderKind.value_or(account.providerKind());
    if (kind == ProviderKind::Claude) return false;
    const std::string runner = account.command.value_or(std::string());
    if (!availability->isMissing(kind, runner)) return false;
    if (message) *message = (kind == ProviderKind::Codex ? AgentCLI::codex() : AgentCLI::claude()).notFoundMessage();
    return true;
}

void ComposerView::refresh()
{
    const bool content = ComposerLayout::hasContent(m_state->draft(), m_state->attachments().size());
    const bool editing = m_state->editingQueuedID().has_value();
    const ComposerLayout::Buttons buttons = ComposerLayout::buttons(m_state->isResponding(), content, editing);
    std::optional<std::string> missing;
    const bool agentGone = agentMissing(&missing);
    m_stop->setVisible(buttons.stop);
    m_send->setVisible(buttons.send);
    m_send->setEnabled(content && !agentGone);
    m_send->setToolTip(QString::fromStdString(ComposerLayout::sendTooltip(missing, editing, m_state->isResponding())));
    const std::optional<std::string> placeholder = m_state->composerPlaceholder();
    m_text->setPlaceholder(placeholder ? std::optional<QString>(QString::fromStdString(*placeholder)) : std::nullopt);
    setPlainText(m_bannerLabel, bannerText());
    const QColor ink = bannerInk();
    QPalette bannerColours = m_bannerLabel->palette();
    bannerColours.setColor(QPalette::WindowText, ink);
    m_bannerLabel->setPalette(bannerColours);
    auto *symbol = static_cast<DropHintSymbol *>(m_bannerSymbol);
    symbol->ink = ink;
    // The symbol leads a drop's hint, not the editing line.
    symbol->setVisible(!editing);
    symbol->update();
    QPalette cancelColours = m_bannerCancel->palette();
    cancelColours.setColor(QPalette::ButtonText, palette().color(QPalette::Highlight));
    m_bannerCancel->setPalette(cancelColours);
    m_bannerCancel->setVisible(editing);
    static_cast<AttachmentStripView *>(m_strip)->setAttachments(m_state->attachments());
    static_cast<AttachmentStripView *>(m_strip)->setDark(m_dark);
    refreshMode();
    refreshMenu();
    relayout();
    update();
}

std::vector<std::string> ComposerView::recentCommands() const
{
    if (!m_defaults) return {};
    return m_defaults->stringArray(RecentLists::kRecentSlashCommandsKey).value_or(std::vector<std::string>());
}

void ComposerView::refreshMode()
{
    auto *pill = static_cast<ModePill *>(m_mode);
    const AssistantAccount account = m_state->account();
    const ProviderKind provider = m_state->backendSession().sessionProviderKind.value_or(account.providerKind());
    const AssistantPermissionMode current = m_state->effectivePermissionMode();
    const bool supportsAuto = m_state->currentModel().supportsAutoMode;
    // Rebuilt only when what it shows changes, not on every key.
    const int key = int(provider) * 100 + int(current) * 10 + (supportsAuto ? 1 : 0) + (m_dark ? 1000 : 0);
    if (!storeIfChanged(m_modeKey, key)) return;
    const ComposerLayout::ModeMenu entries = ComposerLayout::modeMenu(provider, supportsAuto, current);
    pill->setVisible(!entries.modes.empty() || entries.plan);
    if (pill->isHidden()) return;
    pill->setText(QString::fromUtf8(displayName(current).data(), qsizetype(displayName(current).size())));
    pill->tint = ComposerLayout::modeTint(current);
    pill->dark = m_dark;
    pill->setFixedSize(pill->sizeHint());
    auto *menu = pill->menu();
    if (!menu) {
        menu = new QMenu(pill);
        startArrowsAtCheckedRow(menu);
        pill->setMenu(menu);
    }
    menu->clear();
    const auto add = [this, menu, current](AssistantPermissionMode mode) {
        const std::string_view title = displayName(mode);
        QAction *action = menu->addAction(QString::fromUtf8(title.data(), qsizetype(title.size())));
        const std::string_view symbol = symbolName(mode);
        // The mode's symbol filling the row's 16-point icon, in the menu's text colours.
        action->setIcon(symbolIcon(symbol, menu->palette(), QSizeF(16, 16), QRectF(0, 0, 16, 16), 1.6, devicePixelRatioF()));
        action->setCheckable(true);
        action->setChecked(mode == current);
        connect(action, &QAction::triggered, this, [this, mode] { chooseMode(mode); });
    };
    menu->addSection(QStringLiteral("Mode"));
    for (AssistantPermissionMode mode : entries.modes) add(mode);
    if (entries.plan) {
        menu->addSeparator();
        add(AssistantPermissionMode::Plan);
    }
    if (entries.permissionsEntry) {
        menu->addSeparator();
        QAction *permissions = menu->addAction(QStringLiteral("Permissions\u2026"));
        // An empty icon keeps the title in line with the checkable rows.
        QPixmap blank(16, 16);
        blank.fill(Qt::transparent);
        permissions->setIcon(QIcon(blank));
        connect(permissions, &QAction::triggered, this, &ComposerView::showPermissions);
    }
}

void ComposerView::chooseMode(AssistantPermissionMode mode)
{
    if (mode != AssistantPermissionMode::BypassPermissions) {
        m_state->setPermissionMode(mode, true);
        return;
    }
    if (m_bypassAlert) return;
    QPointer<ComposerView> self(this);
    m_bypassAlert = openBypassAlert(
        window(),
        [self] {
            if (self) self->m_state->setPermissionMode(AssistantPermissionMode::BypassPermissions, true);
        },
        [self] {
            if (self) self->m_bypassAlert = nullptr;
        });
}

void ComposerView::refreshMentions()
{
    const std::u16string &draft = m_text->text16();
    std::optional<std::string> query;
    if (const std::optional<MentionQuery> mention = mentionQueryBeforeCaret(draft, size_t(m_text->caret())))
        query = utf8FromUtf16(mention->query);
    if (!storeIfChanged(m_mentionQuery, query)) return;
    if (!query) {
        m_mentionRowsQuery.reset();
        m_menuModel.setMentionRows({});
        if (rankMentions) rankMentions(std::nullopt, [](std::vector<WorkspaceFileIndex::Item>) {});
        return;
    }
    if (!rankMentions) return;
    QPointer<ComposerView> self(this);
    rankMentions(query, [self, asked = *query](std::vector<WorkspaceFileIndex::Item> items) {
        if (self) self->showMentionRows(asked, std::move(items));
    });
}

void ComposerView::showMentionRows(const std::string &query, std::vector<WorkspaceFileIndex::Item> items)
{
    std::vector<std::string> rows;
    for (const WorkspaceFileIndex::Item &item : items) rows.push_back(item.relativePath);
    m_mentionItems = std::move(items);
    m_mentionRowsQuery = query;
    m_menuModel.setMentionRows(std::move(rows));
    refreshMenu();
}

void ComposerView::catchUpMentions()
{
    refreshMentions();
    if (!m_mentionQuery || m_mentionRowsQuery == m_mentionQuery || !rankMentionsNow) return;
    const std::string query = *m_mentionQuery;
    showMentionRows(query, rankMentionsNow(query));
}

void ComposerView::refreshMenu()
{
    refreshMentions();
    const std::u16string &draft = m_text->text16();
    const size_t caret = size_t(m_text->caret());
    m_activeMenu = m_menuModel.activeMenu(draft, caret, m_state->offeredSlashCommands(), recentCommands());
    // A composer off screen (its tab in the background) opens nothing, and
    // while the application is not the active one its popup is away.
    if (!m_activeMenu || m_activeMenu->count() == 0 || !isVisible() || !m_applicationActive) {
        if (m_menu) m_menu->hide();
        if (m_mentionMenu) m_mentionMenu->hide();
        return;
    }
    QPointer<ComposerView> self(this);
    // Rows drawn for one appearance are drawn afresh for the other: the
    // popups are made anew after a flip.
    if (m_menu && m_menuHostedDark && *m_menuHostedDark != m_dark) {
        delete std::exchange(m_menu, nullptr);
        delete std::exchange(m_mentionMenu, nullptr);
    }
    if (!m_menu) {
        // Children of the window over everything, never taking the
        // keyboard: typing stays in the field.
        m_menu = new SlashCommandMenuView(window());
        m_menu->setFocusPolicy(Qt::NoFocus);
        m_menu->setAttribute(Qt::WA_ShowWithoutActivating);
        m_menu->hide();
        m_menu->onSelect = [self](const SlashCommand &command) {
            if (self) self->selectMenuRow(command.name);
        };
        m_mentionMenu = new FileMentionMenuView(window());
        m_mentionMenu->setFocusPolicy(Qt::NoFocus);
        m_mentionMenu->setAttribute(Qt::WA_ShowWithoutActivating);
        m_mentionMenu->hide();
        m_mentionMenu->onSelect = [self](const WorkspaceFileIndex::Item &item) {
            if (self) self->selectMenuRow(item.relativePath);
        };
        // In the composer's own appearance, whatever the window's palette.
        for (QWidget *popup : {static_cast<QWidget *>(m_menu), static_cast<QWidget *>(m_mentionMenu)}) {
            QPalette colours = popup->palette();
            colours.setColor(QPalette::Window, EditorPalette::background(m_dark));
            colours.setColor(QPalette::WindowText, EditorPalette::resolvedLabelColor(m_dark));
            popup->setPalette(colours);
        }
        m_menuHostedDark = m_dark;
        if (!m_filtering) {
            qApp->installEventFilter(this);
            m_filtering = true;
        }
    }
    const bool slash = m_activeMenu->kind == ComposerMenu::Kind::Slash;
    const int selected = m_menuModel.selectedIndex(m_activeMenu->count());
    if (slash) {
        m_mentionMenu->hide();
        m_menu->setRows(m_activeMenu->slash);
        m_menu->setSelectedIndex(selected);
    } else {
        m_menu->hide();
        // The ranked files of the rows the menu lists, in its order.
        std::vector<WorkspaceFileIndex::Item> rows;
        for (const std::string &path : m_activeMenu->mentions) {
            const auto found = std::find_if(m_mentionItems.begin(), m_mentionItems.end(),
                                            [&](const WorkspaceFileIndex::Item &item) { return item.relativePath == path; });
            rows.push_back(found != m_mentionItems.end() ? *found : WorkspaceFileIndex::Item{path, path, {}});
        }
        m_mentionMenu->setRows(std::move(rows));
        m_mentionMenu->setSelectedIndex(selected);
    }
    QWidget *popup = shownPopup();
    placeMenu();
    popup->show();
    popup->raise();
}

QWidget *ComposerView::shownPopup() const
{
    if (!m_activeMenu || !m_menu) return nullptr;
    return m_activeMenu->kind == ComposerMenu::Kind::Slash ? static_cast<QWidget *>(m_menu) : static_cast<QWidget *>(m_mentionMenu);
}

void ComposerView::selectMenuRow(const std::string &value)
{
    if (!m_activeMenu) return;
    // The row with that value, if it is still there.
    const ComposerMenu &menu = *m_activeMenu;
    int index = -1;
    for (size_t i = 0; i < menu.count() && index < 0; ++i)
        if ((menu.kind == ComposerMenu::Kind::Slash ? menu.slash[i].command.name : menu.mentions[i]) == value) index = int(i);
    // A value no longer among the rows inserts nothing.
    if (index < 0) return;
    const ComposerMenuModel::Action action = m_menuModel.select(index, m_activeMenu, m_text->text16(), size_t(m_text->caret()));
    if (action.draft) m_state->setDraft(utf8FromUtf16(*action.draft));
    if (action.edit) m_text->applyEdit(*action.edit);
    refreshMenu();
}

void ComposerView::placeMenu()
{
    QWidget *popup = shownPopup();
    if (!popup) return;
    QWidget *host = window();
    // Above the field when it fits there, else below; clamped to the
    // window, whose right edge wins over a window narrower than the popup.
    const QPoint fieldTop = m_text->mapTo(host, QPoint(0, 0));
    const int x = std::min(std::max(fieldTop.x() + 11, 0), host->width() - popup->width());
    int y = fieldTop.y() - int(std::lround(9.5)) - popup->height();
    if (y < 0) y = fieldTop.y() + m_text->height() + int(std::lround(9.5));
    y = std::clamp(y, 0, std::max(0, host->height() - popup->height()));
    popup->move(x, y);
}

bool ComposerView::handleMenuKey(ComposerMenuKey key)
{
    // Accepted right after the last letter: the files listed may still be
    // those of the query before it, or none yet.
    if (key == ComposerMenuKey::Accept) catchUpMentions();
    const std::optional<ComposerMenuModel::Action> action =
        m_menuModel.handleKey(key, m_activeMenu, m_text->text16(), size_t(m_text->caret()));
    if (!action) return false;
    if (action->draft) m_state->setDraft(utf8FromUtf16(*action->draft));
    if (action->edit) m_text->applyEdit(*action->edit);
    refreshMenu();
    return true;
}

void ComposerView::submit()
{
    if (!ComposerLayout::hasContent(m_state->draft(), m_state->attachments().size())) return;
    const std::string text = m_state->draft();
    const std::vector<SlashCommand> commands = m_state->offeredSlashCommands();
    // With the agent's command missing, Send is disabled: local commands
    // still run, nothing is sent and the draft stays.
    const bool sendable = !agentMissing();
    if (!sendable && !SlashCommand::matching(text, commands)) return;
    m_state->setDraft(std::string());
    if (m_defaults) RecentLists::recordRecentSlashCommand(*m_defaults, text, commands);
    if (m_state->runSlashCommand(text)) return;
    if (!sendable) {
        m_state->setDraft(text);
        return;
    }
    std::optional<std::string> quotation;
    if (const std::optional<SelectionAskContext> selection = m_state->selectionContext()) quotation = selection->quotedText();
    m_state->send(text, quotation);
}

bool ComposerView::acceptSuggestion()
{
    if (!m_state->draft().empty() || !m_state->suggestion()) return false;
    m_state->setDraft(*m_state->suggestion());
    return true;
}

bool ComposerView::escape()
{
    if (m_state->cancelQueuedEdit()) return true;
    if (!m_state->isResponding()) return false;
    // Stop holds its pressed look for 0.14 s, on the chat's clock.
    static_cast<ComposerButton *>(m_stop)->setFlashed(true);
    QPointer<ComposerView> self(this);
    if (m_stopFlashEnd) m_stopFlashEnd->cancel();
    m_stopFlashEnd = ComposerMotion::after(&m_state->hub().clock(), 0.14, [self] {
        if (self) static_cast<ComposerButton *>(self->m_stop)->setFlashed(false);
    });
    m_state->stopHoldingQueue(true);
    return true;
}

void ComposerView::loadImages(std::vector<std::string> images)
{
    for (std::string &image : images) m_state->attachImage(std::move(image));
}

void ComposerView::registerFocus()
{
    m_focusOwner = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    QPointer<ComposerView> self(this);
    m_state->composerFocus().mount(m_focusOwner, [self](bool caretToEnd) {
        QTimer::singleShot(0, self, [self, caretToEnd] {
            if (self && (!self->stillShown || self->stillShown())) self->m_text->takeFocus(caretToEnd);
        });
    });
    if (m_state->composerFocus().pending) {
        m_state->composerFocus().pending = false;
        m_state->composerFocus().handler(!m_state->composerFocus().hasFocus);
    }
}

QSize ComposerView::sizeHint() const
{
    const double lineHeight = ComposerTextView::composerLineHeight();
    return QSize(400, int(std::ceil(bandTop + bandBottom + lineHeight + ComposerLayout::textPadding + 7)));
}

void ComposerView::relayout()
{
    const double pillWidth = std::max(0.0, width() - 2 * bandSide);
    const double lineHeight = ComposerTextView::composerLineHeight();
    // The row's items 8 apart; the mode pill pulls the buttons after it
    // 1.5 points closer.
    const auto gapAfter = [this](QAbstractButton *button) { return button == m_mode ? controlsSpacing - 1.5 : double(controlsSpacing); };
    double controlsWidth = 0;
    QAbstractButton *previous = nullptr;
    for (QAbstractButton *button : {m_mode, m_stop, m_send}) {
        if (button->isHidden()) continue;
        controlsWidth += (previous ? gapAfter(previous) : 0) + button->width();
        previous = button;
    }
    const double controlsHeight = buttonSide;
    const double fieldWidth = pillWidth - ComposerLayout::trailingPad;
    m_controlsInline = ComposerLayout::controlsInline(fieldWidth, controlsWidth);
    const bool banner = bannerShown();
    const bool images = !m_state->attachments().empty();
    const QFontMetricsF bannerMetrics(bannerFont());
    const double bannerHeight = bannerMetrics.height();
    const double top = ComposerLayout::topInset(banner, bannerHeight, images);
    const double bottom = ComposerLayout::bottomInset(m_controlsInline);
    m_text->setBands(top, bottom);
    m_text->setTrailingReserve(m_controlsInline ? controlsWidth + 12 : 0);
    m_text->setMaxHeight(ComposerLayout::textMaxHeight(m_controlsInline, m_maxFieldHeight, controlsHeight, lineHeight));
    const double field = m_text->fieldHeight(fieldWidth);
    const double controlsRow = m_controlsInline ? 0 : controlsHeight + 3.5;
    const int total = int(std::ceil(bandTop + field + controlsRow + bandBottom));
    if (height() != total) setFixedHeight(total);
    const QRectF pill(bandSide, bandTop, pillWidth, field + controlsRow);
    m_text->setGeometry(QRectF(pill.left(), pill.top(), fieldWidth, field).toAlignedRect());
    // The controls: centred on the last line of text, or on their own row.
    const double lineMiddle = m_controlsInline ? pill.top() + field - bottom - 7 - lineHeight / 2 : pill.top() + field + controlsHeight / 2;
    double x = pill.right() - ComposerLayout::trailingPad - controlsWidth;
    for (QAbstractButton *button : {m_mode, m_stop, m_send}) {
        if (button->isHidden()) continue;
        button->move(int(std::lround(x)), int(std::lround(lineMiddle - button->height() / 2.0)));
        button->raise();
        x += button->width() + gapAfter(button);
    }
    // The banner and the strip lie over the top of the text.
    double y = pill.top() + 3.5;
    m_banner->setVisible(banner);
    if (banner) {
        m_banner->setGeometry(QRectF(pill.left() + ComposerLayout::leadingPad, y, pill.width() - ComposerLayout::leadingPad - 8,
                                     bannerHeight + 8)
                                  .toAlignedRect());
        m_bannerCancel->adjustSize();
        m_bannerCancel->move(m_banner->width() - m_bannerCancel->width(), 0);
        // The symbol, 5 apart from the text, on the text's middle line.
        const int textLeft = m_bannerSymbol->isVisibleTo(m_banner) ? m_bannerSymbol->width() + 5 : 0;
        m_bannerSymbol->move(0, int(std::lround((bannerHeight + 8 - m_bannerSymbol->height()) / 2.0)));
        m_bannerLabel->setGeometry(textLeft, 0,
                                   m_banner->width() - textLeft - (m_bannerCancel->isVisible() ? m_bannerCancel->width() + 8 : 0),
                                   int(bannerHeight + 8));
        // What lies over the pill's top is cut by its rounded corners.
        const QPainterPath clip = ComposerPillClip{0.0, ComposerLayout::pillRadius}.path(pill).translated(-QPointF(m_banner->pos()));
        m_banner->setMask(QRegion(clip.toFillPolygon().toPolygon()));
        m_banner->raise();
        y += bannerHeight + 8;
    }
    m_strip->setVisible(images);
    if (images) {
        // The whole width of the pill, its pads inside, so the row scrolls
        // under the pill's rounded top corners and is cut by them.
        auto *strip = static_cast<AttachmentStripView *>(m_strip);
        strip->setGeometry(int(std::lround(pill.left())), int(std::lround(y)), int(std::lround(pill.width())), AttachmentStripView::stripHeight);
        strip->setPads(ComposerLayout::leadingPad - (strip->x() - pill.left()), 8);
        strip->setPillClip(ComposerPillClip{banner ? std::nullopt : std::optional<double>(pill.top() - strip->y()), ComposerLayout::pillRadius});
        strip->raise();
    }
    // Text scrolling up under the band is blurred and fades out there: the
    // blur is strongest at the field's top and gone at the band's foot.
    const double fadeHeight = ComposerLayout::fadeHeight(top, banner, images);
    std::vector<ComposerTextView::FadeStop> stops;
    for (const ComposerLayout::FadeStop &stop : ComposerLayout::fadeStops(fadeHeight, banner ? bannerHeight + 11 : 0))
        stops.push_back({stop.location, stop.opacity});
    FadingBlur blur;
    blur.maxRadius = 14;
    blur.flipped = true;
    blur.ramp = FadingBlur::Ramp::fraction(1);
    m_text->setFade(fadeHeight, std::move(stops), blur);
    // A drag that would give the composer paths or pictures outlines it.
    m_outline->setGeometry(pill.toAlignedRect());
    m_outline->setVisible(outlined());
    m_outline->raise();
    placeMenu();
}

void ComposerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void ComposerView::buildGlass()
{
    // Built for the appearance it shows and never rebuilt in place: a flip
    // of the appearance builds the band's glass anew. The chat tells of a
    // flip while the window's new palette is still on its way down to the
    // band, so the glass is built for the appearance told, never the
    // palette the band is leaving.
    delete std::exchange(m_glass, nullptr);
    m_glass = new TambGlass(this, Glass::tinted(EditorPalette::background(m_dark)), GlassShape::roundedRectangle(ComposerLayout::pillRadius),
                            "composer", false, m_dark);
}

void ComposerView::liveResizeEnded() { m_text->liveResizeEnded(); }

void ComposerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF pill = QRectF(rect()).adjusted(bandSide, bandTop, -bandSide, -bandBottom);
    m_glass->paint(painter, pill);
}

void ComposerView::mousePressEvent(QMouseEvent *event)
{
    // A click anywhere on the band asks the chat for its composer: the
    // caret goes to the end unless the field already had the keyboard.
    if (event->button() == Qt::LeftButton) m_state->focusComposer();
    QWidget::mousePressEvent(event);
}

bool ComposerView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched == m_text) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Ctrl+Return is the Send button's shortcut.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
            submit();
            return true;
        }
    }
    // A left or right press anywhere outside the open popup closes it, and
    // still acts; other buttons leave it open.
    QWidget *popup = shownPopup();
    const auto closingPress = [event] {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick) return false;
        const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
        return button == Qt::LeftButton || button == Qt::RightButton;
    };
    if (popup && popup->isVisible() && closingPress()) {
        auto *widget = asWidget(watched);
        if (widget && widget != popup && !popup->isAncestorOf(widget) && widget->window() == window()) {
            m_menuModel.dismiss(m_text->text16(), size_t(m_text->caret()));
            popup->hide();
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tamb
