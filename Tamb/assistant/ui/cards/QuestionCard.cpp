#include "assistant/ui/cards/QuestionCard.h"
#include "foundation/ChangedField.h"
#include "foundation/view/QtString.h"
#include "look/glyphs/FileGlyphs.h"

#include <QtCore/QTimer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextCursor>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QShortcut>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "assistant/chat/AssistantState.h"
#include "assistant/ui/cards/CardLayouts.h"
#include "assistant/ui/cards/CardViews.h"
#include "richtext/RichTextFonts.h"
#include "look/palette/EditorPalette.h"

namespace tamb {

namespace {

QFont sized(const QFont &base, double size, QFont::Weight weight)
{
    QFont font = base;
    font = withTextSize(font, size);
    font.setWeight(weight);
    return font;
}

double wrappedHeight(const QString &text, const QFont &font, double width)
{
    if (text.isEmpty()) return 0;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1.0));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

// The check mark beside the free answer.
class OtherCheck final : public QWidget {
public:
    OtherCheck(bool multi, double size, bool dark) : m_multi(multi), m_size(size), m_dark(dark)
    {
        setFixedSize(int(std::ceil(size + 2)), int(std::ceil(size + 2)));
    }
    bool checked = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const std::string_view symbol = m_multi ? (checked ? "checkmark.square.fill" : "square")
                                                : (checked ? "largecircle.fill.circle" : "circle");
        FileGlyphs::paintSymbol(painter, symbol, QRectF(rect()),
                                checked ? EditorPalette::accentColor(m_dark) : EditorPalette::secondaryLabelColor(m_dark), 1.3);
    }

private:
    bool m_multi;
    double m_size;
    bool m_dark;
};

// The free answer's row: its check mark and field. While the field has the
// keyboard the row shows the ring the option rows show when they have it.
class OtherAnswerRow final : public QWidget {
public:
    explicit OtherAnswerRow(bool dark) : m_dark(dark)
    {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *before, QWidget *now) {
            if ((before && isAncestorOf(before)) || (now && isAncestorOf(now))) update();
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QWidget *focused = QApplication::focusWidget();
        if (!focused || !isAncestorOf(focused)) return;
        QPainter painter(this);
        // Round the check mark and the field, short of the buttons laid over
        // the row's trailing end.
        const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
        paintCardFocusRing(painter, QRectF(rect()).adjusted(0, 0, -std::max(0, margins.right() - 6), 0), 6, m_dark);
    }

private:
    bool m_dark;
};

} // namespace

// --- Option row ------------------------------------------------------------

QuestionOptionRow::QuestionOptionRow(const AssistantQuestion::Option &option, bool multiSelect, bool picked, double textSize,
                                     bool dark, QWidget *parent)
    : QAbstractButton(parent)
    , m_label(qt(option.label))
    , m_detail(option.detail ? qt(*option.detail) : QString())
    , m_multi(multiSelect)
    , m_picked(picked)
    , m_size(textSize)
    , m_dark(dark)
{
    setText(m_label);
    setObjectName(QStringLiteral("questionOption"));
    setFocusPolicy(Qt::TabFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int QuestionOptionRow::heightForWidth(int width) const
{
    const double textWidth = width - 4 - 6 - (m_size + 9);
    double height = wrappedHeight(m_label, sized(font(), m_size, QFont::Medium), textWidth);
    height = std::max(height, m_size + 2);
    if (!m_detail.isEmpty()) height += 1 + wrappedHeight(m_detail, sized(font(), m_size - 1, QFont::Normal), textWidth);
    return int(std::ceil(height + 8));
}

QSize QuestionOptionRow::sizeHint() const { return {240, heightForWidth(width() > 0 ? width() : 240)}; }

void QuestionOptionRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_picked) {
        QColor wash = EditorPalette::accentColor(m_dark);
        wash.setAlphaF(0.12f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    const std::string_view symbol = m_multi ? (m_picked ? "checkmark.square.fill" : "square")
                                            : (m_picked ? "largecircle.fill.circle" : "circle");
    const QColor ink = m_picked ? EditorPalette::accentColor(m_dark) : EditorPalette::secondaryLabelColor(m_dark);
    const QFont labelFont = sized(font(), m_size, QFont::Medium);
    const QFontMetricsF metrics(labelFont);
    const double glyphBox = m_size + 2;
    FileGlyphs::paintSymbol(painter, symbol, QRectF(4, 4 + (metrics.height() - glyphBox) / 2, glyphBox, glyphBox), ink, 1.3);
    const double x = 4 + m_size + 9;
    const double textWidth = width() - x - 6;
    painter.setPen(EditorPalette::resolvedLabelColor(m_dark));
    painter.setFont(labelFont);
    const double labelHeight = wrappedHeight(m_label, labelFont, textWidth);
    painter.drawText(QRectF(x, 4, textWidth, labelHeight + 1), Qt::TextWordWrap, m_label);
    if (!m_detail.isEmpty()) {
        const QFont detailFont = sized(font(), m_size - 1, QFont::Normal);
        painter.setFont(detailFont);
        painter.setPen(EditorPalette::secondaryLabelColor(m_dark));
        painter.drawText(QRectF(x, 4 + std::max(labelHeight, glyphBox) + 1, textWidth, wrappedHeight(m_detail, detailFont, textWidth) + 1),
                         Qt::TextWordWrap, m_detail);
    }
    if (hasFocus()) paintCardFocusRing(painter, QRectF(rect()), 6, m_dark);
}

bool QuestionOptionRow::event(QEvent *event)
{
    if (cardButtonKey(*this, event)) return true;
    return QAbstractButton::event(event);
}

// --- Card ------------------------------------------------------------------

QuestionCard::QuestionCard(AssistantQuestionRequest request, std::weak_ptr<AssistantState> state, double maxHeight,
                           double bodySize, bool dark, QWidget *parent)
    : CardFrame(false, dark, parent)
    , m_model(std::move(request), [&] {
        auto chat = state.lock();
        return chat ? chat->questionProgress() : std::optional<AssistantQuestionProgress>();
    }())
    , m_state(std::move(state))
    , m_maxHeight(maxHeight)
    , m_bodySize(bodySize)
    , m_dark(dark)
{
    setObjectName(QStringLiteral("questionCard"));
    // Return is the card's one key: the primary button, or the free
    // answer's submit while the keyboard is in that field.
    auto *enter = new QShortcut(QKeySequence(Qt::Key_Return), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(enter, &QShortcut::activated, this, [this] {
        if (m_model.minimized()) return;
        // In the free answer, Return answers only once there is an answer.
        if (m_other && m_other->hasFocus() && !m_model.hasAnswer()) return;
        advance();
    });
    rebuild();
}

void QuestionCard::setMaxHeight(double maxHeight)
{
    if (!storeIfChanged(m_maxHeight, maxHeight)) return;
    if (m_area) m_area->setMaxHeight(questionAreaCap(m_maxHeight, m_model.request().isRestored));
    updateGeometry();
}

void QuestionCard::changed()
{
    // The chat keeps the progress, so a rebuilt card comes back as it was.
    if (auto state = m_state.lock()) state->setQuestionProgress(m_model.progress());
}

void QuestionCard::submit()
{
    if (auto state = m_state.lock()) state->answerQuestion(m_model.answers());
}

void QuestionCard::togglePick(const std::string &label)
{
    const QuestionCardModel::Step step = m_model.togglePick(label);
    if (step == QuestionCardModel::Step::Submit) {
        changed();
        submit();
        return;
    }
    changed();
    rebuild();
}

void QuestionCard::advance()
{
    const QuestionCardModel::Step step = m_model.advance();
    if (step == QuestionCardModel::Step::Submit) {
        submit();
        return;
    }
    changed();
    rebuild();
}

void QuestionCard::stepBy(int offset)
{
    m_model.stepBy(offset);
    changed();
    rebuild();
}

void QuestionCard::setMinimized(bool minimized)
{
    m_model.setMinimized(minimized);
    changed();
    rebuild();
}

void QuestionCard::rebuild()
{
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    const bool otherHadFocus = m_other && m_other->hasFocus();
    const int otherCursor = m_other ? m_other->textCursor().position() : 0;
    const double titleSize = cardTextSize(m_bodySize);
    m_options.clear();
    m_other = nullptr;
    m_otherCheck = nullptr;
    m_otherRow = nullptr;
    m_actions = nullptr;
    m_content = nullptr;
    m_primary = nullptr;
    m_back = nullptr;
    m_pill = nullptr;
    m_title = nullptr;
    m_buttons = nullptr;
    m_area = nullptr;
    m_note = nullptr;
    m_bar = nullptr;
    const AssistantQuestion *question = m_model.current();
    const int count = m_model.count();
    const auto makePill = [&]() -> CardStepPill * {
        if (count < 2) return nullptr;
        std::vector<QString> titles;
        for (const AssistantQuestion &q : m_model.request().questions) titles.push_back(qt(q.header.empty() ? q.text : q.header));
        return new CardStepPill(m_model.index(), count, std::move(titles), [this](int offset) { stepBy(offset); });
    };

    if (m_model.minimized()) {
        setChrome({10, true, 0});
        m_pill = makePill();
        m_title = new CardTitleView(QStringLiteral("questionmark.circle"), cardGlyphTint(m_dark), 1.5);
        m_title->setTextSize(titleSize);
        m_title->setLineLimit(1);
        m_title->setDark(m_dark);
        // Medium weight in the label colour, on one line cut at its end.
        m_title->setEmphasisWeight(QFont::Medium);
        m_title->setText(question ? qt(question->text) : QString());
        m_title->setLead(m_pill);
        m_title->onClick = [this] { setMinimized(false); };
        auto *bar = new MinimizedCardBar(
            m_title,
            [weak = m_state] {
                if (auto state = weak.lock()) state->dismissQuestion();
            },
            [this] { setMinimized(false); }, m_dark);
        m_buttons = bar->buttons();
        m_bar = bar;
        setContent(bar);
        if (hadFocus) bar->setFocus();
        return;
    }

    setChrome({10, true, 9, answersOutset});
    auto *content = new QWidget;
    // A click on the card's empty parts keeps the keyboard in the card; Tab
    // stops only at its controls.
    content->setFocusPolicy(Qt::ClickFocus);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *headerRow = new QWidget;
    auto *header = new QHBoxLayout(headerRow);
    header->setContentsMargins(answersOutset, 0, 0, 0);
    header->setSpacing(8);
    m_pill = makePill();
    m_title = new CardTitleView(QStringLiteral("questionmark.circle"), cardGlyphTint(m_dark), 1.5);
    m_title->setTextSize(titleSize);
    m_title->setDark(m_dark);
    m_title->setText(question ? qt(question->text) : QString());
    m_title->setLead(m_pill);
    m_title->onClick = [this] { setMinimized(true); };
    m_buttons = new CardChromeButtons(QStringLiteral("chevron.down"), QStringLiteral("Minimize \u2014 read the transcript, then answer"),
                                      [this] { setMinimized(true); }, QStringLiteral("Dismiss"),
                                      [weak = m_state] {
                                          if (auto state = weak.lock()) state->dismissQuestion();
                                      },
                                      false, 9, m_dark);
    // The buttons centre on the title's first line; buttons taller than
    // that line's upper half move the title down instead.
    addTitleAndButtons(header, m_title, m_buttons, cardLineButtonsOffset(titleSize, m_buttons->sizeHint().height()));
    column->addWidget(headerRow);

    if (m_model.request().isRestored) {
        auto *note = new RestoredCardNote(titleSize - 1, m_dark);
        note->layout()->setContentsMargins(answersOutset, 0, 0, 0);
        m_note = note;
        column->addWidget(note);
    }

    if (question) {
        auto *answers = new QWidget;
        auto *list = new QVBoxLayout(answers);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(4);
        for (const AssistantQuestion::Option &option : question->options) {
            auto *row = new QuestionOptionRow(option, question->multiSelect, m_model.isPicked(option.label), titleSize, m_dark);
            const std::string label = option.label;
            connect(row, &QAbstractButton::clicked, this, [this, label] { togglePick(label); });
            list->addWidget(row);
            m_options.push_back(row);
        }
        // The free answer: its check mark, and a field that grows to six
        // lines and stops short of the buttons laid over the corner.
        m_otherRow = new OtherAnswerRow(m_dark);
        auto *free = new QHBoxLayout(m_otherRow);
        free->setSpacing(7);
        free->setContentsMargins(4, 4, 6 + int(std::ceil(m_actionsWidth + actionsGap)), 4);
        auto *check = new OtherCheck(question->multiSelect, titleSize, m_dark);
        check->checked = !m_model.trimmedOther().empty();
        m_otherCheck = check;
        free->addWidget(check, 0, Qt::AlignTop);
        m_other = new CardTextField(1);
        m_other->setObjectName(QStringLiteral("questionOther"));
        m_other->setPlaceholderText(QStringLiteral("Other\u2026"));
        m_other->setFont(sized(font(), titleSize, QFont::Normal));
        // A plain field: the card's surface shows through it.
        QPalette clear = m_other->palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        m_other->setPalette(clear);
        m_other->viewport()->setAutoFillBackground(false);
        m_filling = true;
        m_other->setPlainText(qt(m_model.otherText()));
        m_filling = false;
        m_other->submit = [this] {
            if (m_model.hasAnswer()) advance();
        };
        connect(m_other, &QPlainTextEdit::textChanged, this, [this] {
            if (m_filling || !m_other) return;
            const QString text = m_other->toPlainText();
            m_model.setOther(text.toStdString());
            changed();
            if (m_primary) m_primary->setText(qt(m_model.primaryTitle()));
            if (auto *mark = static_cast<OtherCheck *>(m_otherCheck)) {
                mark->checked = !m_model.trimmedOther().empty();
                mark->update();
            }
            for (QuestionOptionRow *row : m_options) row->update();
            // A single-choice question holds a pick or typed text, not both.
            if (const AssistantQuestion *shown = m_model.current(); shown && !shown->multiSelect && !text.isEmpty()) {
                bool stale = false;
                for (QuestionOptionRow *row : m_options) stale |= row->picked();
                if (stale) QTimer::singleShot(0, this, [this] { rebuild(); });
            }
        });
        free->addWidget(m_other, 1);
        list->addWidget(m_otherRow);
        m_area = new CappedScroll(answers, questionAreaCap(m_maxHeight, m_model.request().isRestored));
        // The answers reach about 2.75 points out toward the leading edge,
        // past the header and the note.
        column->addWidget(m_area);
    }

    // Back and the primary button, over the bottom trailing corner; a card
    // without questions gives them a line of their own.
    m_actions = new QWidget(content);
    m_actions->setObjectName(QStringLiteral("questionActions"));
    auto *buttons = new QHBoxLayout(m_actions);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    if (m_model.index() >= 1) {
        m_back = new QPushButton(QStringLiteral("Back"));
        m_back->setAutoDefault(false);
        connect(m_back, &QPushButton::clicked, this, [this] {
            m_model.goBack();
            changed();
            rebuild();
        });
        buttons->addWidget(m_back);
    }
    m_primary = new CardProminentButton(qt(m_model.primaryTitle()), m_dark);
    m_primary->setObjectName(QStringLiteral("questionPrimary"));
    connect(m_primary, &QPushButton::clicked, this, [this] { advance(); });
    buttons->addWidget(m_primary);
    if (!question) {
        auto *line = new QHBoxLayout;
        line->addStretch(1);
        line->addWidget(m_actions);
        column->addLayout(line);
    } else {
        m_content = content;
        content->installEventFilter(this);
        m_actions->adjustSize();
        m_actions->raise();
    }

    setContent(content);
    placeActions();
    if (otherHadFocus && m_other) {
        m_other->setFocus();
        QTextCursor cursor = m_other->textCursor();
        cursor.setPosition(std::min(otherCursor, int(m_other->toPlainText().size())));
        m_other->setTextCursor(cursor);
    }
    else if (hadFocus) takeKeyboard();
}

void QuestionCard::takeKeyboard()
{
    if (m_bar) {
        m_bar->setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget *target = !m_options.empty() ? static_cast<QWidget *>(m_options.front())
                      : m_other          ? static_cast<QWidget *>(m_other)
                                         : static_cast<QWidget *>(m_primary);
    if (target) target->setFocus(Qt::OtherFocusReason);
}

bool QuestionCard::otherChecked() const { return m_otherCheck && static_cast<OtherCheck *>(m_otherCheck)->checked; }

bool QuestionCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) placeActions();
    return CardFrame::eventFilter(watched, event);
}

// The buttons sit at the content's bottom trailing corner; the free answer
// keeps their measured width and the gap clear.
void QuestionCard::placeActions()
{
    if (!m_actions || !m_content) return;
    const QSize size = m_actions->sizeHint();
    m_actions->setGeometry(m_content->width() - size.width(), m_content->height() - size.height(), size.width(), size.height());
    m_actions->raise();
    if (double(size.width()) != m_actionsWidth) {
        m_actionsWidth = size.width();
        if (m_otherRow)
            m_otherRow->layout()->setContentsMargins(4, 4, 6 + int(std::ceil(m_actionsWidth + actionsGap)), 4);
    }
}

} // namespace tamb

