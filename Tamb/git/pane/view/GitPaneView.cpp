/*
 * Builds a sidebar pane showing the git state of a workspace: a header with branch chip, sync
 * badge and warning banners, over a list of changes with a commit box on its foot. Data flows one
 * way: the pane state announces a changed property, refresh(property) updates the header at once
 * and queues the rows, and layoutContent() then places the list and the box by hand. Clicks, keys
 * and menu choices go the other way, as calls on the workspace or through the Actions callbacks,
 * and what they change comes back as property changes. The constructor must create the widgets
 * first, then hand out callbacks, then subscribe, and last call refresh() to fill the pane.
 */
#include "git/pane/view/GitPaneView.h"

#include "foundation/ChangedField.h"
#include "foundation/view/MiddleCutLabel.h"
#include "foundation/view/PlainText.h"
#include "foundation/view/QtString.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

#include "git/pane/GitPaneLayout.h"
#include "git/pane/GitPaneState.h"
#include "git/pane/view/GitCommitBox.h"
#include "look/glass/AnchoredMenu.h"
#include "foundation/view/SpokeSpinner.h"
#include "look/lists/SidebarStyle.h"
#include "look/glyphs/FileGlyphs.h"
#include "git/pane/view/GitPaneWorkspace.h"

namespace tamb {

namespace {

// The banners' chrome: an orange wash with rounded corners.
class Banner final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // With no pen the rounded shape has no outline, and at 15 percent opacity whatever lies
        // behind the banner shows through its wash.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor orange(255, 149, 0);
        orange.setAlphaF(0.15);
        painter.setPen(Qt::NoPen);
        painter.setBrush(orange);
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
    }
};

} // namespace

// The sync badge: an accent wash with rounded corners behind its row of
// icon (a spinner while a sync runs), short text and sync button. A pane
// too narrow for the whole row on one line drops the icon first; then the
// text wraps to a second line.
class SyncBadge final : public QWidget {
public:
    using QWidget::QWidget;
    // These four point to child widgets that Qt's parent tree owns, so the badge never deletes
    // them. GitPaneView's constructor has to set all four before the badge gets its first resize
    // event, because arrange() uses them without a null check.
    QLabel *icon = nullptr;
    SpokeSpinner *spinner = nullptr;
    QLabel *text = nullptr;
    QPushButton *button = nullptr;
    // Written by GitPaneView::refreshHeader() just before it calls arrange(). Setting it alone
    // changes nothing on screen until the next arrange().
    bool syncing = false;

    // Chooses between icon, spinner and neither. It depends on the badge's width, the text, the
    // button's title and the syncing flag, so it must run again after a change to any of them:
    // resizeEvent() covers the width, refreshHeader() the others.
    void arrange()
    {
        // The sum mirrors the margins, spacings and 14-wide icon column set up in GitPaneView's
        // constructor, so a change there needs the same change here. With a text 80 wide and a
        // button 50 wide it gives 7 + 14 + 3 + 80 + 6 + 4 + 50 + 4 = 168: at 168 the icon shows,
        // at 167 it goes and leaves its room to the text.
        const int needed = 7 + 14 + 3 + QFontMetrics(text->font()).horizontalAdvance(text->text()) + 6 + 4 +
                           button->sizeHint().width() + 4;
        const bool fits = width() >= needed;
        // At most one of the two is shown. They take turns in the same 14-wide column, so the text
        // does not move when a sync starts or ends.
        icon->setVisible(fits && !syncing);
        spinner->setVisible(fits && syncing);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The accent is looked up at each paint, so the wash follows a change of palette.
        QColor wash = SidebarStyle::accent(palette());
        wash.setAlphaF(0.12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        arrange();
    }
};

// The branch chip: the branch symbol, the name (cut in the middle when the
// bar is narrow) and a chevron, over a soft band while the pointer is on it.
// A press opens the branch menu 4 points below it (above it when the window
// has no room below); a press while the menu shows closes it.
class BranchChip final : public QToolButton {
public:
    // The builder is handed to the anchored menu and kept there; GitPaneView passes one that ends
    // in branchMenu(). It captures the view, which outlives the chip as its ancestor.
    BranchChip(QWidget *parent, std::function<QMenu *(QWidget *)> build)
        : QToolButton(parent)
        , m_menu(this, std::move(build))
    {
        // Space on the focused chip opens the menu as a press does.
        connect(this, &QToolButton::clicked, this, [this] { m_menu.press(); });
    }

    QMenu *openMenu() const { return m_menu.openMenu(); }

    // The text is measured with nameFont(), the font it is painted in, not the button's own. A
    // name 100 wide gives 22 + 100 + 19 = 141 by 22.
    QSize sizeHint() const override { return {lead + QFontMetrics(nameFont()).horizontalAdvance(text()) + trail, 22}; }
    // Leaves at least 30 for the name, so a layout may squeeze the chip down to 22 + 30 + 19 = 71
    // before it has to stop; paintEvent() cuts the name to match.
    QSize minimumSizeHint() const override { return {lead + 30 + trail, 22}; }

protected:
    // Paints the whole chip itself and never calls QToolButton's painting, so style settings such
    // as auto-raise draw nothing here.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The open menu counts too: the pointer has usually left the chip for the menu by then,
        // and the band still marks where the menu belongs.
        if (underMouse() || isDown() || m_menu.openMenu()) {
            QColor band = SidebarStyle::isDark(palette()) ? QColor(70, 70, 70) : QColor(220, 220, 220);
            band.setAlphaF(0.35);
            painter.setPen(Qt::NoPen);
            painter.setBrush(band);
            painter.drawRoundedRect(QRectF(rect()), 5, 5);
        }
        const QColor ink = palette().color(QPalette::ButtonText);
        // The centre is the 5-wide band plus half of the 14-wide symbol column, the first two
        // terms of lead.
        FileGlyphs::paintSymbol(painter, "arrow.trianglehead.branch", QPointF(5 + 7, height() / 2.0), 11, FileIcon::Weight::Medium,
                                ink);
        painter.setFont(nameFont());
        painter.setPen(ink);
        // Never negative, even when the chip is narrower than its fixed parts. At the minimum
        // width of 71 the room is 71 - 22 - 19 = 30.
        const int room = std::max(0, width() - lead - trail);
        // A name that fits by its advance stands whole (the elider measures
        // a little wider).
        const QFontMetrics metrics(nameFont());
        const QString shown = metrics.horizontalAdvance(text()) <= room ? text() : metrics.elidedText(text(), Qt::ElideMiddle, room);
        // The rectangle is 2 wider than the room so that a name which exactly fits is not clipped
        // at its last letter.
        painter.drawText(QRect(lead, 0, room + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        // Measured from the right edge: the 6-wide band, then half of the 8-wide chevron, as in
        // trail.
        FileGlyphs::paintSymbol(painter, "chevron.down", QPointF(width() - 6 - 4, height() / 2.0), 8, FileIcon::Weight::Bold,
                                SidebarStyle::secondaryLabel(palette()));
    }
    // A left press opens or closes the menu at once and is kept from QToolButton. If the base
    // class saw it too, the release would emit clicked and the connection in the constructor would
    // press the menu a second time. Other mouse buttons keep their usual handling.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton) return QToolButton::mousePressEvent(event);
        event->accept();
        m_menu.press();
    }
    // The band depends on underMouse(), so entering and leaving both have to ask for a repaint.
    void enterEvent(QEnterEvent *event) override
    {
        QToolButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QToolButton::leaveEvent(event);
        update();
    }

private:
    AnchoredMenu m_menu;
    // Band, symbol and gap before the name; gap, chevron and band after it.
    static constexpr int lead = 5 + 14 + 3;
    // Adds up to 19, as lead does to 22. paintEvent() and both size hints rely on these sums, so
    // spacing changes belong here and in the two symbol positions.
    static constexpr int trail = 3 + 2 + 8 + 6;
    QFont nameFont() const
    {
        QFont name = font();
        name.setPixelSize(13);
        name.setWeight(QFont::Medium);
        return name;
    }
};

namespace {

// The banners' warning: the filled triangle, 10 points, medium, orange.
QLabel *warningIcon(QWidget *parent)
{
    auto *icon = new QLabel(parent);
    icon->setObjectName(QStringLiteral("gitWarningIcon"));
    icon->setPixmap(symbolImage("exclamationmark.triangle.fill", 10, FileIcon::Weight::Medium, QColor(255, 149, 0)));
    return icon;
}

// Scales the widget's own font, so 13 points become 11 and other sizes shrink in proportion. The
// font must be sized in points, because pointSizeF() is -1 for a font sized in pixels.
QFont bannerFont(const QWidget *widget)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 11 / 13);
    font.setWeight(QFont::Medium);
    return font;
}

// Maps the status's suggested action to the workspace's action type. The switch has no default, so
// a compiler can warn when a new enumerator is left out; the return after it serves values outside
// the enumeration.
GitSyncAction syncAction(GitBranchStatus::Action action)
{
    switch (action) {
    case GitBranchStatus::Action::Fetch: return GitSyncAction::Fetch;
    case GitBranchStatus::Action::Pull: return GitSyncAction::Pull;
    case GitBranchStatus::Action::Push: return GitSyncAction::Push;
    case GitBranchStatus::Action::Rebase: return GitSyncAction::Rebase;
    }
    return GitSyncAction::Fetch;
}

} // namespace

GitPaneView::GitPaneView(std::shared_ptr<GitPaneWorkspace> model, Actions actions, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("gitPane"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header: the branch bar over the banners.
    m_header = new QWidget(this);
    auto *header = new QVBoxLayout(m_header);
    header->setContentsMargins(9, 4, 9, 4);
    header->setSpacing(6);
    // The branch bar: the chip and Browse in a row of their own, the sync
    // badge under them while the branch and its upstream have moved apart.
    m_branchBar = new QWidget(m_header);
    m_branchBar->setObjectName(QStringLiteral("gitBranchBar"));
    auto *barStack = new QVBoxLayout(m_branchBar);
    barStack->setContentsMargins(0, 0, 0, 0);
    barStack->setSpacing(6);
    auto *row = new QWidget(m_branchBar);
    row->setFixedHeight(26);
    auto *bar = new QHBoxLayout(row);
    bar->setContentsMargins(7, 0, 0, 0);
    bar->setSpacing(4);
    // Built at each press from the status of that moment.
    m_chip = new BranchChip(row, [this](QWidget *) { return branchMenu(); });
    m_chip->setObjectName(QStringLiteral("gitBranchChip"));
    m_chip->setAutoRaise(true);
    m_chip->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(m_chip);
    bar->addStretch(1);
    m_browse = new QToolButton(row);
    m_browse->setObjectName(QStringLiteral("gitBrowse"));
    // "Browse", then the arrow out of the pane.
    m_browse->setText(QStringLiteral("Browse"));
    m_browse->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The right-to-left direction serves only to put the icon after the text, since this button
    // style places the icon on the leading side.
    m_browse->setLayoutDirection(Qt::RightToLeft);
    m_browse->setIcon(symbolImage("arrow.up.right", 9, FileIcon::Weight::Semibold,
                                                m_browse->palette().color(QPalette::ButtonText)));
    m_browse->setIconSize(QSize(10, 10));
    QFont browseFont = m_browse->font();
    browseFont.setPixelSize(11);
    browseFont.setWeight(QFont::Medium);
    m_browse->setFont(browseFont);
    m_browse->setAccessibleName(QStringLiteral("Browse Repository"));
    // The main menu's Repository item names its key, when it has one.
    const std::optional<std::string> key = m_model->gitPaneShortcut("showRepository");
    m_browse->setToolTip(key ? qt("Browse Repository (" + *key + ")") : QStringLiteral("Browse Repository"));
    connect(m_browse, &QToolButton::clicked, this, [this] { m_model->browseRepository(std::nullopt, true); });
    bar->addWidget(m_browse);
    barStack->addWidget(row);

    m_sync = new SyncBadge(m_branchBar);
    m_sync->setObjectName(QStringLiteral("gitSyncBadge"));
    auto *badge = new QHBoxLayout(m_sync);
    badge->setContentsMargins(7, 4, 4, 4);
    badge->setSpacing(6);
    auto *lead = new QHBoxLayout;
    lead->setSpacing(3);
    QFont badgeFont = font();
    badgeFont.setPixelSize(11);
    badgeFont.setWeight(QFont::Medium);
    // Taken from the palette at construction for the label's text colour. The arrow itself is a
    // pixmap that refreshHeader() colours afresh each time the sync hint is shown.
    const QColor accent = SidebarStyle::accent(palette());
    m_syncIcon = new QLabel(m_sync);
    m_syncIcon->setFixedWidth(14);
    m_syncIcon->setAlignment(Qt::AlignCenter);
    QFont iconFont = font();
    iconFont.setPixelSize(10);
    iconFont.setBold(true);
    m_syncIcon->setFont(iconFont);
    QPalette iconColours = m_syncIcon->palette();
    iconColours.setColor(QPalette::WindowText, accent);
    m_syncIcon->setPalette(iconColours);
    lead->addWidget(m_syncIcon);
    m_syncSpinner = new SpokeSpinner(12, SidebarStyle::secondaryLabel(palette()), m_sync);
    m_syncSpinner->setFixedWidth(14);
    lead->addWidget(m_syncSpinner);
    m_syncText = new QLabel(m_sync);
    m_syncText->setFont(badgeFont);
    m_syncText->setWordWrap(true);
    // Room for two wrapped lines and one spare pixel; a longer text is clipped rather than making
    // the badge taller.
    m_syncText->setMaximumHeight(QFontMetrics(badgeFont).lineSpacing() * 2 + 1);
    lead->addWidget(m_syncText, 1);
    badge->addLayout(lead, 1);
    badge->addSpacing(4);
    m_syncButton = new QPushButton(m_sync);
    m_syncButton->setObjectName(QStringLiteral("gitSyncButton"));
    m_syncButton->setFont(badgeFont);
    // Drawn as the prominent button, as the cards' primary actions are;
    // outside a dialog that takes no Return.
    m_syncButton->setDefault(true);
    m_syncButton->setAutoDefault(false);
    m_syncButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Reads the status that refreshHeader() stored along with the button's title, so the click
    // does what the title says even if the state has since moved on.
    connect(m_syncButton, &QPushButton::clicked, this, [this] {
        // The status as the badge showed it.
        const GitBranchStatus &status = m_syncStatus;
        const GitSyncAction action = syncAction(status.primaryAction());
        // A rebase with a known branch is requested with that branch's name; the other actions,
        // and a rebase without a branch, are run directly with no remote named.
        if (action == GitSyncAction::Rebase && status.branch) m_model->requestGitPaneSync(action, *status.branch);
        else m_model->runGitPaneSync(action, std::nullopt);
    });
    badge->addWidget(m_syncButton);
    m_sync->icon = m_syncIcon;
    m_sync->spinner = m_syncSpinner;
    m_sync->text = m_syncText;
    m_sync->button = m_syncButton;
    barStack->addWidget(m_sync);
    header->addWidget(m_branchBar);

    // The banners stand 4 points apart in a stack of their own, 6 under
    // the branch bar.
    m_banners = new QWidget(m_header);
    // The stack is a widget of its own so that refreshHeader() can hide it whole when neither
    // banner shows.
    auto *banners = new QVBoxLayout(m_banners);
    banners->setContentsMargins(0, 0, 0, 0);
    banners->setSpacing(4);
    header->addWidget(m_banners);

    m_operationBanner = new Banner(m_banners);
    m_operationBanner->setObjectName(QStringLiteral("gitOperationBanner"));
    auto *operation = new QVBoxLayout(m_operationBanner);
    operation->setContentsMargins(6, 4, 6, 4);
    operation->setSpacing(2);
    auto *operationTop = new QHBoxLayout;
    operationTop->setSpacing(5);
    operationTop->addWidget(warningIcon(m_operationBanner));
    m_operationTitle = new MiddleCutLabel(m_operationBanner);
    m_operationTitle->setFont(bannerFont(this));
    // With an ignored width hint a long title cannot force the pane wider; the label takes the
    // room left and cuts its text.
    m_operationTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    operationTop->addWidget(m_operationTitle, 1);
    operation->addLayout(operationTop);
    m_operationButtons = new QWidget(m_operationBanner);
    auto *buttons = new QHBoxLayout(m_operationButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    // This stretch pushes the verb buttons to the right and stays at index 0.
    // rebuildOperationBanner() counts on that when it clears everything from index 1 on.
    buttons->addStretch(1);
    operation->addWidget(m_operationButtons);
    banners->addWidget(m_operationBanner);
    // While a verb runs the banner is disabled and drawn half faded.
    m_operationFade = new QGraphicsOpacityEffect(m_operationBanner);
    m_operationFade->setOpacity(0.5);
    m_operationFade->setEnabled(false);
    m_operationBanner->setGraphicsEffect(m_operationFade);

    m_errorBanner = new Banner(m_banners);
    m_errorBanner->setObjectName(QStringLiteral("gitErrorBanner"));
    auto *error = new QHBoxLayout(m_errorBanner);
    error->setContentsMargins(6, 4, 6, 4);
    error->setSpacing(6);
    error->addWidget(warningIcon(m_errorBanner));
    m_errorText = new QLabel(m_errorBanner);
    m_errorText->setFont(bannerFont(this));
    m_errorText->setWordWrap(true);
    // Two lines at most.
    m_errorText->setMaximumHeight(QFontMetrics(m_errorText->font()).lineSpacing() * 2);
    error->addWidget(m_errorText, 1);
    auto *retry = new QToolButton(m_errorBanner);
    retry->setObjectName(QStringLiteral("gitRetry"));
    retry->setText(QStringLiteral("Retry"));
    retry->setAutoRaise(true);
    retry->setFont(bannerFont(this));
    connect(retry, &QToolButton::clicked, this, [this] { git().refresh(); });
    error->addWidget(retry);
    banners->addWidget(m_errorBanner);
    layout->addWidget(m_header);

    // Content: the list (or its message) with the commit box over its foot.
    m_content = new QWidget(this);
    // The content has no layout of its own: layoutContent() places its children, and this filter
    // tells the view when they need placing again.
    m_content->installEventFilter(this);
    m_list = new GitChangesListView(m_content);
    m_empty = new QLabel(m_content);
    m_empty->setObjectName(QStringLiteral("sidebarEmptyStateLabel"));
    QFont emptyFont = m_empty->font();
    emptyFont.setPixelSize(17);
    m_empty->setFont(emptyFont);
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setWordWrap(true);
    m_empty->setContentsMargins(12, 12, 12, 0);
    QPalette emptyColours = m_empty->palette();
    emptyColours.setColor(QPalette::WindowText, SidebarStyle::secondaryLabel(emptyColours));
    m_empty->setPalette(emptyColours);
    m_box = new GitCommitBox(m_model, m_content);
    // After Ctrl+Return the keyboard goes on in the changes list, with a
    // row marked; with no list shown it stays in the emptied message.
    m_box->onCommitStarted = [this] {
        if (m_list->isVisible() && m_list->takeKeyboardWithARow()) return;
        git().setComposerFocus(GitPaneState::ComposerField::Summary);
    };
    layout->addWidget(m_content, 1);

    // Goes through the setter because the list needs its copies as well as m_actions. It can run
    // only once m_list exists.
    setActions(std::move(m_actions));
    m_list->onSelectionChange = [this](const std::optional<GitChange> &change) { git().selectChange(change); };
    // The callbacks hold the workspace weakly, so none of them keeps it alive; a call that comes
    // after it has gone does nothing.
    std::weak_ptr<GitPaneWorkspace> weak = m_model;
    m_list->onFocusEditor = [weak] {
        if (auto model = weak.lock()) model->focusEditorFromGitPane();
    };
    m_list->leadingMenu = [this] { return headingMenu(); };
    // Does nothing when the model has no rename in progress. Otherwise the rename itself goes
    // ahead for the edited file in either case: if the model names A and the edit was on A, the
    // mark is cleared first; if it already names B, B's mark stays and A is still renamed.
    m_list->onCommitRename = [weak](const std::string &url, const std::string &name) {
        auto model = weak.lock();
        if (!model || !model->gitPaneRenamingURL()) return;
        // Another row's rename may already stand in the model: only the
        // edited file's own rename is cleared.
        if (*model->gitPaneRenamingURL() == url) model->setGitPaneRenamingURL(std::nullopt);
        model->renameFromGitPane(url, name);
    };
    m_list->onCancelRename = [weak] {
        if (auto model = weak.lock()) model->setGitPaneRenamingURL(std::nullopt);
    };

    // Both subscriptions are kept in members because the destructor has to end them.
    m_gitChanged = git().changed.connect([this](GitPaneState::Property property) { refresh(property); });
    m_modelChanged = m_model->watchGitPaneRenamingURL([this] { m_list->setRenamingURL(m_model->gitPaneRenamingURL()); });
    // Property changes report only what happens from now on, so the state that already exists is
    // shown here.
    refresh();
}

// Replaces the whole set. The list gets five of the callbacks, while keyPressEvent() calls
// onEscape from m_actions, so the two places must be updated together, as they are here.
void GitPaneView::setActions(Actions actions)
{
    m_actions = std::move(actions);
    m_list->onOpen = m_actions.onOpen;
    m_list->onFileAction = m_actions.onFileAction;
    m_list->onToggleStage = m_actions.onToggleStage;
    m_list->onDiscard = m_actions.onDiscard;
    m_list->onEscape = m_actions.onEscape;
}

// Lets go of the model first. Both callbacks use this view and its child widgets, and the base
// class deletes those children after this body has run.
GitPaneView::~GitPaneView()
{
    m_gitChanged = Connection();
    m_modelChanged = Connection();
}

GitPaneState &GitPaneView::git() const { return m_model->gitPane(); }

QWidget *GitPaneView::syncBadge() const { return m_sync; }

// Gives the full title even when the label shows it cut. The cast relies on the constructor having
// made a MiddleCutLabel, as the one in refreshHeader() does.
QString GitPaneView::operationTitle() const { return static_cast<MiddleCutLabel *>(m_operationTitle)->wholeText(); }

// Makes a new menu at each call from the rows of that moment. The change lists are copied into the
// actions, so choosing an item acts on what was there when the menu was made, even if a scan has
// replaced the rows since.
QMenu *GitPaneView::headingMenu()
{
    const GitPaneState &state = git();
    const auto rows = GitPaneLayout::rows(state.changes(), state.conflictPaths(), state.isRepo(), state.hasLoaded());
    auto *menu = new QMenu(this);
    // The menu deletes itself on closing, so whoever shows it must not keep the pointer
    // afterwards.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    std::weak_ptr<GitPaneWorkspace> weak = m_model;
    if (auto item = GitPaneLayout::stageAllItem(rows.others())) {
        // The menu goes when it closes, so its one trigger hands the list on.
        menu->addAction(literalTitle(qt(item->title)), this, [weak, item = *item]() mutable {
            if (auto model = weak.lock()) model->stageGitChanges(std::move(item.changes), item.stage, true);
        });
        menu->addSeparator();
    }
    QAction *discard = menu->addAction(QStringLiteral("Discard All Changes…"), this,
                                       [weak, others = std::vector<GitChange>(rows.others().begin(), rows.others().end())] {
                                           if (auto model = weak.lock()) model->promptGitDiscard(others);
                                       });
    discard->setEnabled(!rows.others().empty());
    menu->addSeparator();
    menu->addAction(QStringLiteral("Refresh"), this, [weak] {
        if (auto model = weak.lock()) model->refreshGitPane();
    });
    return menu;
}

QMenu *GitPaneView::openBranchMenu() const { return static_cast<BranchChip *>(m_chip)->openMenu(); }

// Turns the status's rows into actions in their given order. Each action copies the remote, branch
// or upstream name it needs, so a checkout behind the open menu does not redirect it.
QMenu *GitPaneView::branchMenu()
{
    auto *menu = new QMenu(this);
    const GitPaneState &state = git();
    std::weak_ptr<GitPaneWorkspace> weak = m_model;
    // Built from the status of this moment; the enabled states stay as
    // they are while the menu is open.
    const GitBranchStatus status = GitBranchStatus::of(state);
    using Kind = GitBranchStatus::MenuRow::Kind;
    for (const GitBranchStatus::MenuRow &row : status.menuRows(state.isSyncing())) {
        // Handled before the switch, so the separator case below is there only to keep the switch
        // complete.
        if (row.kind == Kind::Separator) {
            menu->addSeparator();
            continue;
        }
        std::function<void()> run;
        switch (row.kind) {
        case Kind::Fetch:
            run = [weak, remote = status.remoteName()] {
                if (auto model = weak.lock()) model->runGitPaneSync(GitSyncAction::Fetch, remote);
            };
            break;
        case Kind::Pull:
            run = [weak] {
                if (auto model = weak.lock()) model->runGitPaneSync(GitSyncAction::Pull, std::nullopt);
            };
            break;
        case Kind::RebaseOnto:
            run = [weak, branch = status.branch] {
                // Without a current branch there is nothing to rebase, and the row does nothing.
                if (auto model = weak.lock(); model && branch) model->requestGitPaneSync(GitSyncAction::Rebase, *branch);
            };
            break;
        case Kind::Push:
            run = [weak] {
                if (auto model = weak.lock()) model->runGitPaneSync(GitSyncAction::Push, std::nullopt);
            };
            break;
        case Kind::BrowseBranches:
            run = [weak] {
                if (auto model = weak.lock()) model->browseRepository(std::nullopt, false);
            };
            break;
        case Kind::BrowseUpstream:
            run = [weak, upstream = status.upstream.value_or(std::string())] {
                if (auto model = weak.lock()) model->browseRepository(upstream, true);
            };
            break;
        case Kind::CopyBranchName:
            run = [name = status.branch.value_or(std::string())] { QGuiApplication::clipboard()->setText(qt(name)); };
            break;
        case Kind::Separator: break;
        }
        QAction *action = menu->addAction(literalTitle(qt(row.title)), this, std::move(run));
        action->setEnabled(row.enabled);
    }
    return menu;
}

// Makes the verb buttons anew only when the kind of operation differs from the one last built for.
// refreshHeader() calls this while an operation exists, so m_bannerKind outlives the operation: a
// second one of the same kind reuses the buttons.
void GitPaneView::rebuildOperationBanner()
{
    const auto &operation = git().operation();
    const std::optional<GitOperation::Kind> kind = operation ? std::optional(operation->kind) : std::nullopt;
    if (!storeIfChanged(m_bannerKind, kind)) return;
    auto *buttons = static_cast<QHBoxLayout *>(m_operationButtons->layout());
    // takeAt() hands over the layout item, and the widget is not deleted with it, so both are
    // deleted here. With the stretch and three buttons the count goes 4, 3, 2, 1, each time taking
    // index 1, and the stretch remains.
    while (buttons->count() > 1) {
        QLayoutItem *item = buttons->takeAt(1);
        delete item->widget();
        delete item;
    }
    if (!kind) return;
    std::weak_ptr<GitPaneWorkspace> weak = m_model;
    for (GitOperation::Verb verb : GitPaneLayout::operationVerbs(*kind)) {
        auto *button = new QToolButton(m_operationButtons);
        button->setText(qt(std::string(GitPaneLayout::verbLabel(verb))));
        // The button's label doubles as its object name, by which it can be found among the view's
        // children.
        button->setObjectName(button->text());
        button->setAutoRaise(true);
        button->setFont(bannerFont(this));
        QPalette colours = button->palette();
        colours.setColor(QPalette::ButtonText,
                         verb == GitOperation::Verb::Abort ? QColor(255, 59, 48) : SidebarStyle::accent(colours));
        button->setPalette(colours);
        connect(button, &QToolButton::clicked, this, [weak, verb] {
            if (auto model = weak.lock()) model->runGitOperationVerb(verb);
        });
        buttons->addWidget(button);
    }
}

void GitPaneView::refresh()
{
    refreshHeader();
    refreshRows();
}

// Sorts a property change by what it touches: the header alone, the header and the rows, or
// nothing for properties not named here.
void GitPaneView::refresh(GitPaneState::Property property)
{
    using P = GitPaneState::Property;
    switch (property) {
    // Only these change the rows: the rest leave 20,000 of them alone.
    case P::Changes:
    case P::ConflictPaths:
    case P::IsRepo:
    case P::HasLoaded:
        // Once per turn, however many of them one scan changed, and in a
        // turn of its own: the model's work and the view's stay apart.
        refreshHeader();
        // If one scan changes the changes, the conflict paths and the loaded flag, the header is
        // refreshed three times but one row refresh is queued. With this view as the context
        // object, Qt drops the queued call if the view is destroyed first.
        if (!m_rowsPending) {
            m_rowsPending = true;
            QMetaObject::invokeMethod(this, [this] {
                m_rowsPending = false;
                refreshRows();
            }, Qt::QueuedConnection);
        }
        return;
    case P::HasLoadedBranches:
    case P::CurrentBranch:
    case P::DetachedAt:
    case P::Operation:
    case P::Branches:
    case P::IsSyncing:
    case P::IsRunningOperation:
    case P::RefreshError: refreshHeader(); return;
    default: return;
    }
}

// Brings the branch bar, the sync badge and both banners in line with the state. The branch bar
// waits for a loaded repository, but the banners do not, so a refresh error can show before
// anything has loaded.
void GitPaneView::refreshHeader()
{
    const GitPaneState &state = git();
    const bool loadedRepo = state.isRepo() && state.hasLoaded();
    m_branchBar->setVisible(loadedRepo);
    if (loadedRepo) {
        const GitBranchStatus status = GitBranchStatus::of(state);
        m_chip->setText(literalTitle(qt(status.name)));
        m_chip->setToolTip(plainToolTip(qt(status.name)));
        m_chip->setAccessibleName(qt("Branch " + status.name));
        const auto hint = status.syncHint();
        m_sync->setVisible(hint.has_value());
        // Kept for the sync button's click, and set in the same pass as the button's title so the
        // two agree.
        m_syncStatus = status;
        if (hint) {
            setPlainText(m_syncText, qt(hint->first));
            m_sync->setToolTip(plainToolTip(qt(hint->second)));
            // Ahead 2 and behind 0 gives the up arrow, ahead 0 and behind 3 the down arrow, ahead
            // 2 and behind 3 the double one.
            m_syncSymbol = status.behind <= 0 ? "arrow.up" : status.ahead <= 0 ? "arrow.down" : "arrow.up.arrow.down";
            m_syncIcon->setPixmap(symbolImage(m_syncSymbol, 10, FileIcon::Weight::Bold, SidebarStyle::accent(palette())));
            m_syncButton->setText(qt(std::string(gitSyncTitle(syncAction(status.primaryAction())))));
            m_syncButton->setEnabled(!state.isSyncing());
            m_sync->syncing = state.isSyncing();
            // Comes last, because it measures the new text and button title and reads the syncing
            // flag set just above.
            m_sync->arrange();
        }
    }
    m_operationBanner->setVisible(state.operation().has_value());
    if (state.operation()) {
        rebuildOperationBanner();
        static_cast<MiddleCutLabel *>(m_operationTitle)->setWholeText(visibleBidiControls(qt(state.operation()->title())));
        m_operationBanner->setEnabled(!state.isRunningOperation());
        m_operationFade->setEnabled(state.isRunningOperation());
    }
    m_errorBanner->setVisible(state.refreshError().has_value());
    // A hidden stack takes no spacing in the header's layout, so no gap of 6 is left under the
    // branch bar when there is nothing to warn of.
    m_banners->setVisible(state.operation() || state.refreshError());
    if (state.refreshError()) setPlainText(m_errorText, qt(*state.refreshError()));
}

// Computes the rows again and decides between list and message. Clearing the flag here, and not
// just in the queued call, means a change arriving after a direct refresh() queues a new pass of
// its own.
void GitPaneView::refreshRows()
{
    m_rowsPending = false;

    const GitPaneState &state = git();
    GitPaneLayout::Rows rows = GitPaneLayout::rows(state.changes(), state.conflictPaths(), state.isRepo(), state.hasLoaded());
    const int total = rows.total();
    const auto message = GitPaneLayout::emptyMessage(state.hasLoaded(), state.isRepo(), state.changes().empty());
    m_empty->setVisible(message.has_value());
    // A list that goes while it holds the keyboard (the commit took its
    // last change) hands it to the emptied commit message.
    if (message && m_list->hasFocus() && state.isRepo()) git().setComposerFocus(GitPaneState::ComposerField::Summary);
    m_list->setVisible(!message);
    if (message) setPlainText(m_empty, qt(*message));
    // The rows are moved into the list here, which is why their total was taken beforehand.
    m_list->apply(GitChangesListView::Inputs{std::move(rows.changes), std::move(rows.betweenRows), true, true});
    // Given again after the rows were replaced, so the list matches the model's current rename.
    m_list->setRenamingURL(m_model->gitPaneRenamingURL());
    m_box->setVisible(state.isRepo());
    m_rowTotal = total;
    // Runs last, since it reads the new row total and whether the commit box is hidden.
    layoutContent();
}

// Places the three children of the content area. The list and the message fill all of it and the
// box lies over the foot: in an area 600 high a box of 140 stands at y = 460, and the list still
// reaches 600 but is told of the covered part through its bottom inset.
void GitPaneView::layoutContent()
{
    const QRect area = m_content->rect();
    // Told to the box before its height is asked for below, so that the measured height can take
    // it into account.
    m_box->setSpaceAbove(GitPaneLayout::spaceAbove(area.height(), 0, m_rowTotal));
    m_empty->setGeometry(area);
    // At the pane's width: the notice's words wrap.
    const int boxHeight = m_box->isHidden() ? 0 : m_box->hasHeightForWidth() ? m_box->heightForWidth(area.width()) : m_box->sizeHint().height();
    m_box->setGeometry(0, area.height() - boxHeight, area.width(), boxHeight);
    m_box->raise();
    m_list->setGeometry(area);
    // The box's whole height, the room beside and under its border
    // included: the rows fade out just above it and are hidden behind it.
    const double inset = GitPaneLayout::bottomInset(git().isRepo(), boxHeight);
    m_list->setBottomInset(int(std::lround(inset)));
}

// Reached when the focused child has not accepted the key. Escape with a modifier, or without a
// callback set, goes to the base class, which passes it on to the parent.
void GitPaneView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_actions.onEscape) {
        m_actions.onEscape();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void GitPaneView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

// The header grows and shrinks with its banners, which resizes the content while the pane's own
// size stays the same, so resizeEvent() alone is not enough. Qt posts a LayoutRequest to a parent
// without a layout when a child's size hint changes, and that is how a growing commit box gets its
// room. The event is watched, not consumed.
bool GitPaneView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) layoutContent();
    return QWidget::eventFilter(watched, event);
}

// Makes a set of callbacks that act on this view's workspace, ready for setActions(). All but
// onFileAction hold the workspace weakly; onFileAction holds the view itself, so the set must not
// be called after the view is gone.
GitPaneView::Actions GitPaneView::sidebarActions()
{
    std::weak_ptr<GitPaneWorkspace> weak = m_model;
    Actions actions;
    actions.onEscape = [weak] {
        if (auto strong = weak.lock()) strong->focusEditorFromGitPane();
    };
    actions.onOpen = [weak](const GitChange &change, bool newTab) {
        if (auto strong = weak.lock()) strong->openGitPaneChange(change, newTab);
    };
    actions.onToggleStage = [weak](const GitChange &change) {
        if (auto strong = weak.lock()) strong->toggleGitChangeStaged(change);
    };
    actions.onDiscard = [weak](const GitChange &change) {
        if (auto strong = weak.lock()) strong->promptGitDiscard({change});
    };
    actions.onFileAction = [this](GitFileAction action, const std::string &url) {
        // The ancestors are searched at the time of the call, so moving the view to another parent
        // is taken into account. The nearest one that can perform file actions gets it; if there
        // is none, nothing happens.
        for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget())
            if (auto *performer = dynamic_cast<GitFileActionPerformer *>(ancestor)) {
                performer->performGitFileAction(action, url);
                return;
            }
    };
    return actions;
}

} // namespace tamb
