/*
 * Builds the commit composer and keeps it in step with the pane state. Typing, menu ticks and
 * focus moves are written to the state; its change signal then runs refresh(), which puts the
 * whole state back into the widgets. The m_syncing flag keeps that second half from being taken
 * for typing. The keys, the button and the menu all start a commit through commit(), which checks
 * the rules again before it calls the model. showDescription() fades the lower group in and out as
 * refresh() asks.
 */
#include "git/pane/view/GitCommitBox.h"

#include "foundation/ChangedField.h"
#include "foundation/view/QtString.h"
#include "git/pane/view/GitChip.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "git/pane/GitPaneLayout.h"
#include "git/pane/GitPaneState.h"
#include "look/lists/SidebarStyle.h"
#include "git/pane/view/GitCommitWorkspace.h"

#include <cmath>

namespace tamb {

namespace {

constexpr double descriptionRise = 10;
// The time of a full fade; one that starts part of the way takes its share of it.
constexpr double descriptionFadeMilliseconds = 150;

// The hairline over the description: the separator's ink at half its
// strength, 4 points in from each side.
class Divider final : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {0, 1}; }
    QSize minimumSizeHint() const override { return {0, 1}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor ink = SidebarStyle::isDark(palette()) ? QColor(255, 255, 255) : QColor(0, 0, 0);
        ink.setAlphaF(0.1f * 0.5f * 2);
        // Below a width of 8 the line is empty rather than of negative width.
        painter.fillRect(QRectF(4, 0, std::max(0, width() - 8), 1), ink);
    }
};

} // namespace

GitCommitBox::GitCommitBox(std::shared_ptr<GitCommitWorkspace> model, QWidget *parent) : QWidget(parent), m_model(std::move(model))
{
    setObjectName(QStringLiteral("gitCommitBox"));
    // 9 points beside and below the border, 2 above; 6 inside it.
    auto *outer = new QVBoxLayout(this);
    // The room outside the frame (9, 2, 9, 9) plus 6 inside it gives 15, 8, 15, 15. resizeEvent()
    // and paintEvent() repeat the outer numbers, so the three places must change together.
    outer->setContentsMargins(9 + 6, 2 + 6, 9 + 6, 9 + 6);
    outer->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    m_summary = new CommitTextField(QStringLiteral("Commit message"), this);
    m_summary->setObjectName(QStringLiteral("commitSummary"));
    m_summary->setFixedHeight(QFontMetrics(m_summary->font()).height() + 4);
    top->addWidget(m_summary, 1);
    m_options = new QToolButton(this);
    m_options->setObjectName(QStringLiteral("commitOptions"));
    m_options->setIcon(symbolImage("chevron.down", 9, FileIcon::Weight::Semibold, SidebarStyle::secondaryLabel(palette())));
    m_options->setIconSize(QSize(10, 10));
    m_options->setFixedSize(14, 17);
    m_options->setToolTip(QStringLiteral("Commit options"));
    m_options->setAutoRaise(true);
    m_options->setPopupMode(QToolButton::InstantPopup);
    m_options->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    // The menu stays empty until it is about to show; rebuildMenu() fills it then.
    m_menu = new QMenu(m_options);
    m_options->setMenu(m_menu);
    top->addWidget(m_options);
    m_commit = new QToolButton(this);
    m_commit->setObjectName(QStringLiteral("commitButton"));
    m_commit->setAutoRaise(true);
    m_commit->setIconSize(QSize(18, 18));
    top->addWidget(m_commit);
    outer->addLayout(top);

    // Where the user looks after Ctrl+Return: why a commit failed and what
    // to do, kept until the next attempt. The text can be selected, so
    // that a command it gives can be copied into a terminal.
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("commitNotice"));
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_notice->setContentsMargins(2, 5, 2, 0);
    m_notice->hide();
    outer->addWidget(m_notice);

    // The chip has a row of its own so that hiding the row also takes away the 5 points above the
    // chip.
    m_chipRow = new QWidget(this);
    auto *chipRow = new QHBoxLayout(m_chipRow);
    chipRow->setContentsMargins(0, 5, 0, 0);
    m_chip = new GitChip(m_chipRow);
    m_chip->setObjectName(QStringLiteral("amendChip"));
    m_chip->dismissButton()->setObjectName(QStringLiteral("amendDismiss"));
    chipRow->addWidget(m_chip);
    outer->addWidget(m_chipRow);

    m_group = new QWidget(this);
    auto *group = new QVBoxLayout(m_group);
    // The top margin of 5 is the group's resting place; showDescription() moves this margin and
    // ends on the same 5 when the group is shown.
    group->setContentsMargins(0, 5, 0, 0);
    group->setSpacing(5);
    auto *divider = new Divider(m_group);
    divider->setFixedHeight(1);
    group->addWidget(divider);
    m_description = new CommitTextField(QStringLiteral("Description"), m_group);
    m_description->setObjectName(QStringLiteral("commitDescription"));
    m_description->setFixedHeight(52);
    m_description->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    group->addWidget(m_description);
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(2, 0, 2, 0);
    m_staged = new QLabel(m_group);
    m_staged->setObjectName(QStringLiteral("commitStaged"));
    QFont small = m_staged->font();
    small.setPointSizeF(small.pointSizeF() * 10 / 13);
    m_staged->setFont(small);
    footer->addWidget(m_staged);
    footer->addStretch(1);
    auto *keys = new QLabel(QStringLiteral("Ctrl+\u23CE"), m_group);
    keys->setFont(small);
    footer->addWidget(keys);
    group->addLayout(footer);
    outer->addWidget(m_group);

    // The frame inside the outer room marks the box's bounds for the
    // fields' dismissal; it takes no clicks itself.
    m_marker = new QWidget(this);
    m_marker->setObjectName(QStringLiteral("composerBoundsMarker"));
    m_marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_marker->lower();
    // Makes the focus callback for one field. The field is captured by value, since the callback
    // runs long after this call has returned.
    const auto focusOf = [this](GitPaneState::ComposerField field) {
        return [this, field](bool focused) {
            // Losing focus (reported a turn late) clears only a focus that
            // still names this field: moving to the other field never
            // passes through none.
            if (focused) git().setComposerFocus(field);
            else if (git().composerFocus() == field) git().setComposerFocus(std::nullopt);
        };
    };
    // Both fields share one marker and the same commit and dismiss actions; only their focus
    // callbacks and the summary's Return differ.
    for (CommitTextField *field : {m_summary, m_description}) {
        field->boundsMarker = m_marker;
        field->onCommit = [this] { commit(false); };
        field->onDismiss = [this] { git().setComposerFocus(std::nullopt); };
    }
    m_summary->onFocusChange = focusOf(GitPaneState::ComposerField::Summary);
    m_description->onFocusChange = focusOf(GitPaneState::ComposerField::Description);
    // Return in the summary moves on to the description, which shows and
    // takes the caret.
    m_summary->onReturn = [this] { git().setComposerFocus(GitPaneState::ComposerField::Description); };
    connect(m_summary, &QPlainTextEdit::textChanged, this, [this] {
        // The text also changes when refresh() fills the field; without the flag that would be
        // written back to the state from within its own update.
        if (!m_syncing) git().setCommitMessage(m_summary->toPlainText().toStdString());
    });
    connect(m_description, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_syncing) git().setCommitBody(m_description->toPlainText().toStdString());
    });
    // Tab and Shift+Tab walk the box: the summary, the description, then
    // the options and the commit button, and on out of the box.
    QWidget::setTabOrder(m_summary, m_description);
    // Each call puts its second widget behind its first, so the pairs are set from front to back
    // to form one chain.
    QWidget::setTabOrder(m_description, m_options);
    QWidget::setTabOrder(m_options, m_commit);
    connect(m_commit, &QToolButton::clicked, this, [this] { commit(false); });
    connect(m_menu, &QMenu::aboutToShow, this, [this] { rebuildMenu(); });

    // Which property changed is ignored, as refresh() reads them all. It touches nearly every
    // widget made above, so the connection and the first fill come last.
    m_changed = m_model->gitPane().changed.connect([this](GitPaneState::Property) { refresh(); });
    refresh();
}

// The model is shared and may outlive the box. The subscription's closure holds a bare pointer to
// the box, so it is let go here, before any member is destroyed.
GitCommitBox::~GitCommitBox() { m_changed = Connection(); }

void GitCommitBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The same rectangle that paintEvent() frames, so the marker's bounds match the border the
    // user sees.
    m_marker->setGeometry(rect().adjusted(9, 2, -9, -9));
}

GitPaneState &GitCommitBox::git() const { return m_model->gitPane(); }

// Worked out afresh from the state at each call, so the button, the menu entry and commit() itself
// go by one rule and none of them holds a stale answer.
bool GitCommitBox::canCommit() const
{
    const GitPaneState &state = git();
    return GitCommitRules::canCommit(state.commitMessage(), GitCommitRules::stagedCount(state.changes()), state.isAmending(),
                                     state.isCommitting());
}

void GitCommitBox::setSpaceAbove(double space)
{
    // The height counts only in the choice whether the description shows, which refresh() makes
    // again.
    if (storeIfChanged(m_spaceAbove, space)) refresh();
}

void GitCommitBox::commit(bool push)
{
    // The fields' commit key comes here without passing the button, so its disabled state alone
    // would not stop a commit that the rules refuse.
    if (!canCommit()) return;
    if (git().composerFocus()) git().setComposerFocus(std::nullopt);
    // The keyboard goes where the user goes on (the pane says where); with
    // no one to say, it stays in the box rather than going nowhere.
    if (onCommitStarted) onCommitStarted();
    // Comes last: the composer's focus is already cleared and the owner has had its chance to move
    // the keyboard.
    m_model->commit(push);
}

void GitCommitBox::rebuildMenu()
{
    // Clearing deletes the menu's own actions and their connections with them, so repeated
    // openings don't pile up handlers.
    m_menu->clear();
    const GitPaneState &state = git();
    QAction *amend = m_menu->addAction(QStringLiteral("Amend Previous Commit"));
    amend->setCheckable(true);
    // Ticked before the connection below is made, so showing the present state doesn't call
    // setAmending(). The two options further down keep the same order.
    amend->setChecked(state.isAmending());
    if (const auto refusal = GitCommitRules::amendRefusal(state.operation())) {
        amend->setEnabled(false);
        amend->setToolTip(qt(*refusal));
    }
    connect(amend, &QAction::toggled, this, [this](bool on) { git().setAmending(on); });
    QAction *signOff = m_menu->addAction(QStringLiteral("Sign Off"));
    signOff->setCheckable(true);
    signOff->setChecked(state.signOff());
    connect(signOff, &QAction::toggled, this, [this](bool on) { git().setSignOff(on); });
    QAction *bypass = m_menu->addAction(QStringLiteral("Bypass Hooks"));
    bypass->setCheckable(true);
    bypass->setChecked(state.bypassHooks());
    connect(bypass, &QAction::toggled, this, [this](bool on) { git().setBypassHooks(on); });
    m_menu->addSeparator();
    QAction *push = m_menu->addAction(QStringLiteral("Commit and Push"));
    push->setEnabled(canCommit());
    connect(push, &QAction::triggered, this, [this] { commit(true); });
    // A menu doesn't show its actions' tooltips by default; without this the reason why amending
    // is refused would stay unseen.
    m_menu->setToolTipsVisible(true);
}

// Runs after any state change, also one that an edit in this box caused, so its steps must bear
// repeating. The costlier ones check first: the arrow is drawn again only in a new colour, and
// showDescription() returns when nothing is to move.
void GitCommitBox::refresh()
{
    const GitPaneState &state = git();
    m_syncing = true;
    m_summary->setTextFromModel(qt(state.commitMessage()));
    m_description->setTextFromModel(qt(state.commitBody()));
    m_syncing = false;
    const int staged = GitCommitRules::stagedCount(state.changes());
    const bool enabled = canCommit();
    m_commit->setEnabled(enabled);
    // The arrow in the accent while a commit may run, else faded.
    QColor arrow = enabled ? SidebarStyle::accent(palette()) : SidebarStyle::secondaryLabel(palette());
    if (!enabled) arrow.setAlphaF(arrow.alphaF() * 0.5f);
    // m_commitInk starts as an invalid colour, which equals no real one, so the first call always
    // sets an icon.
    if (arrow != m_commitInk) {
        m_commitInk = arrow;
        const QPixmap image = symbolImage("arrow.up.circle.fill", 17, FileIcon::Weight::Regular, arrow);
        QIcon icon;
        icon.addPixmap(image, QIcon::Normal);
        // The same picture serves the disabled state; otherwise the style would derive a greyed
        // one and fade the already faded arrow a second time.
        icon.addPixmap(image, QIcon::Disabled);
        m_commit->setIcon(icon);
    }
    m_commit->setToolTip(qt(GitCommitRules::commitHelp(state.isAmending(), staged)));
    m_chipRow->setVisible(state.isAmending());
    if (state.isAmending()) {
        const std::string help = GitCommitRules::amendChipHelp(state.amendSha(), state.amendTarget());
        // An empty help text is passed as none, so that the chip falls back to its own text for
        // the tooltip.
        m_chip->configure({"pencil", GitCommitRules::amendChipText(state.amendTarget()),
                           help.empty() ? std::nullopt : std::optional(help), "Commit normally instead",
                           [this] { git().setAmending(false); }});
    }
    // Stands before the focus requests at the end, so that a description about to take the caret
    // has been shown by then.
    showDescription(GitCommitRules::showsDescription(state.composerFocus().has_value(), state.commitBody(),
                                                     !state.changes().empty(), m_spaceAbove));
    m_staged->setText(qt(GitCommitRules::stagedLine(staged)));
    // Without a notice the label keeps its old text and colour, which does no harm as it is hidden
    // below.
    if (const auto &notice = state.commitNotice()) {
        QPalette colours = m_notice->palette();
        colours.setColor(QPalette::WindowText, notice->failed ? QColor(SidebarStyle::isDark(palette()) ? 0xff6b6b : 0xc62828)
                                                              : SidebarStyle::secondaryLabel(palette()));
        m_notice->setPalette(colours);
        m_notice->setText((notice->failed ? QStringLiteral("\u26A0 ") : QString()) + qt(notice->text));
    }
    m_notice->setVisible(state.commitNotice().has_value());
    // The model moves the keyboard into a field once each time it names it.
    m_summary->setWantsFocus(state.composerFocus() == GitPaneState::ComposerField::Summary);
    m_description->setWantsFocus(state.composerFocus() == GitPaneState::ComposerField::Description);
    update();
}

// Starts, turns round or skips the group's fade. m_descriptionShown is the state asked for, while
// the group's own hidden flag and the effect's opacity tell how far it has come.
void GitCommitBox::showDescription(bool shown)
{
    const bool moving = m_groupMotion && m_groupMotion->state() == QAbstractAnimation::Running;
    // Nothing to do if the same state is asked for again and is either under way or reached. The
    // very first call with false gets past this, because the new group isn't hidden yet.
    // isHidden() is used since isVisible() would also be false whenever the box itself is off
    // screen.
    if (shown == m_descriptionShown && (moving || m_group->isHidden() != shown)) return;
    m_descriptionShown = shown;
    auto *layout = static_cast<QVBoxLayout *>(m_group->layout());
    // Sets opacity and top margin from one progress value: 0 gives a margin of 15, 0.5 gives 10
    // and 1 gives 5. It uses m_groupFade, so it can run only once the block below has made it.
    const auto place = [this, layout](double progress) {
        m_groupFade->setOpacity(progress);
        layout->setContentsMargins(0, 5 + int(std::lround((1 - progress) * descriptionRise)), 0, 0);
    };
    if (!m_groupMotion) {
        m_groupFade = new QGraphicsOpacityEffect(m_group);
        m_groupFade->setEnabled(false);
        m_group->setGraphicsEffect(m_groupFade);
        m_groupMotion = new QVariantAnimation(this);
        m_groupMotion->setEasingCurve(QEasingCurve::OutQuad);
        connect(m_groupMotion, &QVariantAnimation::valueChanged, this, [place](const QVariant &value) { place(value.toDouble()); });
        // Emitted when a run reaches its end, not when stop() cuts it short. The group is hidden
        // only here, so that it stays visible while it fades out.
        connect(m_groupMotion, &QVariantAnimation::finished, this, [this] {
            m_groupFade->setEnabled(false);
            if (!m_descriptionShown) m_group->hide();
        });
    }
    // Where the group stands now: hidden is 0, at rest in view is 1, and in mid-fade it is the
    // effect's opacity. It is read before show() below, which would make a hidden group look like
    // one at rest.
    const double from = !m_group->isHidden() ? (m_groupFade->isEnabled() ? m_groupFade->opacity() : 1.0) : 0.0;
    const double to = shown ? 1.0 : 0.0;
    m_groupMotion->stop();
    if (!isVisible()) {
        // Nothing on screen to move: the group simply stands as asked.
        place(to);
        m_groupFade->setEnabled(false);
        m_group->setVisible(shown);
        return;
    }
    m_group->show();
    m_groupFade->setEnabled(true);
    // Put at the starting point before the run begins, so that the group doesn't flash at the
    // opacity and margin left from the last run.
    place(from);
    m_groupMotion->setStartValue(from);
    m_groupMotion->setEndValue(to);
    // The time follows the distance: hiding from an opacity of 0.4 takes 0.4 * 150 = 60 ms. The
    // floor of 1 covers a turn back before the first step, where both ends are equal and the
    // product is 0.
    m_groupMotion->setDuration(std::max(1, int(std::lround(std::abs(to - from) * descriptionFadeMilliseconds))));
    m_groupMotion->start();
}

void GitCommitBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = SidebarStyle::isDark(palette());
    const QRectF frame = QRectF(rect()).adjusted(9, 2, -9, -9);
    QColor fill(Qt::white);
    fill.setAlphaF(dark ? 0.04 : 0.48);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(frame, 8, 8);
    const bool focused = git().composerFocus().has_value();
    const double width = focused ? 2 : 1;
    QColor border;
    if (focused) {
        border = SidebarStyle::accent(palette());
        border.setAlphaF(0.8);
    } else {
        border = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
        border.setAlphaF(dark ? 0.16 : 0.1);
    }
    painter.setPen(QPen(border, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    const double half = width / 2;
    // The stroke is centred on its path, so moving the path out by half the width leaves the inner
    // edge on the frame with its radius of 8. At width 2 the path lies 1 point out with radius 9,
    // and the stroke reaches 2 points out, which uses up all the room above the frame; a thicker
    // border would be cut off at the top.
    painter.drawRoundedRect(frame.adjusted(-half, -half, half, half), 8 + half, 8 + half);
}

} // namespace tamb
