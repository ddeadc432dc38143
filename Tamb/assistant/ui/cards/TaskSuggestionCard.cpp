#include "assistant/ui/cards/TaskSuggestionCard.h"
#include "foundation/ChangedField.h"
#include "foundation/view/PlainText.h"
#include "foundation/view/QtString.h"
#include "look/glyphs/FileGlyphs.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QStylePainter>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "assistant/ui/cards/CardViews.h"
#include "richtext/RichTextFonts.h"
#include "look/palette/EditorPalette.h"

namespace tamb {

namespace {

// What the agent wrote, as shown: its bidirectional controls visible, so
// a title or a reason cannot reorder what follows it beside Run Here.
QString shown(const std::string &text) { return visibleBidiControls(qt(text)); }

// The lightbulb reads as text touched by the accent, not as an accent
// symbol: the text colour moved 12 % of the way toward the accent.
QColor suggestionGlyphTint(bool dark)
{
    QColor mixed = EditorPalette::mixPerceptually(EditorPalette::resolvedLabelColor(dark), EditorPalette::accentColor(dark), 0.12);
    mixed.setAlphaF(0.92f);
    return mixed;
}

// Every child at the layout's top left with the whole width, the layout as
// tall as its tallest child or the batch's tallest suggestion, whichever is
// taller: stepping through the batch never changes the card's height.
class TallestOfLayout final : public QLayout {
public:
    explicit TallestOfLayout(QWidget *parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    ~TallestOfLayout() override
    {
        while (!m_items.empty()) delete takeAt(0);
    }
    void addItem(QLayoutItem *item) override { m_items.push_back(item); }
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return index >= 0 && index < count() ? m_items[size_t(index)] : nullptr; }
    QLayoutItem *takeAt(int index) override
    {
        if (index < 0 || index >= count()) return nullptr;
        QLayoutItem *item = m_items[size_t(index)];
        m_items.erase(m_items.begin() + index);
        return item;
    }
    // The height the rest of the batch needs at a width, which no child
    // stands for: the card makes a widget only for the suggestion on show.
    std::function<int(int width)> others;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        int tallest = others ? others(width) : 0;
        for (QLayoutItem *item : m_items) tallest = std::max(tallest, childHeight(item, width));
        return tallest;
    }
    // The hint's width is the one line of the block on show; its height,
    // at that width, is the block's own (the card's height is asked at the
    // width it is drawn at, where the rest of the batch counts).
    QSize sizeHint() const override
    {
        int widest = 0, tallest = 0;
        for (QLayoutItem *item : m_items)
            if (QWidget *widget = item->widget()) widest = std::max(widest, widget->sizeHint().width());
        for (QLayoutItem *item : m_items) tallest = std::max(tallest, childHeight(item, widest));
        return {widest, tallest};
    }
    QSize minimumSize() const override { return {0, 0}; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        for (QLayoutItem *item : m_items)
            if (QWidget *widget = item->widget()) widget->setGeometry(rect.x(), rect.y(), rect.width(), rect.height());
    }

private:
    static int childHeight(QLayoutItem *item, int width)
    {
        QWidget *widget = item->widget();
        if (!widget) return 0;
        // Measured whether shown or not: a block nobody sees still sizes the card.
        if (QLayout *inner = widget->layout()) return inner->totalHeightForWidth(width);
        return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    }
    std::vector<QLayoutItem *> m_items;
};

// Forgets every size the layouts under `item` hold, as a layout's
// activation does: a block that is never shown is measured afresh.
void invalidateAll(QLayoutItem *item)
{
    item->invalidate();
    if (QLayout *layout = item->layout())
        for (int i = 0; QLayoutItem *child = layout->itemAt(i); ++i) invalidateAll(child);
}

// The prompt box's backing: a rounded wash of the text colour.
class PromptWash final : public QWidget {
public:
    PromptWash(bool dark, QWidget *parent) : QWidget(parent), m_dark(dark) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(cardPrimary(m_dark, 0.05));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }

private:
    bool m_dark;
};

// The link that opens and closes the prompt box: a chevron (right while
// closed, down while open) at the small size, 4 points, then the words, all
// in the link colour.
class PromptToggle final : public QAbstractButton {
public:
    PromptToggle(bool open, double bodySize, bool dark, QWidget *parent = nullptr)
        : QAbstractButton(parent), m_open(open), m_bodySize(bodySize), m_dark(dark)
    {
        setText(open ? QStringLiteral("Hide Prompt") : QStringLiteral("Show Prompt"));
        QFont words = font();
        words = withTextSize(words, bodySize + 1);
        setFont(words);
        // No hand: the whole card shows the arrow, its links included.
        setFocusPolicy(Qt::TabFocus);
    }
    std::string_view symbol() const { return m_open ? "chevron.down" : "chevron.right"; }
    // The chevron's box: as tall as the small semibold text it stands for.
    QRectF symbolBox() const
    {
        const double side = std::ceil(QFontMetricsF(symbolFont()).capHeight()) + 2;
        return {0, (height() - side) / 2, side, side};
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF words(font());
        const double side = std::ceil(QFontMetricsF(symbolFont()).capHeight()) + 2;
        return {int(std::ceil(side + spacing + words.horizontalAdvance(text()))), int(std::ceil(std::max(words.height(), side)))};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = EditorPalette::accentColor(m_dark);
        const QRectF box = symbolBox();
        FileGlyphs::paintSymbol(painter, symbol(), box, ink, std::max(1.3, box.height() / 6));
        painter.setPen(ink);
        painter.setFont(font());
        painter.drawText(QRectF(box.right() + spacing, 0, width() - box.right() - spacing, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        if (hasFocus()) paintCardFocusRing(painter, QRectF(rect()), 4, m_dark);
    }

private:
    static constexpr double spacing = 4;
    QFont symbolFont() const
    {
        QFont small = font();
        small = withTextSize(small, std::max(1.0, m_bodySize - 2));
        small.setWeight(QFont::DemiBold);
        return small;
    }
    bool m_open;
    double m_bodySize;
    bool m_dark;
};

// A checkbox at the small control size: its box is the style's regular one
// scaled as a small control is to a regular one (12 to 14 points), and
// its words follow that box at the style's own spacing. Clicks anywhere on
// it toggle it, as on the regular one.
class SmallCheckBox final : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

    int indicatorSide() const
    {
        const int regular = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
        return std::max(8, int(std::lround(regular * 12.0 / 14.0)));
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        const int side = indicatorSide();
        return {side + spacing() + metrics.horizontalAdvance(text()) + 2, std::max(side, metrics.height()) + 2};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const int side = indicatorSide();
        QStyleOptionButton box = option;
        box.rect = QStyle::visualRect(layoutDirection(), rect(), QRect(0, (height() - side) / 2, side, side));
        painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);
        QStyleOptionButton words = option;
        words.rect = QStyle::visualRect(layoutDirection(), rect(), rect().adjusted(side + spacing(), 0, 0, 0));
        painter.drawControl(QStyle::CE_CheckBoxLabel, words);
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.rect = words.rect;
            painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    }
    bool hitButton(const QPoint &position) const override { return rect().contains(position); }

private:
    int spacing() const { return style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this); }
};

// One of the card's actions: a button of `font` titled `title` that runs
// `run`, when set, on a click, and is no window default. Like the card's
// other controls it is a Tab stop only: a click leaves the keyboard where
// it was, in the composer.
QPushButton *actionButton(const QString &title, const QString &tip, const QFont &font, std::function<void()> run, QWidget *card)
{
    auto *button = new QPushButton(title);
    button->setFocusPolicy(Qt::TabFocus);
    button->setFont(font);
    button->setToolTip(tip);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, card, [run = std::move(run)] {
        if (run) run();
    });
    return button;
}

} // namespace

TaskSuggestionCard::TaskSuggestionCard(AssistantTaskSuggestion suggestion, int index, std::vector<AssistantTaskSuggestion> batch,
                                       Callbacks callbacks, double bodySize, bool dark, QWidget *parent)
    : CardFrame(false, dark, parent)
    , m_suggestion(std::move(suggestion))
    , m_index(index)
    , m_batch(std::move(batch))
    , m_callbacks(std::move(callbacks))
    , m_bodySize(bodySize)
    , m_dark(dark)
{
    setObjectName(QStringLiteral("taskSuggestionCard"));
    rebuild();
}

TaskSuggestionCard::~TaskSuggestionCard() = default;

bool TaskSuggestionCard::setSuggestion(const AssistantTaskSuggestion &suggestion, int index, const std::vector<AssistantTaskSuggestion> &batch)
{
    const bool sameShown = suggestion == m_suggestion && index == m_index;
    const bool grown = batch.size() >= m_batch.size() && std::equal(m_batch.begin(), m_batch.end(), batch.begin());
    if (sameShown && grown && batch.size() == m_batch.size()) return false;
    // Suggestions that only join the batch change the pill's count and the
    // height the card keeps for the tallest: nothing is made again, so a
    // burst of thousands costs each its own measure.
    if (sameShown && grown && (m_pill || batch.size() < 2)) {
        m_batch.insert(m_batch.end(), batch.begin() + std::ptrdiff_t(m_batch.size()), batch.end());
        if (m_pill) {
            m_pill->setPlace(m_index, int(m_batch.size()));
            // The title's first line starts after the pill, which may have grown.
            if (m_title) m_title->setLead(m_pill);
        }
        if (m_blocks) m_blocks->layout()->invalidate();
        updateGeometry();
        return true;
    }
    if (suggestion.id != m_suggestion.id) m_showingPrompt = false;
    // The measures are the batch's: a step, a fold or a grown batch keeps
    // them; another batch is measured afresh.
    if (!grown) m_measured.clear();
    m_suggestion = suggestion;
    m_index = index;
    m_batch = batch;
    rebuild();
    return true;
}

void TaskSuggestionCard::setShowingPrompt(bool showing)
{
    if (storeIfChanged(m_showingPrompt, showing)) rebuild();
}

void TaskSuggestionCard::syncWorktree()
{
    if (!m_worktree) return;
    const bool on = m_callbacks.inWorktree && m_callbacks.inWorktree();
    if (m_worktree->isChecked() == on) return;
    const QSignalBlocker quiet(m_worktree);
    m_worktree->setChecked(on);
}

QString TaskSuggestionCard::rationaleText() const { return m_rationale ? m_rationale->text() : QString(); }

std::vector<QWidget *> TaskSuggestionCard::blocks() const
{
    std::vector<QWidget *> all;
    if (!m_blocks) return all;
    for (int i = 0; i < m_blocks->layout()->count(); ++i)
        if (QWidget *block = m_blocks->layout()->itemAt(i)->widget()) all.push_back(block);
    return all;
}

std::size_t TaskSuggestionCard::measuredCount() const { return m_measured.empty() ? 0 : m_measured.back().count; }

void TaskSuggestionCard::rebuild()
{
    m_title = nullptr;
    m_pill = nullptr;
    m_foldButton = m_dismissButton = m_promptToggle = nullptr;
    m_worktree = nullptr;
    m_runHere = m_runNew = nullptr;
    m_promptBox = nullptr;
    m_rationale = nullptr;
    m_blocks = m_shownBlock = nullptr;
    if (m_suggestion.folded) {
        setChrome({10, true, 0});
        setContent(foldedBar());
    } else {
        setChrome({10, true, 9});
        setContent(expandedContent());
    }
    updateGeometry();
}

QWidget *TaskSuggestionCard::foldedBar()
{
    const double size = m_bodySize + 2;
    const auto expand = [fold = m_callbacks.fold] {
        if (fold) fold(false);
    };
    m_title = new CardTitleView(QStringLiteral("lightbulb.circle"), suggestionGlyphTint(m_dark), 1.5);
    m_title->setTextSize(size);
    m_title->setLineLimit(1);
    m_title->setDark(m_dark);
    // The bar's title line is medium throughout, and the pill centres on it.
    m_title->setEmphasisWeight(QFont::Medium);
    m_title->setRuns({{shown(m_suggestion.title), true}});
    if (m_batch.size() >= 2) {
        m_pill = new CardStepPill(m_index, int(m_batch.size()), {}, m_callbacks.step);
        m_pill->setTitles(batchTitles());
        m_title->setLead(m_pill);
    }
    m_title->onClick = expand;
    auto *bar = new MinimizedCardBar(m_title, m_callbacks.dismiss, expand, m_dark);
    bar->setObjectName(QStringLiteral("taskSuggestionFoldedBar"));
    m_foldButton = bar->buttons()->foldButton();
    m_dismissButton = bar->buttons()->dismissButton();
    return bar;
}

QWidget *TaskSuggestionCard::expandedContent()
{
    auto *stack = new QWidget;
    stack->setObjectName(QStringLiteral("taskSuggestionBlocks"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    stack->setSizePolicy(policy);
    auto *layout = new TallestOfLayout(stack);
    QWidget *shown = block(m_suggestion, true);
    layout->addWidget(shown);
    layout->others = [this](int width) { return tallestOfBatch(width); };
    m_blocks = stack;
    m_shownBlock = shown;
    return stack;
}

std::function<std::vector<QString>()> TaskSuggestionCard::batchTitles() const
{
    return [this] {
        std::vector<QString> titles;
        titles.reserve(m_batch.size());
        for (const AssistantTaskSuggestion &each : m_batch) titles.push_back(shown(each.title));
        return titles;
    };
}

int TaskSuggestionCard::tallestOfBatch(int width) const
{
    // The pill (its count) takes room from every title's first line: a
    // pill grown by a digit measures the batch again.
    const int pill = m_pill ? m_pill->sizeHint().width() : 0;
    // A layout pass asks at a few widths (the band's, a size hint's): each
    // keeps its own measures, the one asked last at the back (so the one
    // asked longest ago goes first, and the count told is the last asked's).
    auto found = std::find_if(m_measured.begin(), m_measured.end(), [&](const Measured &each) { return each.width == width && each.pill == pill; });
    if (found == m_measured.end()) {
        if (m_measured.size() >= 4) m_measured.erase(m_measured.begin());
        m_measured.push_back({width, pill, 0, 0});
    } else {
        std::rotate(found, found + 1, m_measured.end());
    }
    found = m_measured.end() - 1;
    Measured &measured = *found;
    if (measured.count > m_batch.size()) measured = {width, pill, 0, 0};
    if (measured.count == m_batch.size()) return measured.tallest;
    // One block, never shown, takes each suggestion's words in turn; it
    // measures as the block on show is laid out. A new width measures the
    // whole batch again, a few milliseconds a turn.
    if (!m_measure) {
        auto *self = const_cast<TaskSuggestionCard *>(this);
        m_measure = std::make_unique<MeasuredBlock>();
        QWidget *made = self->block(m_suggestion, false, m_measure.get());
        // The card's child, for its fonts and style; hidden, it is unseen,
        // takes no clicks, stays out of the tab chain and is invisible to
        // screen readers.
        made->setParent(self);
        made->hide();
        m_measure->block.reset(made);
    }
    if (m_measure->pill && m_pill && m_measure->pill->text() != m_pill->text()) {
        m_measure->pill->setPlace(m_index, int(m_batch.size()));
        m_measure->title->setLead(m_measure->pill);
    }
    // The budget is a turn's of the event loop, whatever widths a layout
    // pass asks about: the turn's end is marked by a call queued at its
    // first measure, which also brings the rest in on the next turn.
    if (!m_measuringTurn) {
        m_measuringTurn = true;
        m_measuredThisTurn = 0;
        QPointer<TaskSuggestionCard> self(const_cast<TaskSuggestionCard *>(this));
        QTimer::singleShot(0, self, [self] {
            if (!self) return;
            self->m_measuringTurn = false;
            if (self->m_measureLeft) {
                self->m_measureLeft = false;
                self->updateGeometry();
            }
        });
    }
    QElapsedTimer spent;
    spent.start();
    // A few left are measured at once: a small batch is sized whole at
    // every ask.
    const bool few = m_batch.size() - measured.count <= fewToMeasure;
    while (measured.count < m_batch.size()) {
        if (!few && m_measuredThisTurn + spent.elapsed() >= measureBudgetMilliseconds) {
            m_measureLeft = true;
            break;
        }
        const AssistantTaskSuggestion &each = m_batch[measured.count];
        m_measure->title->setRuns({{QStringLiteral("Suggestion: "), false}, {shown(each.title), true}});
        const bool reasoned = each.rationale && !each.rationale->empty();
        if (reasoned) m_measure->rationale->setText(shown(*each.rationale));
        m_measure->rationale->setHidden(!reasoned);
        invalidateAll(m_measure->block->layout());
        measured.tallest = std::max(measured.tallest, m_measure->block->layout()->totalHeightForWidth(width));
        ++measured.count;
        ++m_suggestionsMeasured;
    }
    m_measuredThisTurn += spent.elapsed();
    return measured.tallest;
}

QWidget *TaskSuggestionCard::block(const AssistantTaskSuggestion &suggestion, bool current, MeasuredBlock *measured)
{
    const double size = m_bodySize + 2;
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *headerRow = new QWidget;
    auto *header = new QHBoxLayout(headerRow);
    header->setContentsMargins(0, 0, 0, 0);
    // The title keeps at least 6 points from the buttons, as a plain
    // card header does.
    header->setSpacing(6);
    auto *title = new CardTitleView(QStringLiteral("lightbulb.circle"), suggestionGlyphTint(m_dark), 1.5);
    title->setTextSize(size);
    title->setDark(m_dark);
    title->setRuns({{QStringLiteral("Suggestion: "), false}, {shown(suggestion.title), true}});
    CardStepPill *pill = nullptr;
    if (m_batch.size() >= 2) {
        pill = new CardStepPill(m_index, int(m_batch.size()), {}, current ? m_callbacks.step : nullptr);
        pill->setTitles(batchTitles());
        title->setLead(pill);
    }
    auto fold = m_callbacks.fold;
    // A click on the title folds the batch, as the fold button does.
    if (current)
        title->onClick = [fold] {
            if (fold) fold(true);
        };
    auto *buttons = new CardChromeButtons(QStringLiteral("chevron.down"), QStringLiteral("Collapse this suggestion"),
                                          [fold] {
                                              if (fold) fold(true);
                                          },
                                          QStringLiteral("Dismiss this suggestion"), m_callbacks.dismiss, false, 9, m_dark);
    // The buttons stand on the title's first baseline, as a plain card
    // header's do, and move down with it at large sizes.
    addTitleAndButtons(header, title, buttons, plainHeaderButtonOffset(size));
    column->addWidget(headerRow);

    QLabel *rationale = nullptr;
    if ((suggestion.rationale && !suggestion.rationale->empty()) || measured) {
        rationale = cardMessageLabel(shown(suggestion.rationale.value_or(std::string())), size, true, 0, m_dark);
        column->addWidget(rationale);
    }
    if (measured) {
        measured->title = title;
        measured->pill = pill;
        measured->rationale = rationale;
    }

    CappedScroll *promptBox = nullptr;
    if (current && m_showingPrompt) {
        auto *wash = new PromptWash(m_dark, nullptr);
        auto *inside = new QVBoxLayout(wash);
        inside->setContentsMargins(8, 8, 8, 8);
        auto *prompt = new QLabel(shown(suggestion.prompt));
        prompt->setObjectName(QStringLiteral("taskSuggestionPrompt"));
        prompt->setTextFormat(Qt::PlainText);
        prompt->setWordWrap(true);
        prompt->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono = withTextSize(mono, m_bodySize);
        prompt->setFont(mono);
        QPalette colours = prompt->palette();
        colours.setColor(QPalette::WindowText, EditorPalette::secondaryLabelColor(m_dark));
        prompt->setPalette(colours);
        QSizePolicy promptPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        promptPolicy.setHeightForWidth(true);
        prompt->setSizePolicy(promptPolicy);
        inside->addWidget(prompt);
        promptBox = new CappedScroll(wash, promptBoxMaximum);
        promptBox->setObjectName(QStringLiteral("taskSuggestionPromptBox"));
        column->addWidget(promptBox);
    }

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    QFont actionFont = font();
    actionFont = withTextSize(actionFont, m_bodySize + 1);
    auto *toggle = new PromptToggle(m_showingPrompt && current, m_bodySize, m_dark);
    toggle->setObjectName(QStringLiteral("taskSuggestionPromptToggle"));
    QObject::connect(toggle, &QAbstractButton::clicked, this, [this] { setShowingPrompt(!m_showingPrompt); });
    actions->addWidget(toggle);
    actions->addStretch(1);
    actions->addSpacing(8);
    auto *worktree = new SmallCheckBox(QStringLiteral("Worktree"));
    worktree->setObjectName(QStringLiteral("taskSuggestionWorktree"));
    worktree->setFocusPolicy(Qt::TabFocus);
    worktree->setFont(actionFont);
    worktree->setToolTip(QStringLiteral("Do the work in a new git worktree, on its own branch, instead of your working tree"));
    QPalette secondary = worktree->palette();
    secondary.setColor(QPalette::WindowText, EditorPalette::secondaryLabelColor(m_dark));
    worktree->setPalette(secondary);
    worktree->setChecked(m_callbacks.inWorktree && m_callbacks.inWorktree());
    QObject::connect(worktree, &QCheckBox::toggled, this, [set = m_callbacks.setInWorktree](bool on) {
        if (set) set(on);
    });
    actions->addWidget(worktree);
    actions->addSpacing(2);
    auto *runNew = actionButton(QStringLiteral("Run in New Session"), QStringLiteral("Start this task in a new Assistant tab"), actionFont,
                                m_callbacks.runInNewChat, this);
    actions->addWidget(runNew);
    auto *runHere = actionButton(QStringLiteral("Run Here"), QStringLiteral("Send this prompt in this conversation"), actionFont,
                                 m_callbacks.runHere, this);
    actions->addWidget(runHere);
    column->addLayout(actions);

    if (current) {
        m_title = title;
        m_pill = pill;
        m_foldButton = buttons->foldButton();
        m_dismissButton = buttons->dismissButton();
        m_promptToggle = toggle;
        m_worktree = worktree;
        m_runHere = runHere;
        m_runNew = runNew;
        m_promptBox = promptBox;
        m_rationale = rationale;
    }
    return block;
}

} // namespace tamb
