/*
 * Draws the banked resets from a fixed snapshot of credits, redemption state and time, and turns
 * clicks into changes of a small `Local` value. No handler edits widgets in place: each calls
 * setLocal(), which stores the new value, reports it through `m_keep` and has rebuild() replace
 * the whole body. rebuild() picks one of four views from the usable count and `m_local`: nothing,
 * the heading alone, the list, or the confirmation. Only the confirmation's handler goes on to
 * call `m_use`. The two helpers outside the anonymous namespace supply the divider and the text
 * labels.
 */
#include "assistant/ui/chatview/UsageResetSection.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

#include "foundation/view/ColourAlpha.h"
#include "foundation/view/SpokeSpinner.h"
#include "look/glyphs/FileGlyphs.h"

namespace tamb {

// A plain QFrame line is painted in the palette's WindowText, so the colour is set there. `ink` is
// a copy: lowering its alpha leaves the caller's colour alone, and replaces whatever alpha it came
// with.
QFrame *usageDivider(QColor ink, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(1);
    ink.setAlphaF(0.1f);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, ink);
    line->setPalette(palette);
    return line;
}

QLabel *usageText(const QString &text, int size, QWidget *parent, bool medium, std::optional<QColor> colour)
{
    auto *label = new QLabel(text, parent);
    // QLabel's default is to guess the format, so a name such as "<b>x</b>" would lose its tags
    // and show in bold.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(size);
    if (medium) font.setWeight(QFont::Medium);
    label->setFont(font);
    // Without a colour the palette stays untouched, so the label goes on following its parent's
    // text colour.
    if (colour) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, *colour);
        label->setPalette(palette);
    }
    return label;
}

namespace {

QLabel *sectionText(const QString &text, int size, QWidget *parent, bool secondary = false, bool medium = false)
{
    QLabel *label = usageText(text, size, parent, medium);
    if (secondary) {
        QPalette palette = label->palette();
        // The dimmed colour is worked out once from the palette of this moment. A label made this
        // way keeps it until the next rebuild, even if the parent's palette changes.
        palette.setColor(QPalette::WindowText, withAlpha(palette.color(QPalette::WindowText), 0.55));
        label->setPalette(palette);
    }
    return label;
}

// The heading's chevron: pointing down, turned over while the list is open.
class HeadingChevron final : public QWidget {
public:
    HeadingChevron(bool open, QColor ink, QWidget *parent) : QWidget(parent), m_open(open), m_ink(ink)
    {
        setObjectName(QStringLiteral("resetChevron"));
        setFixedSize(10, 10);
        // The chevron lies on the heading button, so clicks must pass through it to reach the
        // button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        // Turns about the centre: the painter applies the last transform first, so a point is
        // moved to the origin, rotated and moved back. Rotating alone would turn the glyph about
        // the widget's top left corner and out of view.
        if (m_open) {
            painter.translate(centre);
            painter.rotate(180);
            painter.translate(-centre);
        }
        FileGlyphs::paintSymbol(painter, "chevron.down", centre, 8, FileIcon::Weight::Semibold, m_ink);
    }

private:
    bool m_open;
    QColor m_ink;
};

QLabel *wrappingText(const QString &text, QWidget *parent)
{
    QLabel *label = sectionText(text, 10, parent, true);
    label->setWordWrap(true);
    return label;
}

QPushButton *smallButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    // Not in the click focus, but Tab reaches it: the keyboard can use a reset.
    button->setFocusPolicy(Qt::TabFocus);
    QFont font = button->font();
    font.setPixelSize(11);
    button->setFont(font);
    return button;
}

// A reset's title (at most two lines) and, when it expires, when.
QVBoxLayout *titleBlock(const QString &title, const std::optional<Date> &expiresAt, QWidget *parent)
{
    // The layout has no parent yet, so the caller must add it to one; the labels belong to
    // `parent` from the start.
    auto *block = new QVBoxLayout;
    block->setSpacing(1);
    QLabel *name = sectionText(title, 11, parent);
    name->setWordWrap(true);
    // A word-wrapped label would grow with its text. With a line spacing of 14 pixels the limit is
    // 2 * 14 + 1 = 29, and a third line is cut off without an ellipsis.
    name->setMaximumHeight(2 * QFontMetrics(name->font()).lineSpacing() + 1);
    block->addWidget(name);
    if (expiresAt) block->addWidget(sectionText(QStringLiteral("Expires ") + UsageResetSection::expiryText(*expiresAt), 10, parent, true));
    return block;
}

} // namespace

UsageResetSection::UsageResetSection(UsageResetCredits credits, AccountUsageStore::Entry::ResetState state, Use use, Date now, Local local,
                                     std::function<void(const Local &)> keep, QWidget *parent)
    : QWidget(parent)
    , m_credits(std::move(credits))
    , m_state(std::move(state))
    , m_use(std::move(use))
    , m_now(now)
    , m_local(std::move(local))
    , m_keep(std::move(keep))
{
    setObjectName(QStringLiteral("usageResetSection"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Needs the outer layout set above, since rebuild() puts the body into layout().
    rebuild();
}

QString UsageResetSection::expiryText(Date date)
{
    // Seconds become whole milliseconds, rounded rather than cut: 1.2346 s gives 1235. The result
    // is in the reader's local time zone.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(date.unixTime() * 1000)));
    return QLocale().toString(when, QStringLiteral("MMM d, h:mm AP"));
}

void UsageResetSection::setLocal(Local local)
{
    // The keyboard's place survives the rebuild: on the confirmation when
    // one opens, else on the heading, or on the first reset after Back.
    QWidget *focused = QApplication::focusWidget();
    // Asked before rebuild(), which hides the old body, so that the focus leaves it, and clears
    // `m_heading`, which the next line compares with.
    const bool hadFocus = focused && m_body && m_body->isAncestorOf(focused);
    const bool onHeading = hadFocus && focused == m_heading;
    m_local = std::move(local);
    // The owner learns the new state before any widget changes, whether or not the rebuild then
    // shows a body.
    if (m_keep) m_keep(m_local);
    rebuild();
    if (!hadFocus || !m_body) return;
    // Shown now, not on the next turn, so that it can take the focus.
    m_body->show();
    const QList<QPushButton *> uses = useButtons();
    // Pressing "Use reset" from the keyboard lands on the confirm button. Back lands on the first
    // row's button, as does confirming while this section stands. Opening or closing by the
    // heading stays on the heading, unless a kept confirmation opens.
    if (m_confirm) m_confirm->setFocus(Qt::TabFocusReason);
    else if (!onHeading && !uses.isEmpty()) uses.front()->setFocus(Qt::TabFocusReason);
    else if (m_heading) m_heading->setFocus(Qt::TabFocusReason);
}

// Searches the current body only, so buttons of an old body still waiting for deletion are not
// returned. The order is that in which rebuild() creates the rows.
QList<QPushButton *> UsageResetSection::useButtons() const
{
    QList<QPushButton *> buttons;
    if (!m_body) return buttons;
    for (QPushButton *button : m_body->findChildren<QPushButton *>())
        if (button->objectName() == QLatin1String("useReset")) buttons.push_back(button);
    return buttons;
}

QStringList UsageResetSection::texts() const
{
    QStringList all;
    if (!m_body) return all;
    // Children come in creation order, each followed by its own children, so rebuild() must create
    // texts in the order they are shown. The heading button has no text of its own and is skipped;
    // its words come from the labels inside it.
    for (QObject *child : m_body->findChildren<QObject *>()) {
        if (auto *label = qobject_cast<QLabel *>(child)) all << label->text();
        else if (auto *button = qobject_cast<QPushButton *>(child); button && !button->text().isEmpty()) all << button->text();
    }
    return all;
}

void UsageResetSection::rebuild()
{
    // The old body goes once the event that asked for this is over: the
    // button that was clicked may be in it.
    if (m_body) {
        // Deletion comes later, so until then the old body must neither be seen nor take up room
        // in the layout beside the new one.
        m_body->hide();
        layout()->removeWidget(m_body);
        m_body->deleteLater();
    }
    m_body = nullptr;
    // Cleared before the early returns below, so that the accessors give null for a part the new
    // view lacks and not a pointer into the old body.
    m_heading = m_back = m_confirm = nullptr;
    // Counted at `m_now`, the time given at construction, so the number does not change while this
    // section lives.
    const int64_t usable = m_credits.usableCount(m_now);
    // Nothing at all, not even the divider, while no reset can be used.
    setVisible(usable >= 1);
    if (usable < 1) return;
    m_body = new QWidget(this);
    layout()->addWidget(m_body);
    auto *stack = new QVBoxLayout(m_body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    stack->addWidget(usageDivider(palette().color(QPalette::WindowText), m_body));
    auto *section = new QVBoxLayout;
    section->setSpacing(7);
    stack->addLayout(section);

    // The heading: how many can be used; it opens and closes the list.
    m_heading = new QPushButton(m_body);
    m_heading->setObjectName(QStringLiteral("resetHeading"));
    m_heading->setFlat(true);
    m_heading->setFocusPolicy(Qt::TabFocus);
    m_heading->setToolTip(m_local.expanded ? QStringLiteral("Hide available resets") : QStringLiteral("Show available resets"));
    auto *heading = new QHBoxLayout(m_heading);
    heading->setContentsMargins(0, 0, 0, 0);
    heading->setSpacing(5);
    for (QLabel *label : {sectionText(QStringLiteral("Usage limit resets"), 12, m_heading, false, true)}) heading->addWidget(label);
    heading->addStretch(1);
    QLabel *count = sectionText(QString::number(usable) + QStringLiteral(" available"), 11, m_heading, true);
    heading->addWidget(count);
    heading->addWidget(new HeadingChevron(m_local.expanded, count->palette().color(QPalette::WindowText), m_heading));
    for (QLabel *label : m_heading->findChildren<QLabel *>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A push button takes its size hint from its own text and icon, not from a layout inside it.
    // Without this minimum the labels could be squeezed.
    m_heading->setMinimumHeight(heading->sizeHint().height());
    connect(m_heading, &QPushButton::clicked, this, [this] {
        // Closing drops a half-finished confirmation.
        if (m_local.expanded) setLocal(Local{});
        else setLocal(Local{true, m_local.pending});
    });
    section->addWidget(m_heading);
    // A closed list ends here, so the progress and the outcome at the end of this method show only
    // while it is open.
    if (!m_local.expanded) return;

    const bool redeeming = m_state.kind == AccountUsageStore::Entry::ResetState::Kind::Redeeming;
    if (!m_local.pending) {
        section->addWidget(wrappingText(QStringLiteral("Use a reset to restore your eligible 5-hour limit, weekly limit, or both."), m_body));
        const std::vector<UsageResetCredit> listed = m_credits.usableCredits(m_now);
        const auto addRow = [&](const std::optional<std::string> &creditID, const std::string &title, const std::optional<Date> &expiresAt) {
            auto *row = new QHBoxLayout;
            row->setSpacing(8);
            row->addLayout(titleBlock(QString::fromStdString(title), expiresAt, m_body), 1);
            row->addSpacing(4);
            QPushButton *use = smallButton(QStringLiteral("Use reset"), m_body);
            use->setObjectName(QStringLiteral("useReset"));
            use->setEnabled(!redeeming);
            // The closure holds its own copy of the row's data, since `listed` and the references
            // into it are gone when rebuild() returns.
            connect(use, &QPushButton::clicked, this, [this, pending = Pending{creditID, title, expiresAt}] {
                setLocal(Local{true, pending});
            });
            row->addWidget(use, 0, Qt::AlignVCenter);
            section->addLayout(row);
        };
        for (const UsageResetCredit &credit : listed) addRow(credit.id, credit.displayTitle(), credit.expiresAt);
        // The count may hold resets no listed credit stands for: one row offers them.
        if (int64_t(listed.size()) < usable)
            addRow(std::nullopt, listed.empty() ? "Usage limit reset" : "Another available reset", std::nullopt);
    } else {
        // A copy, because the handlers below replace `m_local` while the confirm button still
        // needs this choice.
        const Pending pending = *m_local.pending;
        auto *confirm = new QVBoxLayout;
        confirm->setSpacing(5);
        confirm->addLayout(titleBlock(QString::fromStdString(pending.title), pending.expiresAt, m_body));
        confirm->addWidget(
            wrappingText(QStringLiteral("Restores every currently eligible Codex usage window and consumes one banked reset."), m_body));
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addStretch(1);
        m_back = new QPushButton(QStringLiteral("Back"), m_body);
        m_back->setObjectName(QStringLiteral("resetBack"));
        m_back->setFlat(true);
        m_back->setFocusPolicy(Qt::TabFocus);
        QFont linkFont = m_back->font();
        linkFont.setPixelSize(12);
        m_back->setFont(linkFont);
        connect(m_back, &QPushButton::clicked, this, [this] {
            setLocal(Local{true, std::nullopt});
        });
        buttons->addWidget(m_back);
        m_confirm = smallButton(QStringLiteral("Use Reset"), m_body);
        m_confirm->setObjectName(QStringLiteral("resetConfirm"));
        // The choice acted on is the one this confirmation shows.
        connect(m_confirm, &QPushButton::clicked, this, [this, pending] {
            // `use` may rebuild the owner, and this section with it: the
            // callback and the state to keep are taken first.
            Use use = m_use;
            // Comes before `use`, so that the owner already keeps an open list without a
            // confirmation if it builds the section anew. The old body is only marked for
            // deletion, so this closure and its `pending` outlive the call.
            setLocal(Local{true, std::nullopt});
            if (use) use(pending.creditID);
        });
        buttons->addWidget(m_confirm);
        confirm->addLayout(buttons);
        section->addLayout(confirm);
    }

    // How the owner's redemption goes.
    if (redeeming) {
        auto *status = new QHBoxLayout;
        status->setSpacing(5);
        // Made before the spinner, which borrows its dimmed colour, though the spinner stands
        // first in the row.
        QLabel *label = sectionText(QStringLiteral("Using reset…"), 10, m_body, true);
        status->addWidget(new SpokeSpinner(10, label->palette().color(QPalette::WindowText), m_body));
        status->addWidget(label);
        status->addStretch(1);
        section->addLayout(status);
    } else if (m_state.kind == AccountUsageStore::Entry::ResetState::Kind::Message) {
        section->addWidget(wrappingText(QString::fromStdString(m_state.message), m_body));
    }
}

} // namespace tamb
